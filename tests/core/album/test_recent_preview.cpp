/*
 * Writes small made-up files into a temporary folder, asks for a 160 pixel preview of each, and
 * checks how the file is classed, whether it may be opened and what the picture shows. The helpers
 * build EXIF bytes by hand in either byte order, so orientation reading can be tested both on a
 * bare segment and inside a real JPEG. A two-coloured picture makes cropping and turning visible
 * in single pixels. The last test takes a whole decode budget first and follows one preview from
 * waiting to done.
 */
#include "core/album/decode_budget.h"
#include "core/album/jpeg_qt.h"
#include "core/album/recent_preview.h"
#include "core/jpeg/jpeg_exif.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

using namespace ombrix;
using namespace Qt::StringLiterals;

namespace {

// Puts the low byte first for Intel order and the high byte first for Motorola: 0x0112 becomes 12
// 01 or 01 12. Bits above the lower sixteen are dropped by the casts.
QByteArray bytes16(bool little, int v)
{
    QByteArray out;
    out.append(char(little ? v & 0xFF : v >> 8));
    out.append(char(little ? v >> 8 : v & 0xFF));
    return out;
}

// An EXIF segment (marker and length included) whose first directory holds
// `entries` 12-byte entries, in Intel or Motorola byte order.
QByteArray exif(bool little, const QList<QByteArray> &entries, int declaredEntries = -1)
{
    const auto u16 = [little](int v) { return bytes16(little, v); };
    // The order of the two halves has to follow the byte order as well: 8 becomes 08 00 00 00 or
    // 00 00 00 08.
    const auto u32 = [&](int v) { return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF); };
    // The lengths are given because the literals hold a zero byte, at which a plain C string would
    // end.
    QByteArray tiff = little ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4);
    // Offset 8 is the size of the TIFF header itself (4 bytes of mark, 4 of offset), so the
    // directory follows directly. A negative declaredEntries means the true count; another value
    // lets a test claim entries that are not there.
    tiff += u32(8) + u16(declaredEntries < 0 ? int(entries.size()) : declaredEntries);
    for (const QByteArray &entry : entries)
        tiff += entry;
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker, and is written high byte first
    // whatever the TIFF order. With one entry the body is 6 + 8 + 2 + 12 = 28 bytes, so the length
    // is 30 and the segment 32 bytes.
    return QByteArray("\xFF\xE1", 2) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xFF) + body;
}

// Twelve bytes: tag, type, a four-byte count and a four-byte value field. A short sits in the
// first two bytes of that field in both orders, hence the zero half after it. The count must fit
// in 16 bits, as its upper half is written as zero.
QByteArray entry(bool little, int tag, int type, int count, int value)
{
    const auto u16 = [little](int v) { return bytes16(little, v); };
    const QByteArray countBytes = little ? u16(count) + u16(0) : u16(0) + u16(count);
    return u16(tag) + u16(type) + countBytes + u16(value) + u16(0);
}

// A picture whose top left quarter is red and the rest blue, so a turn shows.
QImage marked(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary, so it has finished with the image before the image is returned.
    QPainter(&image).fillRect(0, 0, width / 2, height / 2, Qt::red);
    return image;
}

} // namespace

