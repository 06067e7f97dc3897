// Which file a phone gets as a photo's thumbnail: one made from that photo,
// whatever other photo shares its name, made again when the photo changes;
// and, for a file that is not re-encoded, the file itself, from where it is.
#include "core/album/stored_files.h"
#include "core/album/thumbnail_service.h"
#include "core/album/thumbnail_stamp.h"
#include "thumbnail_library.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QTest>

using namespace ombrix;
using namespace ombrix::test;

namespace {

QByteArray solid(QColor colour, int width = 64, int height = 48)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// The colour a thumbnail shows, by its strongest channel.
QString colourOf(const std::optional<QString> &thumbnail)
{
    const QImage image = QImage::fromData(thumbnail ? readFile(*thumbnail) : QByteArray());
    if (image.isNull())
        return QStringLiteral("no picture");
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
        return QStringLiteral("red");
    if (c.blue() > 180 && c.red() < 90 && c.green() < 90)
        return QStringLiteral("blue");
    if (c.green() > 180 && c.red() < 90 && c.blue() < 90)
        return QStringLiteral("green");
    return c.name();
}

void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QByteArray isoMedia(const char *brand, qsizetype size = 4096)
{
    QByteArray bytes("\0\0\0\x18"
                     "ftyp",
                     8);
    bytes += brand;
    return bytes + QByteArray(size, '\x5A');
}

} // namespace

class TestThumbnailCache : public QObject {
    Q_OBJECT
private slots:
    // Camera counters wrap at 9999, and two phones use the same names.
    void photosOfOneNameGetTheirOwnThumbnails()
    {
        Library library;
        library.add(QStringLiteral("here"), QStringLiteral("IMG_0001.JPG"), solid(Qt::green));
        library.add(QStringLiteral("red"), QStringLiteral("2023/01/IMG_0001.JPG"), solid(Qt::red));
        library.add(QStringLiteral("blue"), QStringLiteral("2024/05/IMG_0001.JPG"), solid(Qt::blue));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(colourOf(library.thumbnail(QStringLiteral("blue"))), QStringLiteral("blue"));
            QCOMPARE(colourOf(library.thumbnail(QStringLiteral("red"))), QStringLiteral("red"));
            QCOMPARE(colourOf(library.thumbnail(QStringLiteral("here"))), QStringLiteral("green"));
        }
        // Directly in the backup folder the name stays as before, so the
        // thumbnails already made stay in use.
        QCOMPARE(QFileInfo(*library.thumbnail(QStringLiteral("here"))).fileName(),
                 QStringLiteral("IMG_0001_thumbnail.JPG"));
        QCOMPARE(library.thumbnailFolderEntries().size(), 3);

