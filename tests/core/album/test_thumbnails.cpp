#include "core/album/jpeg_qt.h"
#include "core/jpeg/jpeg_codec.h"
#include "core/jpeg/jpeg_transcode.h"
#include "core/album/stored_files.h"
#include "core/album/thumbnail_service.h"
#include "core/album/thumbnail_encoder.h"
#include "core/album/thumbnail_name.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "thumbnail_library.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

using namespace ombrix;
using namespace ombrix::test;

namespace {

const QString kTag = QStringLiteral("AlbumService");

// Lends the scan reader a second thread, as the encoder pool does; one that
// starts `late` stands for a thread the scheduler gives no time.
struct SecondThread {
    std::chrono::milliseconds late{0};
    std::vector<std::thread> threads;
    // Counts the pieces of work handed over, so a test can tell whether the reader asked for help
    // at all.
    int lent = 0;
    jpeg_scan::RunAside runAside()
    {
        // The returned function keeps a pointer to this object, so the object must stay in place
        // for as long as a reader may call it.
        return [this](std::function<void()> work) {
            ++lent;
            // The work and the delay are copied into the thread's own closure; the thread never
            // touches this object, whose vector may still grow.
            threads.emplace_back([work = std::move(work), late = late] {
                std::this_thread::sleep_for(late);
                work();
            });
            return true;
        };
    }
    ~SecondThread()
    {
        // Destroying a std::thread that was not joined ends the program. Joining also waits for a
        // late helper that wakes after the read has returned, while the source it was given still
        // exists, since the tests declare the source first.
        for (auto &thread : threads)
            thread.join();
    }
};

// 1 GiB, handed to the transcoders as their memory limit; far more than the 12 MP sources here
// need as coefficients.
constexpr std::size_t kMemory = std::size_t(1) << 30;

// One way of reading `source`, as bytes a test can decode; `declined` tells
// why the scan reader left it to libjpeg.
std::optional<QByteArray> readWith(JpegReader reader, const QByteArray &source,
                                   const jpeg_scan::RunAside &runAside = {}, jpeg_scan::Decline *declined = nullptr)
{
    // Quality, memory and split size are the same for both readers, so a difference in the results
    // comes from the reader or from the helper thread.
    const auto thumbnail =
        requantizeJpegWith(reader, jpegView(source), 30, kMemory, runAside, jpeg_scan::kSplitBytes, declined);
    return thumbnail ? std::optional(toByteArray(*thumbnail)) : std::nullopt;
}

// Changes six bytes in a row, starting at a fraction of the size: for 1000 bytes and 0.3, bytes
// 300 to 305. XOR with a nonzero value alters each of them for certain. The array is taken by
// value, so the caller's picture stays whole; `where` must leave six bytes before the end.
QByteArray flipped(QByteArray jpeg, double where)
{
    const qsizetype at = qsizetype(double(jpeg.size()) * where);
    for (qsizetype i = at; i < at + 6; ++i)
        jpeg[i] = char(jpeg[i] ^ 0x5A);
    return jpeg;
}

// Bytes no encoder would write over 4 KiB of the scan at `where` (no 0xFF:
// no marker), where Huffman decoding stops.
QByteArray scrambled(QByteArray jpeg, double where)
{
    const qsizetype at = qsizetype(double(jpeg.size()) * where);
    for (qsizetype i = 0; i < 4096; ++i)
        jpeg[at + i] = char((i * 37 + 11) % 251 & 0x7F);
    return jpeg;
}

// Draws a 37 x 23 picture, odd on both sides so that it does not fill whole JPEG blocks. Returns
// an empty array when Qt cannot write the format, which the caller has to check before using it.
QByteArray picture(const char *format, QImage::Format pixels = QImage::Format_RGB32)
{
    QImage image(37, 23, pixels);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// The start of an ISO media file: a box size, "ftyp" and the given brand, followed by filler that
// is no real video. The length 8 keeps the zero bytes of the size, and the literal is split so
// that the f is not taken into the hex escape.
QByteArray isoMedia(const char *brand)
{
    QByteArray bytes("\0\0\0\x18"
                     "ftyp",
                     8);
    bytes += brand;
    bytes += QByteArray(4096, '\x5A');
    return bytes;
}

} // namespace

class TestThumbnails : public QObject {
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<QString>("savedPath");
        QTest::addColumn<QString>("name");
        // The path doubles as the row's name, so a failing row shows which path it was.
        const auto row = [](const char *savedPath, const char *name) {
            QTest::newRow(savedPath) << QString::fromUtf8(savedPath) << QString::fromUtf8(name);
        };
        row("/d/Ombrix Desktop/IMG_0001.JPG", "IMG_0001_thumbnail.JPG");
        row("/d/a.b.png", "a.b_thumbnail.png");
        // Only the last extension is split off. If the name were cut at the first dot, this row
        // and the next would both end up as x_thumbnail.jpg.
        row("/d/x.1.jpg", "x.1_thumbnail.jpg");
        row("/d/x.2.jpg", "x.2_thumbnail.jpg");
        // Without a dot the whole name serves both as stem and as extension; with nothing but a
        // leading dot, as in the next row, the stem is empty.
        row("/d/noext", "noext_thumbnail.noext");
        row("/d/.hidden", "_thumbnail.hidden");
        // Backslashes separate folders too, alone or mixed with slashes, whatever system the test
        // runs on. Trailing slashes, further down, are ignored.
        row("C:\\Users\\me\\Documents\\Ombrix Desktop\\IMG_2.HEIC", "IMG_2_thumbnail.HEIC");
        row("C:\\Users\\me/mixed\\clip.mp4", "clip_thumbnail.mp4");
        row("/d/trailing.png//", "trailing_thumbnail.png");
        row("plain.gif", "plain_thumbnail.gif");
        row("/d/ü 照片.jpeg", "ü 照片_thumbnail.jpeg");
    }
    void names()
    {
        QFETCH(QString, savedPath);
        QFETCH(QString, name);
        QCOMPARE(thumbnailFileName(savedPath), name);
    }