// The previews of the window's recent tiles, decoded in the album layer.
class TestRecentPreview : public QObject {
    Q_OBJECT
private slots:
    void previewsFromFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("openable");
        QTest::addColumn<bool>("picture");

        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            marked(1600, 1200).save(&buffer, "JPEG", 90);
        }
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            marked(640, 480).save(&buffer, "PNG");
        }
        // The literal is split after \x18 because the f of ftyp is a hex digit and would be read
        // as part of the escape. The length 12 keeps the leading zero bytes.
        const QByteArray mp4 = QByteArray("\0\0\0\x18"
                                          "ftypmp42",
                                          12) +
                               QByteArray(64, '\0');
        const int photo = int(RecentPreview::Kind::Photo);
        const int video = int(RecentPreview::Kind::Video);
        const int other = int(RecentPreview::Kind::Other);
        QTest::newRow("jpeg") << "IMG_1.JPG" << jpeg << photo << true << true;
        QTest::newRow("png") << "shot.png" << png << photo << true << true;
        QTest::newRow("video") << "VID_1.mp4" << mp4 << video << true << false;
        QTest::newRow("a video named as a photo") << "IMG_2.jpg" << mp4 << photo << true << false;
        // 200 bytes keep the start of the JPEG but not enough for a picture. The kind and openable
        // stay those of a photo: in these rows they go with the name, and only the picture depends
        // on the content.
        QTest::newRow("a broken jpeg") << "IMG_3.jpg" << jpeg.left(200) << photo << true << false;
        QTest::newRow("heic") << "IMG_4.HEIC"
                              << QByteArray("\0\0\0\x18"
                                            "ftypheic",
                                            12)
                              << photo << true << false;
        QTest::newRow("a launcher") << "photos.desktop" << QByteArray("[Desktop Entry]\nExec=sh\n") << other << false
                                    << false;
        // A real JPEG inside, but the last extension is what counts, so the file is neither shown
        // nor openable.
        QTest::newRow("a script") << "IMG_5.jpg.sh" << jpeg << other << false << false;
        QTest::newRow("a drawing") << "logo.svg" << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>") << other
                                   << false << false;
    }
    void previewsFromFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        QFETCH(bool, openable);
        QFETCH(bool, picture);
        QTemporaryDir folder;
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        const RecentPreview preview = RecentPreview::make(file.fileName(), 160);
        QCOMPARE(int(preview.kind), kind);
        QCOMPARE(preview.openable, openable);
        QCOMPARE(!preview.image.isNull(), picture);
        if (picture) {
            // The middle square: red above left of the centre, blue elsewhere.
            QCOMPARE(preview.image.size(), QSize(160, 160));
            // The 1600 x 1200 picture gives a square from x = 200 to 1400. Red ends at 800, which
            // lands at (800 - 200) * 160 / 1200 = 80, so both sampled points lie 40 pixels clear
            // of the colour edge.
            QVERIFY(preview.image.pixelColor(40, 40).red() > 200);
            QVERIFY(preview.image.pixelColor(120, 120).blue() > 200);
        }
    }

    void exifOrientationIsReadWithinItsSegment_data()
    {
        QTest::addColumn<QByteArray>("segment");
        QTest::addColumn<int>("orientation");
        for (bool little : {true, false}) {
            const QString order = little ? u"Intel"_s : u"Motorola"_s;
            // An entry with another tag, placed first in the "turned" rows so that the reader has
            // to step over it to find the orientation.
            const QByteArray other = entry(little, 0x010F, 2, 4, 0);
            QTest::newRow(qPrintable(order + u": turned"_s))
                << exif(little, {other, entry(little, 0x0112, 3, 1, 6)}) << 6;
            QTest::newRow(qPrintable(order + u": none"_s)) << exif(little, {other}) << 1;
            QTest::newRow(qPrintable(order + u": out of range"_s))
                << exif(little, {entry(little, 0x0112, 3, 1, 9)}) << 1;
            QTest::newRow(qPrintable(order + u": not a short"_s))
                << exif(little, {entry(little, 0x0112, 4, 1, 6)}) << 1;
            // 5000 entries would take 60,000 bytes while one is present; the search has to end
            // with the segment, not with the declared count.
            QTest::newRow(qPrintable(order + u": more entries than the segment holds"_s))
                << exif(little, {other}, 5000) << 1;
        }
        // 20 bytes are marker and length (4), Exif mark (6), TIFF header (8) and entry count (2):
        // one entry is announced and none follows.
        QTest::newRow("cut short") << exif(true, {entry(true, 0x0112, 3, 1, 6)}).left(20) << 1;
        QTest::newRow("empty") << QByteArray() << 1;
    }
    void exifOrientationIsReadWithinItsSegment()
    {
        QFETCH(QByteArray, segment);
        QFETCH(int, orientation);
        QCOMPARE(exifOrientation(jpegView(segment)), orientation);
    }

    void aTurnedJpegIsShownUpright()
    {
        // Stored on its side (as a phone held upright writes it), marked turned by 90°.
        QByteArray stored;
        {
            QBuffer buffer(&stored);
            buffer.open(QIODevice::WriteOnly);
            marked(800, 800).save(&buffer, "JPEG", 90);
        }
        // The first two bytes are the start-of-image marker, which must stay in front; the EXIF
        // segment goes directly behind it.
        const QByteArray jpeg = stored.left(2) + exif(true, {entry(true, 0x0112, 3, 1, 6)}) + stored.mid(2);
        QTemporaryDir folder;
        QFile file(folder.filePath(u"IMG_6.jpg"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
        file.close();

        const RecentPreview preview = RecentPreview::make(file.fileName(), 160);
        // Turned clockwise, the red quarter is at the top right.
        QVERIFY(preview.image.pixelColor(120, 40).red() > 200);
        QVERIFY(preview.image.pixelColor(40, 40).blue() > 200);
    }

    // A preview's decode holds its share of the decode budget, as a
    // thumbnail's does, and waits for it.
    void previewDecodesWaitForTheBudget()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath(u"IMG_7.jpg"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        marked(1600, 1200).save(&file, "JPEG", 90);
        file.close();

        DecodeBudget budget(64 << 20);
        // With the whole capacity taken, no other decode can get a share. The optional allows the
        // share to be given back in the middle of the test.
        auto held = std::make_optional(budget.acquire(budget.capacity()));
        auto making = QtConcurrent::run([&] { return RecentPreview::makeWithin(budget, file.fileName(), 160); });
        // Seeing the decode in the queue comes first; without it, "not finished" could merely mean
        // that the other thread had not started.
        QTRY_COMPARE(budget.waiting(), 1);
        QVERIFY(!making.isFinished());
        held.reset();
        // Blocks until the decode is done, which also ends the other thread's use of the budget
        // and file it refers to.
        QCOMPARE(making.result().image.size(), QSize(160, 160));
        // The preview's own share must be back by the time its result is delivered.
        QCOMPARE(budget.available(), budget.capacity());
    }
};

QTEST_GUILESS_MAIN(TestRecentPreview)
#include "test_recent_preview.moc"
