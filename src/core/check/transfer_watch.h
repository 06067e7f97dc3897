#pragma once

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <limits>

namespace ombrix::check {

// Whether photos are moving to or from a phone right now, for a full check
// to keep out of their way. Told on the main thread (the activity record's
// uploads, each download asked for), read by the checking worker.
class TransferWatch {
public:
    // A phone sends and asks for files one at a time, the next a moment
    // after the last one's answer: transfers count as running until this
    // long after the last one. The idle I/O class alone is not enough: only
    // some disk schedulers (BFQ) honour it.
    static constexpr std::chrono::milliseconds kLinger{3000};

    void setUploads(int running)
    {
        if (running == 0 && uploads_.load() > 0)
            lastEndMs_ = QDateTime::currentMSecsSinceEpoch();
        uploads_ = running;
    }
    void downloadAsked() { lastEndMs_ = QDateTime::currentMSecsSinceEpoch(); }

    bool running() const
    {
        if (uploads_.load() > 0)
            return true;
        const qint64 last = lastEndMs_.load();
        return last != kNever && QDateTime::currentMSecsSinceEpoch() - last < kLinger.count();
    }

private:
    static constexpr qint64 kNever = std::numeric_limits<qint64>::min();
    std::atomic<int> uploads_{0};
    std::atomic<qint64> lastEndMs_{kNever}; // an upload's end, or a download asked for
};

} // namespace ombrix::check
