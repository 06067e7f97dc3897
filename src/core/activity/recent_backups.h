#pragma once

#include "core/album/recent_preview.h"
#include "core/connection/backup_activity.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ombrix {

// The last few files backed up in this run, newest first, each with the
// preview its tile shows. Follows the activity record's commits, gathering
// them so the tiles change at most a few times a second however fast uploads
// arrive; previews are made on a pool of its own, so neither the window nor
// the thumbnails the phone asks for wait on them, and are kept in memory
// only. Starts empty.
class RecentBackups : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kCount = 8;
    static constexpr std::chrono::milliseconds kCoalesce{250};
    // Pixels on a side of a preview: a tile on a 2× screen.
    static constexpr int kPreviewSide = 160;

    struct Tile {
        QString path;
        QString fileName;
        bool ready = false; // false while the preview is being made
        RecentPreview preview;
    };

    // Runs on a worker.
    using PreviewMaker = std::function<RecentPreview(const QString &path, int side)>;

    explicit RecentBackups(const BackupActivity &activity, PreviewMaker makePreview = &RecentPreview::make,
                           std::chrono::milliseconds coalesce = kCoalesce, QObject *parent = nullptr);
    ~RecentBackups() override;

    const QList<Tile> &tiles() const { return tiles_; }

signals:
    // The tiles, or a preview of one, changed.
    void changed();

private:
    void _committed(const QString &path);
    void _previewMade(const QString &path, const RecentPreview &preview);
    void _schedule();
    void _publish();

    PreviewMaker makePreview_;
    QThreadPool pool_;
    QTimer timer_;
    QList<QString> pending_; // committed since the last publication, oldest first
    QList<Tile> tiles_;
    QSet<QString> requested_; // paths of tiles whose preview has been asked for
};

} // namespace ombrix