    // The DCT path: same size and subsampling, baseline, EXIF first, every
    // scan present, quality 30's tables, and no worse than the pixel path.
    void jpegKeepsItsShape_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("subsampling");
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<int>("flags");
        QTest::newRow("12 MP camera photo, Orientation 6")
            << 4000 << 3000 << int(TJSAMP_420) << exifWithOrientation(6) << 0;
        QTest::newRow("progressive") << 1024 << 768 << int(TJSAMP_420) << exifWithOrientation(1)
                                     << int(TJFLAG_PROGRESSIVE);
        // 1001 x 777 needs 63 x 49 MCUs of 16 x 16, the last column and row only partly covered.
        // The next rows do the same for other MCU shapes: 17 x 9 in 4:4:0 has MCUs of 8 x 16, so 3
        // x 1 of them.
        QTest::newRow("odd size 4:2:0") << 1001 << 777 << int(TJSAMP_420) << QByteArray() << 0;
        QTest::newRow("odd size 4:2:2") << 333 << 221 << int(TJSAMP_422) << exifWithOrientation(3) << 0;
        QTest::newRow("4:4:4") << 257 << 129 << int(TJSAMP_444) << QByteArray() << 0;
        QTest::newRow("4:4:0") << 17 << 9 << int(TJSAMP_440) << QByteArray() << 0;
        QTest::newRow("4:1:1") << 99 << 50 << int(TJSAMP_411) << QByteArray() << 0;
        QTest::newRow("greyscale, progressive")
            << 641 << 481 << int(TJSAMP_GRAY) << exifWithOrientation(8) << int(TJFLAG_PROGRESSIVE);
        QTest::newRow("one pixel") << 1 << 1 << int(TJSAMP_420) << QByteArray() << 0;
    }
    void jpegKeepsItsShape()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, subsampling);
        QFETCH(QByteArray, exif);
        QFETCH(int, flags);
        const QByteArray source = makeJpeg(width, height, subsampling, 95, exif, 1, flags);
        // Asked directly, because the encoder would hide a refusal here by falling back to the
        // pixel path.
        QVERIFY(requantizeJpeg(jpegView(source), 30, kMemory)); // the DCT path takes it

        const auto thumbnail = ThumbnailEncoder().reencode(source, QStringLiteral("p.jpg"));
        QVERIFY(thumbnail);
        const JpegHeader header = jpegHeader(*thumbnail);
        QCOMPARE(header.width, width);
        QCOMPARE(header.height, height);
        QCOMPARE(header.subsampling, subsampling);
        const auto markers = jpegMarkers(*thumbnail);
        // 0xC0 marks a baseline frame and 0xC2 a progressive one: progressive sources have to come
        // out as baseline too.
        QVERIFY(std::find(markers.begin(), markers.end(), 0xC0) != markers.end());
        QVERIFY(std::find(markers.begin(), markers.end(), 0xC2) == markers.end());
        // The EXIF must stand at byte 2, right after the start-of-image marker, and be unchanged
        // byte for byte. A source without any must not gain an APP1 segment (0xE1).
        if (!exif.isEmpty())
            QCOMPARE(thumbnail->mid(2, exif.size()), exif);
        else
            QVERIFY(std::find(markers.begin(), markers.end(), 0xE1) == markers.end());
        QVERIFY(decodesCompletely(*thumbnail));

        auto expected = standardQuantTables(30);
        // A greyscale picture has no colour components, so just the first table, the one for
        // luminance, is expected.
        expected.resize(subsampling == TJSAMP_GRAY ? 1 : 2);
        QCOMPARE(quantTables(*thumbnail), expected);
        // The same source taken through pixels at the same quality and memory limit, as the
        // yardstick for both picture quality and size.
        const auto pixelBytes = recompressJpegPlanes(jpegView(source), 30, kMemory);
        QVERIFY(pixelBytes);
        const auto pixelPath = std::optional(toByteArray(*pixelBytes));
        // Both results are measured against the source. Half a decibel of loss against the pixel
        // path is tolerated, and a failure prints both values.
        QVERIFY2(psnr(source, *thumbnail) >= psnr(source, *pixelPath) - 0.5,
                 qPrintable(QStringLiteral("PSNR %1 dB, pixel path %2 dB")
                                .arg(psnr(source, *thumbnail))
                                .arg(psnr(source, *pixelPath))));
        // In tiny pictures headers and tables outweigh the image data, so sizes say little: 99 x
        // 50 = 4950 pixels is left out, 257 x 129 = 33153 is checked. A pixel path result of
        // 100,000 bytes allows 110,000 here.
        if (width * height > 10000) {
            QVERIFY(thumbnail->size() < source.size() / 2);
            QVERIFY(thumbnail->size() <= pixelPath->size() * 11 / 10);
        }
    }

    // Our own scan reader gives exactly the coefficients libjpeg's path gives,
    // read by one thread or by two; what it may not read as libjpeg does, it
    // declines, saying why, and libjpeg's path does the work.
    void scanReaderMatchesLibjpeg_data()
    {
        using jpeg_scan::Decline;
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("split");
        QTest::addColumn<Decline>("declined"); // by the reader alone
        const QByteArray photo = makeJpeg(4000, 3000, TJSAMP_420, 95, exifWithOrientation(6));
        // Another thread reads from the marker nearest the middle, or without
        // markers from the middle bit, until the caller falls into step with it.
        QTest::newRow("12 MP, no restart markers") << photo << true << Decline::None;
        const QByteArray restarts = rewritten(photo, false, 250);
        QTest::newRow("12 MP, split at a restart marker") << restarts << true << Decline::None;
        QTest::newRow("greyscale, split at a restart marker")
            << rewritten(makeJpeg(3000, 2000, TJSAMP_GRAY, 98), false, 100) << true << Decline::None;
        QTest::newRow("odd size 4:2:2") << makeJpeg(333, 221, TJSAMP_422, 95) << false << Decline::None;
        QTest::newRow("4:4:4") << makeJpeg(257, 129, TJSAMP_444, 95) << false << Decline::None;
        QTest::newRow("4:4:0") << makeJpeg(17, 9, TJSAMP_440, 95) << false << Decline::None;
        QTest::newRow("4:1:1") << makeJpeg(99, 50, TJSAMP_411, 95) << false << Decline::None;
        const QByteArray small = rewritten(makeJpeg(301, 203, TJSAMP_420, 95), false, 7);
        QTest::newRow("restart every 7 MCUs") << small << false << Decline::None;
        QTest::newRow("one pixel") << makeJpeg(1, 1, TJSAMP_420, 95) << false << Decline::None;
        // Damage that still decodes to something is read as libjpeg reads it.
        QTest::newRow("damaged") << flipped(photo, 0.3) << true << Decline::None;
        QTest::newRow("damaged after the middle, no restart markers") << flipped(photo, 0.7) << true << Decline::None;
        // Where the helper, in step with the caller by then, meets what no
        // table decodes, the caller would have met it too.
        QTest::newRow("undecodable after the middle") << scrambled(photo, 0.7) << true << Decline::LongRun;
        QTest::newRow("undecodable just after the middle") << scrambled(photo, 0.52) << true << Decline::LongRun;
        QTest::newRow("damaged after the split") << flipped(restarts, 0.7) << true << Decline::None;
        QTest::newRow("damaged before the split") << flipped(restarts, 0.3) << true << Decline::None;
        // Restart markers where none is due: libjpeg stops at one and leaves
        // the rest of the scan flat, so a thumbnail that showed the photo
        // would show what every viewer hides. The data ends there for us.
        const int mcus = 250 * 188; // 4000 x 3000 in 16 x 16 MCUs
        QTest::newRow("stray RST0 early, one interval for the whole scan")
            << withMarkerInScan(withRestartInterval(photo, mcus), 0.1, 0xD0) << false << Decline::CutShort;
        QTest::newRow("stray RST0 late, one interval for the whole scan")
            << withMarkerInScan(withRestartInterval(photo, mcus), 0.9, 0xD0) << false << Decline::CutShort;
        QTest::newRow("stray RST0, no restart interval")
            << withMarkerInScan(photo, 0.6, 0xD0) << true << Decline::CutShort;
        QTest::newRow("stray RST5 in the last interval")
            << withMarkerInLastInterval(small, 0xD5) << false << Decline::CutShort;
        // One too many mid-scan: every marker after it is a number off.
        QTest::newRow("one RST too many, mid-scan")
            << withMarkerInScan(restarts, 0.45, 0xD3) << true << Decline::RestartMarker;
        // After the last MCU a marker changes nothing, for libjpeg or for us.
        QTest::newRow("RST after the last MCU") << withMarkerInScan(restarts, 1, 0xD4) << true << Decline::None;
        QTest::newRow("RST after the last MCU, no interval")
            << withMarkerInScan(photo, 1, 0xD0) << true << Decline::None;
    }
    void scanReaderMatchesLibjpeg()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, split);
        QFETCH(jpeg_scan::Decline, declined);
        const auto reference = readWith(JpegReader::Libjpeg, source);
        QVERIFY(reference);
        SecondThread second;
        const auto twoThreads = readWith(JpegReader::ScanReader, source, second.runAside());
        jpeg_scan::Decline why = jpeg_scan::Decline::None;
        const auto oneThread = readWith(JpegReader::ScanReader, source, {}, &why);
        SecondThread lateThread;
        lateThread.late = std::chrono::milliseconds(150);
        const auto lateHelper = readWith(JpegReader::ScanReader, source, lateThread.runAside());
        QCOMPARE(second.lent, split ? 1 : 0);
        QCOMPARE(jpeg_scan::declineName(why), jpeg_scan::declineName(declined));
        QCOMPARE(bool(oneThread), declined == jpeg_scan::Decline::None);
        QCOMPARE(bool(lateHelper), bool(oneThread));
        QCOMPARE(bool(twoThreads), bool(oneThread));
        if (!oneThread)
            return;
        const auto expected = coefficients(*reference);
        QCOMPARE(coefficients(*oneThread), expected);
        QCOMPARE(coefficients(*twoThreads), expected);
        QCOMPARE(coefficients(*lateHelper), expected);
        QCOMPARE(*twoThreads, *oneThread);
        QCOMPARE(*lateHelper, *oneThread);
        QCOMPARE(quantTables(*twoThreads), quantTables(*reference));
        QCOMPARE(jpegHeader(*twoThreads).subsampling, jpegHeader(source).subsampling);
        // Tables fitted to every block, where libjpeg's path samples them; but
        // the padding of partial MCUs is kept, where libjpeg writes flat blocks.
        QVERIFY(twoThreads->size() <= reference->size() * 101 / 100);
    }

    // What the DCT path does not take still gets its thumbnail from the pixel path.
    void arithmeticCodedJpegTakesThePixelPath()
    {
        const QByteArray exif = exifWithOrientation(6);
        // The EXIF is inserted after the two bytes of the start-of-image marker, once the picture
        // has been coded again.
        const QByteArray source = arithmeticCoded(makeJpeg(320, 240, TJSAMP_420, 95)).insert(2, exif);
        const auto sourceMarkers = jpegMarkers(source);
        // 0xC9 is the arithmetic-coded sequential frame. Without this check a fixture that stayed
        // Huffman-coded could go unnoticed.
        QVERIFY(std::find(sourceMarkers.begin(), sourceMarkers.end(), 0xC9) != sourceMarkers.end());
        QVERIFY(!requantizeJpeg(jpegView(source), 30, kMemory));

        const auto thumbnail = ThumbnailEncoder().reencode(source, QStringLiteral("a.jpg"));
        QVERIFY(thumbnail);
        const auto markers = jpegMarkers(*thumbnail);
        // The thumbnail itself is an ordinary baseline JPEG, with the EXIF kept although the image
        // went through pixels.
        QVERIFY(std::find(markers.begin(), markers.end(), 0xC0) != markers.end());
        QCOMPARE(jpegHeader(*thumbnail).width, 320);
        QCOMPARE(thumbnail->mid(2, exif.size()), exif);
        QVERIFY(decodesCompletely(*thumbnail));
    }

    // libjpeg's errors come back as "not this path", never as a crash.
    void damagedJpegs_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("transcoded");
        const QByteArray photo = makeJpeg(640, 480, TJSAMP_420);
        const QByteArray progressive = makeJpeg(640, 480, TJSAMP_420, 92, {}, 1, TJFLAG_PROGRESSIVE);
        // The headers are complete, so a picture of full size can be set up and the missing part
        // of the scan does not prevent a result.
        QTest::newRow("cut in the middle of the scan") << photo.left(photo.size() / 2) << true;
        QTest::newRow("progressive, cut after its first scans") << progressive.left(progressive.size() / 3) << true;
        // Ends just before the frame header, so no size or component is known and there is nothing
        // to transcode.
        QTest::newRow("cut before the frame header") << photo.left(photo.indexOf("\xFF\xC0")) << false;
        QTest::newRow("no image at all") << QByteArray("\xFF\xD8\xFF\xD9", 4) << false;
        QByteArray badTable = photo;
        // The marker and the segment length take 4 bytes, so the byte at + 4 holds the first
        // table's class (upper half) and number (lower half). 0x7F asks for class 7, where only 0
        // (DC) and 1 (AC) exist.
        badTable[badTable.indexOf("\xFF\xC4") + 4] = '\x7F'; // a Huffman table of an impossible class
        QTest::newRow("broken Huffman table") << badTable << false;
    }
    void damagedJpegs()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, transcoded);
        const auto result = requantizeJpeg(jpegView(source), 30, kMemory);
        QCOMPARE(bool(result), transcoded);
        // Even from a cut source the thumbnail must have the full width of the photo, not that of
        // the part that survived.
        if (result)
            QCOMPARE(jpegHeader(toByteArray(*result)).width, 640);
    }

    void otherStillsBecomeJpeg_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("subsampling");
        for (const char *format : {"png", "bmp", "tiff", "ico"}) {
            QTest::newRow(format) << picture(format, QImage::Format_ARGB32)
                                  << QStringLiteral("p.%1").arg(QLatin1String(format)) << 37 << int(TJSAMP_420);
        }
        // A grey source has to give a one-component JPEG; the colour rows above expect 4:2:0.
        QTest::newRow("grey png") << picture("png", QImage::Format_Grayscale8) << QStringLiteral("g.png") << 37
                                  << int(TJSAMP_GRAY);
        // Qt has no GIF writer: the smallest GIF there is, by hand (1 x 1).
        const QByteArray gif("GIF89a\x01\0\x01\0\x80\0\0\xFF\xFF\xFF\0\0\0!\xF9\x04\x01\0\0\0\0"
                             ",\0\0\0\0\x01\0\x01\0\0\x02\x02"
                             "D\x01\0;",
                             43);
        // The colour fixture is a single pixel, so the expected width is 1 instead of the 37 of
        // the drawn pictures.
        QTest::newRow("gif") << gif << QStringLiteral("p.gif") << 1 << int(TJSAMP_420);
        // TGA has no signature: its extension lets the TGA reader look (3 x 2, 24 bits). Qt reads
        // only files with the TGA 2.0 footer.
        const QByteArray tga = QByteArray("\0\0\x02\0\0\0\0\0\0\0\0\0\x03\0\x02\0\x18\0", 18) + QByteArray(18, '\x40') +
                               QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
        QTest::newRow("tga") << tga << QStringLiteral("p.TGA") << 3 << int(TJSAMP_420);
    }
    void otherStillsBecomeJpeg()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, subsampling);
        // An empty fixture would otherwise fail later as if the encoder were to blame.
        QVERIFY2(!source.isEmpty(), "Qt cannot write the fixture");

        const auto thumbnail = ThumbnailEncoder().reencode(source, name);
        QVERIFY(thumbnail);
        const JpegHeader header = jpegHeader(*thumbnail);
        QCOMPARE(header.width, width);
        // The heights vary by row (23 for the drawn pictures, 1 for the GIF, 2 for the TGA), so
        // the expected one is read from the source. The extension is passed as the format because
        // a TGA cannot be recognised by its content.
        QCOMPARE(header.height, QImage::fromData(source, name.section(QLatin1Char('.'), -1).toLatin1()).height());
        QCOMPARE(header.subsampling, subsampling);
    }

    void keptUnchanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Content and extension each suffice to keep a file as it is: here a WebP signature under
        // a .jpg name, in the next row a .WebP name over bytes that mean nothing.
        QTest::newRow("webp") << "p.jpg" << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(64, 'w');
        QTest::newRow("webp by extension") << "p.WebP" << QByteArray(64, '\x07');
        QTest::newRow("mp4") << "clip.mp4" << isoMedia("mp42");
        QTest::newRow("mov") << "clip.mov" << isoMedia("qt  ");
        QTest::newRow("heic") << "p.heic" << isoMedia("heic");
        // Begins like a JPEG but has no image behind it, so a matching signature alone must not
        // lead to a thumbnail.
        QTest::newRow("broken jpeg") << "p.jpg" << QByteArray("\xFF\xD8\xFF\xE0 not really", 15);
        QTest::newRow("text") << "notes.png" << QByteArray("just some words, no picture");
        QTest::newRow("empty") << "empty.jpg" << QByteArray();
        QTest::newRow("psd: no reader here")
            << "p.psd" << QByteArray("8BPS\0\x01\0\0\0\0\0\0\0\x03", 14) + QByteArray(64, '\0');
        // The WBMP reader would take this header; an unknown extension keeps it from looking.
        QTest::newRow("unknown binary") << "data.bin" << QByteArray("\0\0\x10\x10", 4) + QByteArray(32, '\xFF');
    }
    void keptUnchanged()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        // No result tells the caller to send the original file instead; an empty input must end
        // the same way and not as an error.
        QVERIFY(!ThumbnailEncoder().reencode(bytes, name));
    }

    void madeOnceThenServedFromDisk()
    {
        Library library;
        const QByteArray photo = makeJpeg(640, 480, TJSAMP_420, 95, exifWithOrientation(6));
        library.add(QStringLiteral("p1"), QStringLiteral("IMG_0001.JPG"), photo);

        LogCapture log;
        const auto path = library.thumbnail(QStringLiteral("p1"));
        // The service answers with the canonical path, so the expected one is resolved the same
        // way; a temporary folder may itself be reached through a link.
        QCOMPARE(path, QFileInfo(library.thumbnails + QStringLiteral("IMG_0001_thumbnail.JPG")).canonicalFilePath());
        const QByteArray first = readFile(*path);
        QCOMPARE(jpegHeader(first).width, 640);
        QVERIFY(
            log.contains(kTag, QStringLiteral("Input size = %1 Output size = %2").arg(photo.size()).arg(first.size())));
        // Kept to show later that the second request did not write the file again, which equal
        // content alone would not reveal.
        const QDateTime written = QFileInfo(*path).lastModified();

        log.clear();
        QCOMPARE(library.thumbnail(QStringLiteral("p1")), path);
        // The log was cleared before the second request, so zero generations means that the answer
        // came from the file on disk.
        QCOMPARE(countGenerations(log), 0);
        QCOMPARE(readFile(*path), first);
        QCOMPARE(QFileInfo(*path).lastModified(), written);
        QCOMPARE(library.thumbnailFolderEntries(), QStringList{QStringLiteral("IMG_0001_thumbnail.JPG")});

        // Deleted by hand: made again on the next request.
        QVERIFY(QFile::remove(*path));
        // The earlier success is not trusted blindly: the file has to be there, otherwise it is
        // made again under the same path.
        QCOMPARE(library.thumbnail(QStringLiteral("p1")), path);
        QCOMPARE(countGenerations(log), 1);
    }

    void namesThatShareAStemGetTheirOwnThumbnail()
    {
        Library library;
        library.add(QStringLiteral("a"), QStringLiteral("x.1.jpg"), makeJpeg(64, 48, TJSAMP_420));
        library.add(QStringLiteral("b"), QStringLiteral("x.2.jpg"), makeJpeg(32, 24, TJSAMP_420));
        // The widths 64 and 32 tell the two photos apart; a shared thumbnail file would show the
        // same width twice.
        QCOMPARE(jpegHeader(readFile(*library.thumbnail(QStringLiteral("a")))).width, 64);
        QCOMPARE(jpegHeader(readFile(*library.thumbnail(QStringLiteral("b")))).width, 32);
    }

    void concurrentFirstRequestsShareOneGeneration()
    {
        Library library;
        library.add(QStringLiteral("big"), QStringLiteral("big.jpg"), makeJpeg(3000, 2000, TJSAMP_420));
        LogCapture log;
        // Each reads the file the moment its own answer arrives.
        const auto fetch = [&library]() -> QCoro::Task<QByteArray> {
            // The coroutine reaches `library` through the lambda object, so `fetch` must stay
            // alive until its tasks are done; awaiting them all below sees to that.
            const auto path = co_await library.service.getThumbnailPathByAssetId(QStringLiteral("big"));
            co_return path ? readFile(*path) : QByteArray();
        };
        std::vector<QCoro::Task<QByteArray>> requests;
        // A QCoro task starts running when it is created, so all four requests are under way
        // before the first is awaited.
        for (int i = 0; i < 4; ++i)
            requests.push_back(fetch());
        std::vector<QByteArray> answers;
        for (auto &request : requests)
            answers.push_back(await(std::move(request)));

        // A file read while it was still being written would not decode completely. Together with
        // the comparison below this shows that no request was answered too early.
        QVERIFY(decodesCompletely(answers[0]));
        for (const auto &answer : answers)
            QCOMPARE(answer, answers[0]);
        QCOMPARE(countGenerations(log), 1);
        QCOMPARE(library.thumbnailFolderEntries(), QStringList{QStringLiteral("big_thumbnail.jpg")});
    }

    void absentResults()
    {
        Library library;
        // An empty path and a missing one are different cases: the first gives no result and a log
        // line, the second, inserted below, makes the request throw.
        library.store.insert(asset(text("Camera"), text("empty"), text("")));
        library.store.insert(asset(text("Camera"), text("none"), std::nullopt));
        LogCapture log;
        QCOMPARE(library.thumbnail(QStringLiteral("unknown")), std::nullopt);
        QVERIFY(log.contains(kTag, QStringLiteral("_getFilePathByAssetId asset null")));
        QCOMPARE(library.thumbnail(QStringLiteral("empty")), std::nullopt);
        QVERIFY(log.contains(kTag, QStringLiteral("_getFilePathByAssetId originPath null")));
        QVERIFY_THROWS_EXCEPTION(std::exception, library.thumbnail(QStringLiteral("none")));
    }

    void failedGenerationLeavesNothingBehind()
    {
        Library library;
        const QString photo = library.add(QStringLiteral("p"), QStringLiteral("p.jpg"), makeJpeg(64, 48, TJSAMP_420));
        // The record stays in the store while its file is gone, so the request gets as far as the
        // photo and fails there.
        QVERIFY(QFile::remove(photo));
        QVERIFY_THROWS_EXCEPTION(std::exception, library.thumbnail(QStringLiteral("p")));
        QVERIFY(library.thumbnailFolderEntries().isEmpty());

        // A later request tries again.
        writeFile(photo, makeJpeg(64, 48, TJSAMP_420));
        // The failure with the photo missing must not be held against the photo once it is back.
        QVERIFY(library.thumbnail(QStringLiteral("p")));

        // A file where the thumbnails folder should be: nothing can be written.
        Library blocked;
        blocked.add(QStringLiteral("p"), QStringLiteral("p.jpg"), makeJpeg(64, 48, TJSAMP_420));
        // A plain file under the folder's name makes creating the folder impossible, so the
        // failure comes at the writing end this time.
        writeFile(blocked.documents.path() + QStringLiteral("/Amber Lens/Thumbnails"), "in the way");
        QVERIFY_THROWS_EXCEPTION(std::exception, blocked.thumbnail(QStringLiteral("p")));
        // The obstacle is still there and is the only file: no half-written or temporary file was
        // left next to it.
        QCOMPARE(QDir(blocked.documents.path() + QStringLiteral("/Amber Lens")).entryList(QDir::Files),
                 QStringList{QStringLiteral("Thumbnails")});
    }

    // A failure is not redone for every request while the file stays as it
    // was; a changed file is tried again.
    void failureIsRememberedUntilTheFileChanges()
    {
        Library library;
        const QString photo = library.add(QStringLiteral("p"), QStringLiteral("p.jpg"), makeJpeg(64, 48, TJSAMP_420));
        const QString folder = library.documents.path() + QStringLiteral("/Amber Lens/Thumbnails");
        writeFile(folder, "in the way");
        QVERIFY_THROWS_EXCEPTION(std::exception, library.thumbnail(QStringLiteral("p")));

        // With the obstacle gone a new attempt would succeed. That the next request still throws
        // shows that the failure was remembered.
        QVERIFY(QFile::remove(folder));
        LogCapture log;
        QVERIFY_THROWS_EXCEPTION(std::exception, library.thumbnail(QStringLiteral("p")));
        QVERIFY(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("failed before, file unchanged")));
        // The folder was not created either, so the request was turned away before any work on a
        // thumbnail began.
        QVERIFY(!QFileInfo::exists(folder));

        QFile file(photo);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moves the modification time a minute ahead without touching the content, a step large
        // enough to show on file systems with coarse times.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(library.thumbnail(QStringLiteral("p")));
        // The log has been recording since before the refused request, so a count of one covers
        // both requests and belongs to the last.
        QCOMPARE(countGenerations(log), 1);
    }

    // Names the file system would refuse with "_thumbnail" added.
    void longNamesGetThumbnails()
    {
        Library library;
        // 246 + 4 = 250 bytes is a valid name where 255 is the limit, but "_thumbnail" adds 10 and
        // makes 260.
        const QString ascii = QString(246, QLatin1Char('a')) + QStringLiteral(".jpg");
        // The limit counts bytes on many file systems, not characters: this character takes 3 in
        // UTF-8, so 83 * 3 + 4 = 253 bytes, and 263 with the addition, although the name has just
        // 87 characters.
        const QString chinese = QString(83, QChar(0x7167)) + QStringLiteral(".jpg");
        for (const QString &name : {ascii, chinese}) {
            library.add(name, name, makeJpeg(32, 24, TJSAMP_420));
            const auto path = library.thumbnail(name);
            QVERIFY(path);
            QCOMPARE(jpegHeader(readFile(*path)).width, 32);
        }
        // Both shortened names must exist side by side, neither having replaced the other.
        QCOMPARE(library.thumbnailFolderEntries().size(), 2);
    }

    // Records edited by hand, and links placed in the folders, never lead
    // outside them.
    void pathsOutsideTheFoldersAreRefused_data()
    {
        QTest::addColumn<QString>("savedPath"); // "@" stands for the documents folder
        QTest::newRow("system file") << "/etc/passwd";
        QTest::newRow("dot-dot out of the backup folder") << "@/Ombrix Desktop/../outside.jpg";
        QTest::newRow("link to a file outside") << "@/Ombrix Desktop/link.jpg";
        QTest::newRow("link to a folder outside") << "@/Ombrix Desktop/folder-link/outside.jpg";
        QTest::newRow("sent-whole video outside") << "@/outside.MOV";
        QTest::newRow("sibling folder sharing the prefix") << "@/Ombrix Desktop2/outside.jpg";
    }
    void pathsOutsideTheFoldersAreRefused()
    {
        QFETCH(QString, savedPath);
        Library library;
        const QString documents = library.documents.path();
        const QByteArray photo = makeJpeg(16, 16, TJSAMP_420);
        for (const char *name : {"/outside.jpg", "/outside.MOV", "/Ombrix Desktop2/outside.jpg"})
            writeFile(documents + QString::fromUtf8(name), photo);
        writeFile(library.backup + QStringLiteral("/inside.jpg"), photo);
        QVERIFY(QFile::link(documents + QStringLiteral("/outside.jpg"), library.backup + QStringLiteral("/link.jpg")));
        QVERIFY(QFile::link(documents, library.backup + QStringLiteral("/folder-link")));
        savedPath.replace(QLatin1Char('@'), documents);
        library.store.insert(asset(text("Camera"), text("x"), savedPath));

        QCOMPARE(await(library.files.resolveStoredFile(savedPath)), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(std::exception, library.thumbnail(QStringLiteral("x")));
        QVERIFY(library.thumbnailFolderEntries().isEmpty());
    }

    void linkPlantedAtTheThumbnailPathIsRefused()
    {
        Library library;
        library.add(QStringLiteral("p"), QStringLiteral("p.jpg"), makeJpeg(16, 16, TJSAMP_420));
        writeFile(library.documents.path() + QStringLiteral("/secret.txt"), "secret");
        // The folder has to exist before a link can be placed in it, and no thumbnail has been
        // requested yet that would have created it.
        QDir().mkpath(library.thumbnails);
        QVERIFY(QFile::link(library.documents.path() + QStringLiteral("/secret.txt"),
                            library.thumbnails + QStringLiteral("p_thumbnail.jpg")));
        // The photo itself is fine; what stands at its thumbnail's path is a link out of the
        // thumbnails folder. The request has to fail instead of answering with the file behind the
        // link.
        QVERIFY_THROWS_EXCEPTION(std::exception, library.thumbnail(QStringLiteral("p")));
    }
};

QTEST_GUILESS_MAIN(TestThumbnails)
#include "test_thumbnails.moc"
