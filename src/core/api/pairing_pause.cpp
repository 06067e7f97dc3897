/*
 * Counts refusals in a sliding window and, once enough fall inside it, sets an end time and starts
 * a one-shot timer. isPaused() compares the clock with that end time and so does not depend on the
 * timer, which serves to tell listeners that the pause is over.
 */
#include "core/api/pairing_pause.h"

#include "core/log/xlog.h"

namespace ombrix {

PairingPause::PairingPause(Clock clock, QObject *parent)
    : QObject(parent)
    , clock_(std::move(clock))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &PairingPause::endIfOver);
}

void PairingPause::refused()
{
    const TimePoint now = clock_();
    // The oldest refusal is in front. Refusals at 0 s, 60 s and 119 s start a pause; with the
    // third at 120 s the first drops out and two remain.
    while (!refusals_.empty() && now - refusals_.front() >= kRefusalWindow)
        refusals_.pop_front();
    refusals_.push_back(now);
    if (int(refusals_.size()) < kRefusalsToPause)
        return;
    // A refusal during a pause (a question still open when it began) makes
    // it last from then on.
    pausedUntil_ = now + kPauseLength;
    timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(kPauseLength));
    if (!shownPaused_)
        XLog::d(QStringLiteral("pairing paused for %1 s after %2 refusals")
                    .arg(std::chrono::seconds(kPauseLength).count())
                    .arg(refusals_.size()),
                QStringLiteral("ConnectApi"));
    _show(true);
}

bool PairingPause::isPaused() const
{
    return pausedUntil_ && clock_() < *pausedUntil_;
}

void PairingPause::resume()
{
    refusals_.clear();
    pausedUntil_.reset();
    timer_.stop();
    if (shownPaused_)
        XLog::d(QStringLiteral("pairing resumed by the user"), QStringLiteral("ConnectApi"));
    _show(false);
}

void PairingPause::endIfOver()
{
    if (isPaused()) {
        // The clock and the timer may disagree by a little: look again then.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*pausedUntil_ - clock_());
        // Rounded up, since 0.4 ms cut to 0 would fire again too early.
        timer_.start(left);
        return;
    }
    pausedUntil_.reset();
    _show(false);
}

void PairingPause::_show(bool paused)
{
    if (paused == shownPaused_)
        return;
    shownPaused_ = paused;
    emit changed();
}

} // namespace ombrix
