#include "ui/widgets/progress_track.h"

#include "ui/app/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace ombrix {

namespace {
constexpr int kSteps = 40;
} // namespace

ProgressTrack::ProgressTrack(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    slide_.setInterval(50);
    connect(&slide_, &QTimer::timeout, this, [this] {
        if (!busy())
            return;
        step_ = (step_ + 1) % kSteps;
        update();
    });
}

void ProgressTrack::showEvent(QShowEvent *event)
{
    slide_.start();
    QProgressBar::showEvent(event);
}

void ProgressTrack::hideEvent(QHideEvent *event)
{
    slide_.stop();
    QProgressBar::hideEvent(event);
}

void ProgressTrack::paintEvent(QPaintEvent *)
{
    const ThemeColours &colours = AppTheme::colours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    QPainterPath whole;
    whole.addRoundedRect(track, radius, radius);
    painter.fillPath(whole, colours.progressTrack);

    QRectF done;
    if (busy()) {
        const qreal width = track.width() / 3;
        done =
            QRectF(track.left() + (track.width() + width) * step_ / kSteps - width, track.top(), width, track.height())
                .intersected(track);
    } else if (maximum() > minimum()) {
        const qreal share = qreal(value() - minimum()) / (maximum() - minimum());
        done = QRectF(track.left(), track.top(), track.width() * share, track.height());
    }
    if (done.width() <= 0)
        return;
    QPainterPath chunk;
    chunk.addRoundedRect(done, radius, radius);
    painter.fillPath(chunk, colours.progressChunk);
}

} // namespace ombrix
