#include "core/album/decode_budget.h"
#include "core/album/failed_thumbnails.h"
#include "core/album/image_limits.h"
#include "core/album/thumbnail_encoder.h"
#include "core/album/thumbnail_name.h"
#include "heap_meter.h"
#include "jpeg_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace ombrix;
using namespace ombrix::test;

namespace {

QByteArray bigEndian32(quint32 value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    const auto crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size())));
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(crc);
}

// `rows` rows of zero pixels, each with its filter byte, deflated as they are
// made, so a picture of any declared size costs little memory to build.
QByteArray zeroRows(qint64 rowBytes, qint64 rows)
{
    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    const std::vector<unsigned char> row(std::size_t(rowBytes + 1), 0);
    std::vector<unsigned char> out(1 << 16);
    QByteArray deflated;
    for (qint64 y = 0; y < rows; ++y) {
        stream.next_in = const_cast<unsigned char *>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            deflated.append(reinterpret_cast<const char *>(out.data()), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return deflated;
}

// A PNG declaring `width` x `height`; all its rows are there (black) only
// when `complete`.
QByteArray png(quint32 width, quint32 height, int bitDepth, int colourType, bool complete)
{
    const int channels = colourType == 6 ? 4 : colourType == 2 ? 3 : 1;
    QByteArray header = bigEndian32(width) + bigEndian32(height);
    header += char(bitDepth);
    header += char(colourType);
    header += QByteArray(3, '\0');
    const QByteArray data = zeroRows(complete ? qint64(width) * channels * bitDepth / 8 : 16, complete ? height : 1);
    return QByteArray("\x89PNG\r\n\x1A\n") + pngChunk("IHDR", header) + pngChunk("IDAT", data) + pngChunk("IEND", {});
}

// A small JPEG whose frame header claims another size.
QByteArray jpegDeclaring(int width, int height)
{
    QByteArray jpeg = makeJpeg(16, 16, TJSAMP_420);
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width);
    return jpeg;
}

} // namespace

