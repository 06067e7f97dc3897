#include "ui/tray/system_notifier.h"

#include "core/log/xlog.h"
#include "core/control/app_id.h"

#ifdef OMBRIX_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("SystemNotifier");
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

SystemNotifier::SystemNotifier(QString busAddress, QObject *parent)
    : QObject(parent)
    , busAddress_(std::move(busAddress))
{
}

void SystemNotifier::showThrough(QSystemTrayIcon &icon)
{
    tray_ = &icon;
    balloon_ = [this](const QString &title, const QString &message) {
        if (tray_)
            tray_->showMessage(title, message, QSystemTrayIcon::Information, kShownMilliseconds);
    };
    connect(&icon, &QSystemTrayIcon::messageClicked, this, [this] { run(balloonAction_); });
}

void SystemNotifier::setActions(std::function<void()> openFolder, std::function<void()> openSettings)
{
    openFolder_ = std::move(openFolder);
    openSettings_ = std::move(openSettings);
}

QString SystemNotifier::actionKey(NoticeAction action)
{
    switch (action) {
    case NoticeAction::OpenFolder:
        return QStringLiteral("open-folder");
    case NoticeAction::OpenSettings:
        return QStringLiteral("open-settings");
    case NoticeAction::None:
        break;
    }
    return {};
}

void SystemNotifier::run(NoticeAction action) const
{
    const auto &step = action == NoticeAction::OpenFolder ? openFolder_ : openSettings_;
    if (action != NoticeAction::None && step)
        step();
}

void SystemNotifier::inBalloon(const QString &title, const QString &message, NoticeAction action)
{
    if (!balloon_) {
        XLog::d(QStringLiteral("no notification service for: ") + title, kTag);
        return;
    }
    balloonAction_ = action;
    balloon_(title, message);
}

void SystemNotifier::notify(const QString &title, const QString &message, NoticeAction action,
                            const QString &actionLabel)
{
#ifdef OMBRIX_HAVE_DBUS
    QDBusConnection bus = busAddress_.isEmpty()
                              ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(busAddress_, QStringLiteral("ombrix-notices"));
    if (bus.isConnected()) {
        if (!listening_) {
            bus.connect(QString(), kPath, kService, QStringLiteral("ActionInvoked"), this,
                        SLOT(actionInvoked(uint, QString)));
            bus.connect(QString(), kPath, kService, QStringLiteral("NotificationClosed"), this,
                        SLOT(notificationClosed(uint, uint)));
            listening_ = true;
        }
        QStringList actions;
        if (action != NoticeAction::None) {
            // "default" is a click on the notice itself; the other its button.
            actions << QStringLiteral("default") << actionLabel << actionKey(action) << actionLabel;
        }
        QDBusMessage notice = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        // The application's name, no notice to replace, its icon by the theme
        // name, the texts, the actions, the desktop entry as a hint (so the
        // notice is grouped under the program), and how long to show it.
        notice << QStringLiteral("Ombrix Desktop") << uint(0) << appId() << title << message << actions
               << QVariantMap{{QStringLiteral("desktop-entry"), appId()}} << kShownMilliseconds;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(notice), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, message, action] {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            if (reply.isError()) {
                // No service on this desktop (or it failed): the tray's balloon.
                inBalloon(title, message, action);
                return;
            }
            if (action != NoticeAction::None)
                shown_.insert(reply.value(), action);
        });
        return;
    }
#endif
    inBalloon(title, message, action);
}

void SystemNotifier::actionInvoked(uint id, const QString &key)
{
    const auto found = shown_.constFind(id);
    if (found == shown_.cend())
        return; // another program's notice
    if (key == QStringLiteral("default") || key == actionKey(*found))
        run(*found);
}

void SystemNotifier::notificationClosed(uint id, uint)
{
    shown_.remove(id);
}

} // namespace ombrix
