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
    // A phone asks for files one at a time: a download counts as running
    // for this long after it was asked for.
    static constexpr std::chrono::milliseconds kDownloadLinger{3000};

    void setUploads(int running) { uploads_ = running; }
    void downloadAsked() { lastDownloadMs_ = QDateTime::currentMSecsSinceEpoch(); }

    bool running() const
    {
        if (uploads_.load() > 0)
            return true;
        const qint64 last = lastDownloadMs_.load();
        return last != kNever && QDateTime::currentMSecsSinceEpoch() - last < kDownloadLinger.count();
    }

private:
    static constexpr qint64 kNever = std::numeric_limits<qint64>::min();
    std::atomic<int> uploads_{0};
    std::atomic<qint64> lastDownloadMs_{kNever};
};

} // namespace ombrix::check
