#include "core/connection/backup_activity.h"
#include "core/http/http_transport.h"
#include "core/http/route_handler.h"
#include "raw_http.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <future>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::RawHttp;

namespace {

// Counts the requests that get as far as a handler. One that is refused or cut off while its body
// is being read leaves the count at 0.
class CountingHandler : public http::RouteHandler {
public:
    QCoro::Task<http::HttpResponse> build(http::HttpRequest) override
    {
        ++calls;
        co_return http::HttpResponse::json({{"result", "success"}});
    }
    int calls = 0;
};

const QByteArray kBoundary = "b0undary";

QByteArray filePart(const QByteArray &content)
{
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"DCIM/VID.MP4\"\r\n" +
           "Content-Type: video/mp4\r\n\r\n" + content + "\r\n";
}

QByteArray textPart(const QByteArray &name, const QByteArray &value)
{
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

QByteArray header(const QByteArray &path, qsizetype length)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           "Content-Type: multipart/form-data; boundary=" + kBoundary +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

} // namespace

class TestBackupActivity : public QObject {
    Q_OBJECT
private slots:
    void recordFollowsUploadsAndCommits()
    {
        auto now = std::chrono::steady_clock::time_point{};
        BackupActivity record([&] { return now; }, [] { return QDateTime(QDate(2026, 5, 1), QTime(14, 5)); });
        int changes = 0;
        connect(&record, &BackupActivity::changed, this, [&] { ++changes; });
        const auto settle = [] { QCoreApplication::sendPostedEvents(); };

        auto first = record.bodyStarted(QStringLiteral("/upload"), 1000);
        settle();
        QCOMPARE(changes, 1);
        QCOMPARE(record.uploads().size(), 1);
        QCOMPARE(record.uploads()[0].percent(), 0);

        // A burst within one interval reaches the record not at all; the next one after it does.
        for (int i = 0; i < 50; ++i)
            first->received(10);
        settle();
        QCOMPARE(changes, 1);
        now += BackupActivity::kProgressInterval;
        first->received(10);
        settle();
        QCOMPARE(changes, 2);
        QCOMPARE(record.uploads()[0].receivedBytes, 510u);
        QCOMPARE(record.uploads()[0].percent(), 51);

        // The file's name is never held back, and only its last component is shown.
        now += BackupActivity::kProgressInterval;
        first->fileNamed(QStringLiteral("DCIM\\Camera/IMG_0001.HEIC"));
        settle();
        QCOMPARE(record.uploads()[0].fileName, QStringLiteral("IMG_0001.HEIC"));
        // Nor are the bytes of the piece that named it, which come right after.
        first->received(90);
        settle();
        QCOMPARE(record.uploads()[0].receivedBytes, 600u);

        // A chunked body has no percentage; the list keeps the order of starts.
        auto second = record.bodyStarted(QStringLiteral("/upload"), std::nullopt);
        settle();
        QCOMPARE(record.uploads().size(), 2);
        QCOMPARE(record.uploads()[1].percent(), std::nullopt);

        first->ended(http::TransferEnd::Complete);
        settle();
        QCOMPARE(record.uploads().size(), 1);
        QCOMPARE(record.uploads()[0].percent(), std::nullopt);
        // A connection that goes away without a word takes its upload along.
        second.reset();
        settle();
        QVERIFY(record.uploads().isEmpty());

        // Only commits count, each once.
        QCOMPARE(record.committedCount(), 0);
        QCOMPARE(record.lastCommitTime(), std::nullopt);
        record.uploadCommitted(QStringLiteral("/docs/Ombrix Desktop/IMG_0001.HEIC"));
        record.uploadCommitted(QStringLiteral("/docs/Ombrix Desktop/IMG_0001.HEIC"));
        QCOMPARE(record.committedCount(), 2);
        QCOMPARE(record.lastCommitTime()->time(), QTime(14, 5));
    }

    void eachPhoneHasItsLastCommitAndTodaysCount()
    {
        // Two minutes before midnight, so that a small step later in the test crosses into the
        // next day.
        QDateTime now(QDate(2026, 5, 1), QTime(23, 58));
        BackupActivity record(std::chrono::steady_clock::now, [&] { return now; });
        QList<BackupActivity::Commit> commits;
        connect(&record, &BackupActivity::committed, this,
                [&](const BackupActivity::Commit &commit) { commits << commit; });

        QCOMPARE(record.phoneSummary(QStringLiteral("a")), std::nullopt);
        record.uploadCommitted(QStringLiteral("/b/1.jpg"), QStringLiteral("a"), QStringLiteral("Pixel 8"));
        record.uploadCommitted(QStringLiteral("/b/2.jpg"), QStringLiteral("a"), QStringLiteral("Pixel 8"));
        record.uploadCommitted(QStringLiteral("/b/3.jpg"), QStringLiteral("b"), QStringLiteral("Galaxy"));
        // An upload whose phone is not known any more counts for the run only.
        record.uploadCommitted(QStringLiteral("/b/4.jpg"));
        QCOMPARE(record.committedCount(), 4);
        QCOMPARE(record.phoneSummary(QStringLiteral("a"))->today, 2);
        QCOMPARE(record.phoneSummary(QStringLiteral("b"))->today, 1);
        // The commit without a phone must not start a summary under the empty id, though it is
        // still signalled and counted among the four.
        QCOMPARE(record.phoneSummary(QString()), std::nullopt);
        QCOMPARE(commits.size(), 4);
        QCOMPARE(commits[2].savedPath, QStringLiteral("/b/3.jpg"));
        QCOMPARE(commits[2].phoneName, QStringLiteral("Galaxy"));
        QCOMPARE(commits[2].time, now);

        // Past midnight the day's count starts again; the last commit stays.
        now = QDateTime(QDate(2026, 5, 2), QTime(0, 3));
        // Nothing was committed since the clock moved, so today's count has to be worked out
        // against the current date when it is asked for, not reset by the next commit.
        QCOMPARE(record.phoneSummary(QStringLiteral("a"))->today, 0);
        QCOMPARE(record.phoneSummary(QStringLiteral("a"))->lastCommit.time(), QTime(23, 58));
        record.uploadCommitted(QStringLiteral("/b/5.jpg"), QStringLiteral("a"), QStringLiteral("Pixel 8"));
        QCOMPARE(record.phoneSummary(QStringLiteral("a"))->today, 1);
        QCOMPARE(record.phoneSummary(QStringLiteral("a"))->lastCommit.time(), QTime(0, 3));
    }