        // An earlier backup folder's photo of the same name, next to the
        // current folder's; served only while that folder is available.
        const QString earlier = library.documents.path() + QStringLiteral("/Old Drive");
        writeFile(earlier + QStringLiteral("/IMG_0001.JPG"), solid(Qt::blue));
        library.store.insert(asset(text("Camera"), text("old"), earlier + QStringLiteral("/IMG_0001.JPG")));
        bool earlierAvailable = true;
        StoredFiles files(library.store.database(),
                          {QString(),
                           [&] {
                               return QStringList{library.backup, earlier};
                           },
                           [&](const QString &folder) { return folder != earlier || earlierAvailable; }});
        ThumbnailService service(files, library.thumbnails);
        const auto thumbnail = [&service](const char *id) {
            return await(service.getThumbnailPathByAssetId(QString::fromLatin1(id)));
        };
        QCOMPARE(colourOf(thumbnail("old")), QStringLiteral("blue"));
        QCOMPARE(colourOf(thumbnail("here")), QStringLiteral("green"));
        earlierAvailable = false;
        QVERIFY_THROWS_EXCEPTION(std::exception, thumbnail("old"));
        QCOMPARE(await(files.resolveStoredFile(earlier + QStringLiteral("/IMG_0001.JPG"))), std::nullopt);
    }

    void changedPhotoGetsANewThumbnail_data()
    {
        QTest::addColumn<bool>("keepTime");
        QTest::newRow("written again") << false;
        QTest::newRow("replaced by a copy that kept its time") << true;
    }
    void changedPhotoGetsANewThumbnail()
    {
        QFETCH(bool, keepTime);
        Library library;
        const QString photo = library.add(QStringLiteral("p"), QStringLiteral("IMG_0002.JPG"), solid(Qt::red));
        const auto first = library.thumbnail(QStringLiteral("p"));
        QCOMPARE(colourOf(first), QStringLiteral("red"));
        if (keepTime && !readSourceStamp(*first))
            QSKIP("this file system keeps no extended attributes: only the time tells a change");

        const QDateTime before = QFileInfo(photo).lastModified();
        writeFile(photo, solid(Qt::blue, 80, 60));
        setModified(photo, keepTime ? before : before.addSecs(2));
        LogCapture log;
        const auto second = library.thumbnail(QStringLiteral("p"));
        QCOMPARE(second, first);
        QCOMPARE(colourOf(second), QStringLiteral("blue"));
        QCOMPARE(QImage::fromData(readFile(*second)).width(), 80);
        QCOMPARE(countGenerations(log), 1);
        log.clear();
        QCOMPARE(library.thumbnail(QStringLiteral("p")), first);
        QCOMPARE(countGenerations(log), 0);
    }

    // Thumbnails an earlier version made carry no record of their photo:
    // one made after the photo was last written stays in use; a video's
    // link or copy goes.
    void thumbnailsOfAnEarlierVersion()
    {
        Library library;
        const QString photo = library.add(QStringLiteral("p"), QStringLiteral("IMG_0003.JPG"), solid(Qt::red));
        const QString kept = library.thumbnails + QStringLiteral("IMG_0003_thumbnail.JPG");
        writeFile(kept, solid(Qt::blue)); // told apart from a new one by its colour
        setModified(photo, QDateTime::currentDateTime().addSecs(-60));
        LogCapture log;
        QCOMPARE(colourOf(library.thumbnail(QStringLiteral("p"))), QStringLiteral("blue"));
        QCOMPARE(countGenerations(log), 0);

        setModified(photo, QDateTime::currentDateTime().addSecs(60));
        QCOMPARE(colourOf(library.thumbnail(QStringLiteral("p"))), QStringLiteral("red"));

        const QString video = library.add(QStringLiteral("v"), QStringLiteral("clip.mp4"), isoMedia("mp42"));
        writeFile(library.thumbnails + QStringLiteral("clip_thumbnail.mp4"), readFile(video));
        QCOMPARE(library.thumbnail(QStringLiteral("v")), QFileInfo(video).canonicalFilePath());
        QCOMPARE(library.thumbnailFolderEntries(), QStringList{QStringLiteral("IMG_0003_thumbnail.JPG")});
    }

    // A file that is not re-encoded is its own thumbnail, sent from where it
    // is: no link or copy in the thumbnails folder, which may lie on another
    // disk than the backup folder.
    void keptFilesAreSentFromWhereTheyAre()
    {
        Library library;
        const QString mov = library.add(QStringLiteral("MOV"), QStringLiteral("CLIP.MOV"), isoMedia("qt  "));
        const QString mp4 = library.add(QStringLiteral("mp4"), QStringLiteral("clip.mp4"), isoMedia("mp42"));
        const QString webp = library.add(QStringLiteral("webp"), QStringLiteral("p.webp"),
                                         QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(64, 'w'));
        const QString damaged = library.add(QStringLiteral("damaged"), QStringLiteral("damaged.jpg"),
                                            QByteArray("\xFF\xD8\xFF\xE0 not really", 15));
        // 3 GiB (sparse, so it costs no disk): read whole, it would not fit in memory here.
        const QString large = library.add(QStringLiteral("large"), QStringLiteral("long.mp4"), isoMedia("mp42"));
        QVERIFY(QFile::resize(large, qint64(3) << 30));

        for (const auto &[id, path] : {std::pair{"MOV", mov}, std::pair{"mp4", mp4}, std::pair{"webp", webp},
                                       std::pair{"damaged", damaged}, std::pair{"large", large}}) {
            QCOMPARE(library.thumbnail(QString::fromLatin1(id)), QFileInfo(path).canonicalFilePath());
        }
        QCOMPARE(library.thumbnailFolderEntries(), QStringList());

        // A picture found unfit once is not read again while it stays the same.
        LogCapture log;
        QCOMPARE(library.thumbnail(QStringLiteral("damaged")), QFileInfo(damaged).canonicalFilePath());
        QCOMPARE(countGenerations(log), 0);
    }
};

QTEST_GUILESS_MAIN(TestThumbnailCache)
#include "test_thumbnail_cache.moc"
