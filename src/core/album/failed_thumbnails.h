#pragma once

#include "core/album/image_limits.h"
#include "core/album/thumbnail_stamp.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace ombrix {

// Sources whose thumbnail could not be made, each with the size and time of
// modification the file had then: a request for it fails at once, without
// redoing the work, until the file changes or the failure is old enough to
// try again. Holds at most `capacity` sources, forgetting the oldest first.
// Not thread-safe: it belongs to the main thread.
class FailedThumbnails {
public:
    using SourceState = ombrix::SourceState;

    explicit FailedThumbnails(qsizetype capacity = image_limits::kRememberedFailures,
                              qint64 retryAfterMs = image_limits::kRetryFailureAfterMs);

    // The error remembered for `source` in `state`, when it failed less than
    // the retry time before `nowMs` (a monotonic clock).
    std::optional<QString> failure(const QString &source, const SourceState &state, qint64 nowMs) const;
    void remember(const QString &source, const SourceState &state, const QString &error, qint64 nowMs);
    void forget(const QString &source);
    qsizetype size() const { return entries_.size(); }

private:
    struct Entry {
        SourceState state;
        QString error;
        qint64 atMs = 0;
    };

    qsizetype capacity_;
    qint64 retryAfterMs_;
    QHash<QString, Entry> entries_;
    QList<QString> order_; // oldest first
};

} // namespace ombrix
