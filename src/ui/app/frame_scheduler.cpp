#include "ui/app/frame_scheduler.h"

#include "core/log/xlog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <exception>
#include <utility>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("FrameScheduler");
}

FrameScheduler::FrameScheduler(QWidget &window, QObject *parent)
    : QObject(parent)
    , window_(window)
{
    unpaintedTimer_.setSingleShot(true);
    unpaintedTimer_.setInterval(unpaintedGrace);
    connect(&unpaintedTimer_, &QTimer::timeout, this, [this] {
        XLog::d(QStringLiteral("window shown but not painted; running after-frame actions"), kTag);
        frameDone();
    });
}

FrameScheduler::~FrameScheduler()
{
    stopWatching();
}

void FrameScheduler::scheduleAfterNextFrame(std::function<void()> action)
{
    pending_.push_back(std::move(action));
    watch();
    if (window_.isVisible()) {
        // Nothing else may be about to repaint a window that is already up.
        window_.update();
        unpaintedTimer_.start();
    }
}

// Watches the whole application rather than the window alone: children that
// cover the window completely are painted without the window itself getting a
// paint event.
bool FrameScheduler::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == &window_)
            frameDone();
    } else if (event->type() == QEvent::Show && watched == &window_) {
        unpaintedTimer_.start();
    }
    return false;
}

void FrameScheduler::watch()
{
    if (watching_)
        return;
    QCoreApplication::instance()->installEventFilter(this);
    watching_ = true;
}

void FrameScheduler::stopWatching()
{
    if (!watching_)
        return;
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    watching_ = false;
}

void FrameScheduler::frameDone()
{
    stopWatching();
    unpaintedTimer_.stop();
    if (pending_.empty() || runQueued_)
        return;
    // Queued, so the actions run once the paint in progress has been flushed.
    runQueued_ = true;
    QMetaObject::invokeMethod(this, &FrameScheduler::runPending, Qt::QueuedConnection);
}

void FrameScheduler::runPending()
{
    runQueued_ = false;
    const auto actions = std::exchange(pending_, {});
    for (const auto &action : actions) {
        try {
            action();
        } catch (const std::exception &error) {
            XLog::d(QStringLiteral("after-frame action failed: ") + QString::fromUtf8(error.what()), kTag);
        } catch (...) {
            XLog::d(QStringLiteral("after-frame action failed"), kTag);
        }
    }
}

} // namespace ombrix
