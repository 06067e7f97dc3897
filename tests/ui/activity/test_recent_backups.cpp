#include "core/activity/recent_backups.h"
#include "ui/activity/recent_tiles.h"
#include "core/platform/uri_opener.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <atomic>

using namespace ombrix;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the desktop: keeps each address it is asked to open and reports success without
// launching anything.
class FakeUriOpener : public UriOpener {
public:
    QCoro::Task<bool> open(const QUrl &uri) override
    {
        opened << uri;
        co_return true;
    }
    QList<QUrl> opened;
};

QStringList paths(const RecentBackups &recent)
{
    QStringList result;
    for (const RecentBackups::Tile &tile : recent.tiles())
        result << tile.path;
    return result;
}

} // namespace

class TestRecentBackups : public QObject {
    Q_OBJECT
private slots:
    void tilesFollowCommitsNewestFirstAFewTimesASecond()
    {
        BackupActivity activity;
        // Atomic so that the count holds even when previews are made on another thread.
        std::atomic<int> made{0};
        RecentBackups recent(
            activity,
            [&made](const QString &path, int side) {
                ++made;
                RecentPreview preview;
                preview.kind = path.endsWith(u".mp4"_s) ? RecentPreview::Kind::Video : RecentPreview::Kind::Photo;
                if (preview.kind == RecentPreview::Kind::Photo)
                    preview.image = QImage(side, side, QImage::Format_RGB32);
                return preview;
            },
            50ms);
        QSignalSpy changes(&recent, &RecentBackups::changed);

        // Nothing backed up: nothing on show.
        QVERIFY(recent.tiles().isEmpty());

        // A burst of twenty in one go is one change, showing the newest eight.
        for (int i = 1; i <= 20; ++i)
            activity.uploadCommitted(u"/b/IMG_%1.jpg"_s.arg(i), u"a"_s, u"Pixel 8"_s);
        // No events have been processed since the burst, so the delay cannot have run out and the
        // list is still empty.
        QVERIFY(recent.tiles().isEmpty());
        QTRY_COMPARE(changes.size(), 1);
        QStringList expected;
        // Runs from 20 down to 13, which makes eight paths.
        for (int i = 20; i > 12; --i)
            expected << u"/b/IMG_%1.jpg"_s.arg(i);
        QCOMPARE(paths(recent), expected);
        QCOMPARE(recent.tiles()[0].fileName, u"IMG_20.jpg"_s);

        // Previews are made for those eight only, and arrive together.
        QTRY_VERIFY(std::all_of(recent.tiles().begin(), recent.tiles().end(),
                                [](const RecentBackups::Tile &tile) { return tile.ready; }));
        // The twelve older files of the burst never had a preview made.
        QCOMPARE(made.load(), 8);
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(recent.tiles()[0].preview.image.size(),
                 QSize(RecentBackups::kPreviewSide, RecentBackups::kPreviewSide));

        // A video goes in front; the same file committed again (an identical
        // upload) moves to the front and keeps its preview.
        activity.uploadCommitted(u"/b/VID_1.mp4"_s);
        activity.uploadCommitted(u"/b/IMG_15.jpg"_s);
        QTRY_COMPARE(changes.size(), 3);
        // The video was committed first and IMG_15 after it, so IMG_15 leads. It was already among
        // the eight and only moves; the video is the one addition, which pushes out IMG_13 and
        // keeps the size at eight.
        QCOMPARE(paths(recent).mid(0, 3), (QStringList{u"/b/IMG_15.jpg"_s, u"/b/VID_1.mp4"_s, u"/b/IMG_20.jpg"_s}));
        QCOMPARE(recent.tiles().size(), 8);
        QVERIFY(recent.tiles()[0].ready);
        QTRY_VERIFY(recent.tiles()[1].ready);
        QCOMPARE(recent.tiles()[1].preview.kind, RecentPreview::Kind::Video);
        // Eight from the burst plus the video; IMG_15 added none.
        QCOMPARE(made.load(), 9);
    }

    void tilesShowTheModelAndOpenWhatMayBeOpened()
    {
        BackupActivity activity;
        RecentBackups recent(
            activity,
            [](const QString &path, int) {
                RecentPreview preview;
                preview.openable = !path.endsWith(u".desktop"_s);
                return preview;
            },
            1ms);
        FakeUriOpener opener;
        QWidget window;
        // The window owns the widget. It is declared after the list and the opener, so it is
        // destroyed before them.
        auto &tiles = *new RecentTiles(recent, &opener, {}, &window);
        tiles.resize(318, tiles.heightForWidth(318));
        window.show();
        QVERIFY(tiles.isHidden());

        activity.uploadCommitted(u"/b/run.desktop"_s);
        activity.uploadCommitted(u"/b/IMG_1.jpg"_s);
        // Both commits come before events are processed, so a list that isn't empty already has an
        // entry at index 1.
        QTRY_VERIFY(!recent.tiles().isEmpty() && recent.tiles()[1].ready);
        QVERIFY(!tiles.isHidden());
        const QList<RecentTile *> shown = tiles.shownTiles();
        QCOMPARE(shown.size(), 2);
        // Four to a row across the width, square.
        QCOMPARE(shown[0]->geometry(), QRect(0, 0, 73, 73));
        // Three gaps of 8 leave 318 - 24 = 294 pixels for four tiles, or 73 each, rounded down.
        // The second tile starts at 73 + 8 = 81.
        QCOMPARE(shown[1]->geometry(), QRect(81, 0, 73, 73));
        // Two rows' height, although two tiles fill only part of one row.
        QCOMPARE(tiles.heightForWidth(318), 2 * 73 + 8);

        // Newest first puts run.desktop at index 1. Its preview is not openable, so this click
        // must leave no trace in the opener.
        QTest::mouseClick(shown[1], Qt::LeftButton);
        QTest::mouseClick(shown[0], Qt::LeftButton);
        QCOMPARE(opener.opened, (QList<QUrl>{QUrl::fromLocalFile(u"/b/IMG_1.jpg"_s)}));
    }
};

QTEST_MAIN(TestRecentBackups)
#include "test_recent_backups.moc"