    // Each row gives a whole body, how many of its bytes are sent, and how often the handler
    // should run. The request header announces the whole body in every row.
    void transportReportsAnUploadUntilItsBodyEnds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qsizetype>("sent");
        QTest::addColumn<int>("handlerCalls");

        const QByteArray content(6 * 1024 * 1024, 'x');
        const QByteArray complete = filePart(content) + textPart("assetId", "A-1") + "--" + kBoundary + "--\r\n";
        QTest::newRow("complete") << complete << complete.size() << 1;
        // Half is a little over 3 MiB, still beyond the 1.25 MiB at which the sender pauses, so
        // the file is named and progress is shown before the drop.
        QTest::newRow("connection dropped") << complete << complete.size() / 2 << 0;
        // A text field over the in-memory cap: refused with 413 while the file part was already named.
        const QByteArray oversized =
            filePart(content) + textPart("title", QByteArray(2 * 1024 * 1024, 't')) + "--" + kBoundary + "--\r\n";
        QTest::newRow("refused") << oversized << oversized.size() << 0;
    }

    void transportReportsAnUploadUntilItsBodyEnds()
    {
        QFETCH(QByteArray, body);
        QFETCH(qsizetype, sent);
        QFETCH(int, handlerCalls);

        QTemporaryDir folder;
        // Read on the transport's I/O thread; moved by the test alone.
        std::atomic<std::int64_t> nowMs = 0;
        BackupActivity record(
            [&nowMs] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); });
        CountingHandler upload;
        CountingHandler echo;
        http::Router router;
        router.add({QStringLiteral("/upload"), http::MethodRule::Any, &upload, http::BodyPolicy::upload(),
                    http::fixedFolder(folder.path()), false, &record});
        router.add({QStringLiteral("/echo"), http::MethodRule::Any, &echo, http::BodyPolicy::upload(),
                    http::fixedFolder(folder.path()), false, nullptr});
        http::HttpTransport transport(router);
        QString error;
        QVERIFY2(transport.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));

        // The upload's first report (its file named) turns the clock past the
        // throttle's interval, once: the bytes that come after it are then
        // reported as progress.
        QList<BackupActivity::Upload> seen;
        std::promise<void> started;
        bool turned = false;
        connect(&record, &BackupActivity::changed, this, [&] {
            seen += record.uploads();
            if (!turned && !record.uploads().isEmpty()) {
                turned = true;
                nowMs += 2 * BackupActivity::kProgressInterval.count();
                started.set_value();
            }
        });

        // The rest is held back until then; its first part is past the
        // transport's largest chunk, 1 MiB, so that the file part has begun.
        const QByteArray request = header("/upload", body.size()) + body.left(sent);
        const qsizetype pause = 5 * 1024 * 1024 / 4;
        RawHttp(transport.port()).withSocket([&](int fd) {
            RawHttp::sendAll(fd, request.constData(), pause);
            // Never told: the checks below fail on what was seen.
            started.get_future().wait_for(10s);
            RawHttp::sendAll(fd, request.constData() + pause, request.size() - pause);
            if (sent == body.size())
                RawHttp::readResponses(fd, 1);
        });

        QTRY_VERIFY(!seen.isEmpty() && record.uploads().isEmpty());
        QTRY_COMPARE(upload.calls, handlerCalls);
        const bool named = std::any_of(seen.begin(), seen.end(), [&](const BackupActivity::Upload &entry) {
            return entry.fileName == QStringLiteral("VID.MP4") && entry.totalBytes == std::uint64_t(body.size()) &&
                   entry.receivedBytes > 0;
        });
        QVERIFY(named);

        // Routes without an observer report nothing.
        seen.clear();
        const QByteArray small = filePart("tiny") + "--" + kBoundary + "--\r\n";
        const QByteArray other = header("/echo", small.size()) + small;
        RawHttp(transport.port()).exchange(other);
        QCOMPARE(echo.calls, 1);
        QCoreApplication::sendPostedEvents();
        QVERIFY(seen.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackupActivity)
#include "test_backup_activity.moc"
