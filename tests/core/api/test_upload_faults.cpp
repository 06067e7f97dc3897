// What an upload leaves behind when the disk or the store fails at any step:
// the phone is told "fail" (so it keeps its copy), no new file stays under a
// final name, no temporary file stays, no record is stored, every earlier
// photo is untouched, and the next upload works.
#include "../database/store_fixture.h"
#include "core/database/commit_fault.h"
#include "failing_disk.h"
#include "upload_fixture.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <xxhash.h>

#include <QFileInfo>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace ombrix;
using namespace ombrix::test;
using ombrix::database::CommitFault;

namespace {

const QByteArray kEarlier = bytes(300 * 1024, 1);

QByteArray success(const char *id)
{
    return QByteArray(R"({"result":"success","id":")") + id + "\"}";
}

UploadForm photo(const QByteArray &name, const QByteArray &content, const QByteArray &assetId)
{
    return UploadForm::photo(name, content).without("assetId").text("assetId", assetId);
}

} // namespace

class TestUploadFaults : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> documents_;
    std::unique_ptr<StoreFixture> db_;
    std::unique_ptr<UploadServer> server_;

    QString folder() const { return server_->folder; }
    QString stored(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    QStringList savedPaths()
    {
        QStringList paths;
        for (const database::Asset &asset : await(db_->store().assets().byAlbumName(QStringLiteral("Camera"))))
            paths << asset.savedPath.value_or(QString());
        return paths;
    }
    // What was kept of each record's file: "<its name> <XXH3-128>", the hash
    // checked against the bytes on disk. No row without its record.
    QStringList keptHashes()
    {
        SQLite::Database file(db_->filePath().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement rows(file, "SELECT a.savedPath, c.hash, c.size FROM AssetCheck c"
                                     " LEFT JOIN Asset a ON a.id = c.asset ORDER BY c.asset");
        QStringList kept;
        while (rows.executeStep()) {
            const QString path = QString::fromStdString(rows.getColumn(0).getString());
            const QByteArray bytes = readFile(path);
            const XXH128_hash_t expected = XXH3_128bits(bytes.constData(), std::size_t(bytes.size()));
            const auto hash = ContentHash::fromBytes(
                QByteArrayView(static_cast<const char *>(rows.getColumn(1).getBlob()), rows.getColumn(1).getBytes()));
            const bool matches =
                hash == ContentHash{expected.high64, expected.low64} && rows.getColumn(2).getInt64() == bytes.size();
            kept << QFileInfo(path).fileName() + (matches ? QStringLiteral(" matches") : QStringLiteral(" differs"));
        }
        return kept;
    }
    QStringList finalNames() { return entries(folder()).filter(QRegularExpression(QStringLiteral("^[^.]"))); }
    QStringList hiddenNames() { return entries(folder()).filter(QRegularExpression(QStringLiteral("^\\."))); }

private slots:
    void initTestCase()
    {
        // One upload waits on a worker while another is placed beside it.
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(4, QThreadPool::globalInstance()->maxThreadCount()));
    }
    void init()
    {
        documents_.emplace();
        db_ = std::make_unique<StoreFixture>();
        server_ = std::make_unique<UploadServer>(documents_->path(), db_->database());
        QVERIFY(server_->http);
        QCOMPARE(server_->send(photo("earlier.jpg", kEarlier, "E")), success("E"));
    }
    void cleanup()
    {
        CommitFault::clear();
        server_.reset();
        db_.reset();
        documents_.reset();
    }

    void faults_data()
    {
        QTest::addColumn<int>("step"); // FailingDisk::Step, or StepCount for none
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("storeCode"); // a failing commit, or 0
        QTest::addColumn<bool>("reuse");    // the upload's content is already stored under its name
        QTest::addColumn<bool>("hidden");   // the new file could not be removed and waits for the next start

        for (const auto &[label, code] :
             {std::pair{"EIO", EIO}, std::pair{"ENOSPC", ENOSPC}, std::pair{"EROFS", EROFS}}) {
            const auto row = [label = label](const char *what) -> QTestData & {
                return QTest::newRow(
                    qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(what), QLatin1String(label))));
            };
            row("first write") << int(FailingDisk::Write) << 1 << code << 0 << false << false;
            row("fourth write") << int(FailingDisk::Write) << 4 << code << 0 << false << false;
            row("file flush") << int(FailingDisk::FlushFile) << 1 << code << 0 << false << false;
            row("rename") << int(FailingDisk::Rename) << 1 << code << 0 << false << false;
            row("folder flush") << int(FailingDisk::FlushFolder) << 1 << code << 0 << false << false;
            row("flush of the reused file") << int(FailingDisk::FlushFile) << 1 << code << 0 << true << false;
            row("folder flush for the reused file") << int(FailingDisk::FlushFolder) << 1 << code << 0 << true << false;
            row("remove after a failed commit")
                << int(FailingDisk::Remove) << 1 << code << SQLITE_FULL << false << true;
        }
        for (const auto &[label, code] :
             {std::pair{"SQLITE_FULL", SQLITE_FULL}, std::pair{"SQLITE_IOERR", SQLITE_IOERR},
              std::pair{"SQLITE_BUSY", SQLITE_BUSY}}) {
            QTest::newRow(qPrintable(QStringLiteral("commit %1").arg(QLatin1String(label))))
                << int(FailingDisk::StepCount) << 0 << 0 << code << false << false;
            QTest::newRow(qPrintable(QStringLiteral("commit %1 of a reused file").arg(QLatin1String(label))))
                << int(FailingDisk::StepCount) << 0 << 0 << code << true << false;
        }
    }
    void faults()
    {
        QFETCH(int, step);
        QFETCH(int, nth);
        QFETCH(int, code);
        QFETCH(int, storeCode);
        QFETCH(bool, reuse);
        QFETCH(bool, hidden);
        const QByteArray name = reuse ? "earlier.jpg" : "new.jpg";
        const QByteArray content = reuse ? kEarlier : bytes(2 * 1024 * 1024, 2);
        {
            FailingDisk disk;
            if (step != FailingDisk::StepCount)
                disk.failAt(FailingDisk::Step(step), nth, code);
            if (storeCode != 0)
                CommitFault::failCommit(1, storeCode);
            QCOMPARE(server_->send(photo(name, content, "N")), kFail);
            CommitFault::clear();
            // A dropped body's temporary file goes when the transport lets go of it.
            QTRY_COMPARE(hiddenNames().size(), hidden ? 1 : 0);
        }
        QCOMPARE(finalNames(), QStringList{QStringLiteral("earlier.jpg")});
        QVERIFY(readFile(stored(QStringLiteral("earlier.jpg"))) == kEarlier);
        QCOMPARE(savedPaths(), QStringList{stored(QStringLiteral("earlier.jpg"))});
        QCOMPARE(keptHashes(), QStringList{QStringLiteral("earlier.jpg matches")});

        const QByteArray next = bytes(100 * 1024, 3);
        QCOMPARE(server_->send(photo("next.jpg", next, "X")), success("X"));
        QVERIFY(readFile(stored(QStringLiteral("next.jpg"))) == next);
        QCOMPARE(savedPaths(),
                 (QStringList{stored(QStringLiteral("earlier.jpg")), stored(QStringLiteral("next.jpg"))}));
        QCOMPARE(keptHashes(),
                 (QStringList{QStringLiteral("earlier.jpg matches"), QStringLiteral("next.jpg matches")}));

        if (hidden) {
            UploadApi nextStart(folder(), db_->database());
            QFuture<int> removed = nextStart.leftoversRemoved();
            QVERIFY(QTest::qWaitFor([&] { return removed.isFinished(); }, 10000));
            QCOMPARE(removed.result(), 1);
        }
        QCOMPARE(entries(folder()), (QStringList{QStringLiteral("earlier.jpg"), QStringLiteral("next.jpg")}));
    }

    // Four phones at once, each sending its photos one after another, so that
    // records commit together and renames share the folder's flushes. Every
    // photo answered "success" is in its file and listed; with a commit made
    // to fail, each upload whose record went with it is answered "fail" and
    // leaves neither file nor record, while the others are unharmed.
    void fourPhonesAtOnce_data()
    {
        QTest::addColumn<int>("failingCommit"); // 0: none
        QTest::newRow("every commit succeeds") << 0;
        QTest::newRow("a shared commit fails") << 3;
    }
    void fourPhonesAtOnce()
    {
        QFETCH(int, failingCommit);
        constexpr int kPhones = 4;
        constexpr int kPhotos = 6;
        if (failingCommit)
            CommitFault::failCommit(failingCommit, SQLITE_IOERR);
        std::mutex mutex;
        std::map<QByteArray, QByteArray> answered; // "success", by name: the bytes
        QList<QByteArray> failed;
        QVERIFY(server_->http->withSocket(
            [&](int) {
                std::vector<std::thread> phones;
                for (int p = 0; p < kPhones; ++p) {
                    phones.emplace_back([&, p] {
                        for (int i = 0; i < kPhotos; ++i) {
                            const QByteArray name = "p" + QByteArray::number(p) + "-" + QByteArray::number(i);
                            const QByteArray content = bytes(200 * 1024 + p * 1024 + i, quint8(16 * p + i + 7));
                            const QByteArray request = photo(name + ".jpg", content, name).request();
                            const int fd = connectLoopback(server_->transport->port());
                            RawHttp::sendAll(fd, request.constData(), request.size());
                            const QList<RawResponse> answer = RawHttp::readResponses(fd, 1);
                            ::close(fd);
                            const std::lock_guard lock(mutex);
                            if (answer.value(0).body == success(name.constData()))
                                answered[name] = content;
                            else if (answer.value(0).body == kFail)
                                failed << name;
                        }
                    });
                }
                for (std::thread &phone : phones)
                    phone.join();
            },
            120000));
        QCOMPARE(int(answered.size() + failed.size()), kPhones * kPhotos);
        QCOMPARE(failed.isEmpty(), failingCommit == 0);

        QStringList expected{stored(QStringLiteral("earlier.jpg"))};
        for (const auto &[name, content] : answered) {
            const QString path = stored(QString::fromLatin1(name + ".jpg"));
            QVERIFY2(readFile(path) == content, qPrintable(path));
            expected << path;
        }
        QStringList listed = savedPaths();
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        // Nothing of the failed ones: no file under a final name, no temporary file.
        QCOMPARE(finalNames().size(), expected.size());
        QVERIFY(hiddenNames().isEmpty());
    }

    // Upload A places x.jpg; upload B of the same bytes reuses it, records it
    // and is answered "success", so B's phone may delete its copy; then A's
    // record fails. A's clean-up must leave the file that B's record names.
    void failedRecordKeepsAFileAnotherUploadRecorded()
    {
        const QByteArray content = bytes(1024 * 1024, 4);
        FailingDisk disk;
        disk.holdAt(FailingDisk::FlushFolder, 1); // A, right after it named x.jpg
        CommitFault::failCommit(2, SQLITE_IOERR); // B's record is the first commit, A's the second
        const QByteArray a = photo("x.jpg", content, "A").request();
        const QByteArray b = photo("x.jpg", content, "B").request();
        QList<RawResponse> answers;
        bool heldA = false;
        QVERIFY(server_->http->withSocket([&](int fd) {
            RawHttp::sendAll(fd, a.constData(), a.size());
            heldA = disk.held.tryAcquire(1, 20000);
            const int other = connectLoopback(server_->transport->port());
            RawHttp::sendAll(other, b.constData(), b.size());
            answers = RawHttp::readResponses(other, 1);
            disk.letGo.release();
            answers += RawHttp::readResponses(fd, 1);
            ::close(other);
        }));
        QVERIFY(heldA);
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].body, success("B"));
        QCOMPARE(answers[1].body, kFail);
        QCOMPARE(entries(folder()), (QStringList{QStringLiteral("earlier.jpg"), QStringLiteral("x.jpg")}));
        QVERIFY(readFile(stored(QStringLiteral("x.jpg"))) == content);
        QCOMPARE(savedPaths(), (QStringList{stored(QStringLiteral("earlier.jpg")), stored(QStringLiteral("x.jpg"))}));
    }

    // The other order: B's record fails while A's succeeds. The file stays
    // (A recorded it); and when both fail, the last to let go removes it.
    void reusedFileGoesOnlyWhenNoUploadRecordedIt_data()
    {
        QTest::addColumn<bool>("bothFail");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("B fails, A recorded")
            << false << QStringList{QStringLiteral("earlier.jpg"), QStringLiteral("x.jpg")};
        QTest::newRow("both fail") << true << QStringList{QStringLiteral("earlier.jpg")};
    }
    void reusedFileGoesOnlyWhenNoUploadRecordedIt()
    {
        QFETCH(bool, bothFail);
        QFETCH(QStringList, files);
        const QByteArray content = bytes(1024 * 1024, 5);
        FailingDisk disk;
        disk.holdAt(FailingDisk::FlushFolder, 1);
        CommitFault::failCommit(1, SQLITE_FULL);
        const QByteArray a = photo("x.jpg", content, "A").request();
        const QByteArray b = photo("x.jpg", content, "B").request();
        QList<RawResponse> answers;
        QVERIFY(server_->http->withSocket([&](int fd) {
            RawHttp::sendAll(fd, a.constData(), a.size());
            QVERIFY(disk.held.tryAcquire(1, 20000));
            const int other = connectLoopback(server_->transport->port());
            RawHttp::sendAll(other, b.constData(), b.size());
            answers = RawHttp::readResponses(other, 1);
            if (bothFail)
                CommitFault::failCommit(1, SQLITE_FULL);
            disk.letGo.release();
            answers += RawHttp::readResponses(fd, 1);
            ::close(other);
        }));
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].body, kFail);
        QCOMPARE(answers[1].body, bothFail ? kFail : success("A"));
        QCOMPARE(entries(folder()), files);
        QCOMPARE(savedPaths().size(), files.size());
    }
};

QTEST_GUILESS_MAIN(TestUploadFaults)
#include "test_upload_faults.moc"
