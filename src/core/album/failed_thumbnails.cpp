/*
 * Remembers failed thumbnails in a hash for lookup and a list for eviction order; both must hold
 * the same sources, each once.
 */
#include "core/album/failed_thumbnails.h"

namespace ombrix {

FailedThumbnails::FailedThumbnails(qsizetype capacity, qint64 retryAfterMs)
    : capacity_(qMax<qsizetype>(capacity, 1))
    , retryAfterMs_(retryAfterMs)
{
}

std::optional<QString> FailedThumbnails::failure(const QString &source, const SourceState &state, qint64 nowMs) const
{
    const auto entry = entries_.constFind(source);
    // With a retry time of 600000 ms, a failure at 0 still counts at 599999 but not at 600000.
    if (entry == entries_.cend() || entry->state != state || nowMs - entry->atMs >= retryAfterMs_)
        return std::nullopt;
    return entry->error;
}

void FailedThumbnails::remember(const QString &source, const SourceState &state, const QString &error, qint64 nowMs)
{
    // A source that fails again moves to the newest end instead of being listed twice.
    if (entries_.contains(source))
        order_.removeOne(source);
    entries_.insert(source, {state, error, nowMs});
    order_.append(source);
    while (order_.size() > capacity_)
        entries_.remove(order_.takeFirst());
}

void FailedThumbnails::forget(const QString &source)
{
    if (entries_.remove(source))
        order_.removeOne(source);
}

} // namespace ombrix
