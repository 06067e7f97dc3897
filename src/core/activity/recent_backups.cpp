#include "core/activity/recent_backups.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace ombrix {

RecentBackups::RecentBackups(const BackupActivity &activity, PreviewMaker makePreview,
                             std::chrono::milliseconds coalesce, QObject *parent)
    : QObject(parent)
    , makePreview_(std::move(makePreview))
{
    // One worker: a handful of small decodes per publication, never many at once.
    pool_.setMaxThreadCount(1);
    timer_.setSingleShot(true);
    timer_.setInterval(coalesce);
    connect(&timer_, &QTimer::timeout, this, &RecentBackups::_publish);
    connect(&activity, &BackupActivity::committed, this,
            [this](const BackupActivity::Commit &commit) { _committed(commit.savedPath); });
}

RecentBackups::~RecentBackups()
{
    // A decode already running finishes; its result finds no one.
    pool_.clear();
    pool_.waitForDone();
}

void RecentBackups::_committed(const QString &path)
{
    pending_.append(path);
    _schedule();
}

void RecentBackups::_schedule()
{
    // One publication for whatever comes before the timer fires.
    if (!timer_.isActive())
        timer_.start();
}

void RecentBackups::_publish()
{
    // Only the newest few of a burst can end up on show.
    const qsizetype first = std::max<qsizetype>(0, pending_.size() - kCount);
    for (qsizetype i = first; i < pending_.size(); ++i) {
        const QString &path = pending_[i];
        // The same file again (an identical upload reuses it) moves to the front.
        const auto existing =
            std::find_if(tiles_.begin(), tiles_.end(), [&](const Tile &tile) { return tile.path == path; });
        Tile tile = existing == tiles_.end() ? Tile{path, QFileInfo(path).fileName(), false, {}} : *existing;
        if (existing != tiles_.end())
            tiles_.erase(existing);
        tiles_.prepend(std::move(tile));
    }
    pending_.clear();
    if (tiles_.size() > kCount)
        tiles_.resize(kCount);
    QSet<QString> onShow;
    for (const Tile &tile : tiles_)
        onShow.insert(tile.path);
    requested_.intersect(onShow);

    for (const Tile &tile : tiles_) {
        // Asked once: a tile already waiting for its preview is not asked for again.
        if (tile.ready || requested_.contains(tile.path))
            continue;
        requested_.insert(tile.path);
        QFuture<RecentPreview> making =
            QtConcurrent::run(&pool_, [make = makePreview_, path = tile.path] { return make(path, kPreviewSide); });
        making.then(this, [this, path = tile.path](const RecentPreview &preview) { _previewMade(path, preview); });
    }
    emit changed();
}

void RecentBackups::_previewMade(const QString &path, const RecentPreview &preview)
{
    const auto tile = std::find_if(tiles_.begin(), tiles_.end(), [&](const Tile &t) { return t.path == path; });
    // Pushed out by newer ones meanwhile.
    if (tile == tiles_.end())
        return;
    tile->preview = preview;
    tile->ready = true;
    requested_.remove(path);
    _schedule();
}

} // namespace ombrix