class TestImageLimits : public QObject {
    Q_OBJECT
private slots:
    // None of these is decoded, which the heap's peak would show.
    void overLimitPicturesStayUnchanged_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sparseSize"); // the file grown to this size with a hole, when not 0
        QTest::addColumn<bool>("reencoded");
        QTest::newRow("PNG declaring 20,000 x 20,000")
            << png(20000, 20000, 8, 2, false) << "p.png" << qint64(0) << false;
        QTest::newRow("grey PNG of 105 megapixels, all there")
            << png(10240, 10240, 8, 0, true) << "p.png" << qint64(0) << false;
        QTest::newRow("the same generator at 4 megapixels: re-encoded")
            << png(2000, 2000, 8, 0, true) << "p.png" << qint64(0) << true;
        QTest::newRow("16-bit RGBA PNG needing 648 MB")
            << png(9000, 9000, 16, 6, false) << "p.png" << qint64(0) << false;
        QTest::newRow("JPEG declaring 20,000 x 20,000") << jpegDeclaring(20000, 20000) << "p.jpg" << qint64(0) << false;
        QTest::newRow("JPEG file of 257 MiB")
            << makeJpeg(64, 64, TJSAMP_420) << "p.jpg" << (qint64(257) << 20) << false;
    }
    void overLimitPicturesStayUnchanged()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, name);
        QFETCH(qint64, sparseSize);
        QFETCH(bool, reencoded);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QString target = dir.filePath(QStringLiteral("thumbnail"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(source), source.size());
        if (sparseSize > 0)
            QVERIFY(file.resize(sparseSize));
        file.close();

        heap_meter::resetPeak();
        const qint64 before = heap_meter::current();
        const auto written = ThumbnailEncoder().writeThumbnail(path, target);
        QCOMPARE(written.reencoded, reencoded);
        const qint64 grew = heap_meter::peak() - before;
        QVERIFY2(grew < qint64(64) << 20, qPrintable(QStringLiteral("peak grew by %1 MiB").arg(grew >> 20)));
        // A picture kept unchanged is sent from where it is: nothing is written.
        QCOMPARE(QFileInfo::exists(target), reencoded);
    }

    // A 10000 x 10000 4:2:2 JPEG of 25 MB whose every block keeps 30
    // symbols, read by the scan reader with a second thread: its arrays,
    // then libjpeg's when it gives up, and everything else the encoding
    // holds stay within what the picture reserved from the budget. Counted
    // on the heap, which is what the budget governs: the resident set would
    // miss a block never touched, and a sanitizer's allocator inflates it.
    void largeJpegStaysWithinItsReservation()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("p.jpg"));
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray jpeg = denseJpeg(10000, 10000, 30);
            QCOMPARE(file.write(jpeg), jpeg.size());
        }
        DecodeBudget budget(image_limits::kDecodeBudgetBytes);
        std::vector<std::thread> lent;
        ThumbnailSettings settings;
        settings.runAside = [&lent](std::function<void()> work) {
            lent.emplace_back(std::move(work));
            return true;
        };
        const ThumbnailEncoder encoder(settings, &budget);

        heap_meter::resetPeak();
        const qint64 before = heap_meter::current();
        bool reencoded = false;
        std::thread worker(
            [&] { reencoded = encoder.writeThumbnail(source, dir.filePath(QStringLiteral("t.jpg"))).reencoded; });
        worker.join();
        const qint64 reserved = budget.mostHeld();
        for (auto &thread : lent)
            thread.join();
        const qint64 peak = heap_meter::peak() - before;
        QVERIFY(reencoded);
        QCOMPARE(lent.size(), std::size_t(1));
        // What no picture sizes (libjpeg's structures, the Huffman decoders,
        // the files' buffers: about 100 KiB) is not reserved.
        const qint64 fixedState = qint64(1) << 20;
        QVERIFY2(peak <= reserved + fixedState,
                 qPrintable(QStringLiteral("peak %1 bytes, reserved %2").arg(peak).arg(reserved)));
        qInfo("peak %lld MiB of %lld MiB reserved", peak >> 20, reserved >> 20);
    }

    void budgetIsSharedInOrder()
    {
        DecodeBudget budget(1000);
        QCOMPARE(budget.acquire(5000).bytes(), 1000); // more than there is: all of it
        auto held = std::make_optional(budget.acquire(900));
        QCOMPARE(budget.available(), 100);

        std::atomic<int> acquired{0};
        std::thread large([&] {
            const auto reservation = budget.acquire(500);
            ++acquired;
        });
        QTRY_COMPARE(budget.waiting(), 1);
        // 50 would fit in what is free, but it comes after the 500.
        std::thread small([&] {
            const auto reservation = budget.acquire(50);
            ++acquired;
        });
        QTRY_COMPARE(budget.waiting(), 2);
        QCOMPARE(acquired.load(), 0);

        DecodeBudget::Reservation moved = std::move(*held);
        held.reset();
        QCOMPARE(budget.available(), 100);
        moved = {};
        large.join();
        small.join();
        QCOMPARE(acquired.load(), 2);
        QCOMPARE(budget.available(), 1000);
    }

    void decodesWaitForTheBudget()
    {
        DecodeBudget budget(64 << 20);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("p.jpg"));
        const QString target = dir.filePath(QStringLiteral("t.jpg"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(makeJpeg(256, 256, TJSAMP_420));
        file.close();

        auto held = std::make_optional(budget.acquire(budget.capacity()));
        const ThumbnailEncoder encoder({}, &budget);
        auto done = QtConcurrent::run([&] { return encoder.writeThumbnail(source, target).reencoded; });
        QTRY_COMPARE(budget.waiting(), 1);
        QVERIFY(!QFileInfo::exists(target));
        held.reset();
        QVERIFY(done.result());
        QCOMPARE(budget.available(), budget.capacity());
    }

    void longNamesAreShortened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("ASCII, 250 bytes") << QString(246, QLatin1Char('a')) + QStringLiteral(".jpg") << true;
        QTest::newRow("83 Chinese characters") << QString(83, QChar(0x7167)) + QStringLiteral(".jpg") << true;
        QTest::newRow("emoji, surrogate pairs") << QString::fromUtf8("😀").repeated(62) + QStringLiteral(".png") << true;
        QTest::newRow("no full stop, 200 bytes") << QString(200, QLatin1Char('n')) << true;
        QTest::newRow("one byte too long") << QString(242, QLatin1Char('f')) + QStringLiteral(".jpg") << true;
        QTest::newRow("exactly 255 bytes") << QString(241, QLatin1Char('f')) + QStringLiteral(".jpg") << false;
        QTest::newRow("short") << QStringLiteral("IMG_0001.JPG") << false;
    }
    void longNamesAreShortened()
    {
        QFETCH(QString, name);
        QFETCH(bool, shortened);
        const QString result = thumbnailFileName(QStringLiteral("/d/") + name);
        const QByteArray utf8 = result.toUtf8();
        QVERIFY(utf8.size() <= 255);
        QCOMPARE(QString::fromUtf8(utf8), result); // whole characters only
        QVERIFY(!result.contains(QChar::ReplacementCharacter));
        QCOMPARE(thumbnailFileName(name), result);

        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot < 0 ? name : name.left(dot);
        const QString extension = dot < 0 ? name : name.mid(dot + 1);
        if (!shortened) {
            QCOMPARE(result, stem + QStringLiteral("_thumbnail.") + extension);
            return;
        }
        // Names that differ only past the cut still get thumbnails of their own.
        QString sibling = name;
        sibling[dot < 0 ? name.size() - 1 : dot - 1] = QLatin1Char('Z');
        QVERIFY(thumbnailFileName(sibling) != result);
        if (dot >= 0) {
            QVERIFY(result.endsWith(QStringLiteral("_thumbnail.") + extension));
            QVERIFY(stem.startsWith(result.section(QLatin1Char('~'), 0, 0)));
        }
    }

    void failuresAreRememberedWhileTheFileStays()
    {
        using State = FailedThumbnails::SourceState;
        FailedThumbnails failures(2, 1000);
        const State state{100, 5000};
        const QString a = QStringLiteral("/b/a.jpg");
        failures.remember(a, state, QStringLiteral("broken"), 0);
        QCOMPARE(failures.failure(a, state, 999), QStringLiteral("broken"));
        QCOMPARE(failures.failure(a, State{101, 5000}, 10), std::nullopt); // size changed
        QCOMPARE(failures.failure(a, State{100, 5001}, 10), std::nullopt); // modified
        QCOMPARE(failures.failure(a, state, 1000), std::nullopt);          // old enough to retry
        QCOMPARE(failures.failure(QStringLiteral("/b/other.jpg"), state, 10), std::nullopt);

        // At most two: the oldest goes first; remembering again makes one the newest.
        const QString b = QStringLiteral("/b/b.jpg"), c = QStringLiteral("/b/c.jpg"), d = QStringLiteral("/b/d.jpg");
        failures.remember(b, state, QStringLiteral("b"), 1);
        failures.remember(a, state, QStringLiteral("a again"), 2);
        failures.remember(c, state, QStringLiteral("c"), 3);
        QCOMPARE(failures.size(), 2);
        QCOMPARE(failures.failure(b, state, 4), std::nullopt);
        QCOMPARE(failures.failure(a, state, 4), QStringLiteral("a again"));
        failures.forget(a);
        failures.remember(d, state, QStringLiteral("d"), 5);
        QCOMPARE(failures.size(), 2);
        QCOMPARE(failures.failure(c, state, 6), QStringLiteral("c"));
    }
};

QTEST_GUILESS_MAIN(TestImageLimits)
#include "test_image_limits.moc"
