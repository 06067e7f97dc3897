// The free-space gate: its rule on its own, then on a volume of 400 MiB with
// the upload route, where uploads in flight reserve room and an upload never
// counts its own written bytes twice.
#include "../database/store_fixture.h"
#include "core/api/upload_space_gate.h"
#include "log_capture.h"
#include "upload_fixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <fcntl.h>
#include <thread>

using namespace ombrix;
using namespace ombrix::test;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kVolumeBytes = 400 * kMiB;

// A mount namespace of this process's own, so that it may mount a tmpfs that
// nothing else sees. Only possible before any thread exists.
bool enterMountNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    const auto write = [](const char *path, const QByteArray &text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    write("/proc/self/setgroups", "deny");
    return write("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
           write("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1") &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

qint64 bytesUnder(const QString &root)
{
    qint64 total = 0;
    QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        total += QFileInfo(files.next()).size();
    return total;
}

// A volume of 400 MiB: a tmpfs of that size where this test has a mount
// namespace of its own, else a folder whose free space is counted as
// 400 MiB less what its files hold.
class SmallVolume {
public:
    explicit SmallVolume(bool ownMounts)
        : mounted_(ownMounts && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                                        MS_NOSUID | MS_NODEV, "size=400m") == 0)
    {
    }
    ~SmallVolume()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }

    QString path() const { return dir_.path(); }
    bool isTmpfs() const { return mounted_; }
    UploadSpaceGate::FreeSpace freeSpace() const
    {
        if (mounted_)
            return UploadSpaceGate::systemFreeSpace;
        return [root = dir_.path()](const QString &) {
            return std::optional<std::uint64_t>(kVolumeBytes - std::uint64_t(bytesUnder(root)));
        };
    }

private:
    QTemporaryDir dir_;
    bool mounted_;
};

// The "file" part's bytes stand between these two.
struct FormAround {
    QByteArray before;
    QByteArray after;
};

FormAround formAround(const QByteArray &name, const QByteArray &assetId)
{
    const QByteArray marker = "@@CONTENT@@";
    const QByteArray body = UploadForm::photo(name, marker).without("assetId").text("assetId", assetId).body();
    const qsizetype at = body.indexOf(marker);
    return {body.left(at), body.mid(at + marker.size())};
}

QByteArray uploadHead(const QByteArray &framing)
{
    return QByteArray("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                      "multipart/form-data; boundary=") +
           UploadForm::kBoundary + "\r\n" + framing + "\r\n";
}

QByteArray success(const QByteArray &id)
{
    return R"({"result":"success","id":")" + id + "\"}";
}

} // namespace

class TestUploadSpaceGate : public QObject {
    Q_OBJECT

public:
    explicit TestUploadSpaceGate(bool ownMounts)
        : ownMounts_(ownMounts)
    {
    }

private:
    bool ownMounts_;
    std::optional<SmallVolume> volume_;
    std::unique_ptr<StoreFixture> db_;
    std::unique_ptr<UploadSpaceGate> gate_;
    std::unique_ptr<UploadServer> server_;

    void startServer()
    {
        volume_.emplace(ownMounts_);
        db_ = std::make_unique<StoreFixture>();
        gate_ = std::make_unique<UploadSpaceGate>(volume_->path() + QStringLiteral("/Ombrix Desktop"), nullptr,
                                                  UploadSpaceGate::FullListener(), volume_->freeSpace());
        server_ = std::make_unique<UploadServer>(volume_->path(), db_->database(), gate_.get());
        QVERIFY(server_->http);
        qInfo("the volume is %s", volume_->isTmpfs() ? "a 400 MiB tmpfs" : "counted (no mount namespace here)");
    }

private slots:
    void cleanup()
    {
        server_.reset();
        gate_.reset();
        db_.reset();
        volume_.reset();
    }

    void turnsAwayWhatWouldLeaveTooLittle_data()
    {
        QTest::addColumn<quint64>("freeMiB");
        QTest::addColumn<quint64>("bodyMiB");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plenty") << quint64(10000) << quint64(3) << false;
        QTest::newRow("exactly the reserve left") << quint64(259) << quint64(3) << false;
        QTest::newRow("one MiB short") << quint64(258) << quint64(3) << true;
        QTest::newRow("less than the reserve, even for nothing") << quint64(100) << quint64(0) << true;
        QTest::newRow("a video that does not fit") << quint64(2000) << quint64(4000) << true;
    }
    void turnsAwayWhatWouldLeaveTooLittle()
    {
        QFETCH(quint64, freeMiB);
        QFETCH(quint64, bodyMiB);
        QFETCH(bool, refused);
        UploadSpaceGate gate(QStringLiteral("/backup"), nullptr, {},
                             [&](const QString &) { return std::optional<std::uint64_t>(freeMiB << 20); });
        const auto decision = gate.admit(bodyMiB << 20);
        QCOMPARE(decision.refusal.has_value(), refused);
        QCOMPARE(decision.ticket == nullptr, refused);
        if (decision.refusal)
            QCOMPARE(decision.refusal->bytes, QByteArray(R"({"result":"fail","id":null})"));
    }

    // Each upload in flight holds what it still means to write; the room
    // comes back when its ticket goes.
    void uploadsInFlightHoldTheirRoom()
    {
        test::LogCapture log;
        std::uint64_t free = 460 * kMiB; // room above the reserve for two of 100 MiB
        UploadSpaceGate gate(QStringLiteral("/backup"), nullptr, {},
                             [&](const QString &) { return std::optional<std::uint64_t>(free); });
        auto first = gate.admit(100 * kMiB);
        auto second = gate.admit(100 * kMiB);
        QVERIFY(first.ticket && second.ticket);
        QVERIFY(gate.admit(100 * kMiB).refusal);
        QCOMPARE(gate.reservedBytes(), 200 * kMiB);
        // Bytes written leave the volume and the reservation alike.
        first.ticket->taken(60 * kMiB);
        free -= 60 * kMiB;
        QCOMPARE(gate.reservedBytes(), 140 * kMiB);
        QVERIFY(gate.admit(100 * kMiB).refusal);
        // The first upload failed and its file went: its room is free again.
        first.ticket.reset();
        free += 60 * kMiB;
        QCOMPARE(gate.reservedBytes(), 100 * kMiB);
        QVERIFY(gate.admit(100 * kMiB).ticket);
        // A body of unknown length holds one step ahead of what it has.
        auto chunked = gate.admit(std::nullopt);
        QCOMPARE(gate.reservedBytes(), 100 * kMiB + UploadSpaceGate::kRecheckBytes);
        chunked.ticket->taken(UploadSpaceGate::kRecheckBytes);
        QVERIFY(!chunked.ticket->grown(UploadSpaceGate::kRecheckBytes + 1));
        QCOMPARE(gate.reservedBytes(), 100 * kMiB + UploadSpaceGate::kRecheckBytes + 1);
    }

    void tellsWhenFullAndWhenThereIsRoomAgain()
    {
        test::LogCapture log;
        std::uint64_t free = 100ull << 20;
        QList<bool> told;
        QObject context;
        UploadSpaceGate gate(
            QStringLiteral("/backup"), &context, [&](bool full) { told << full; },
            [&](const QString &) { return std::optional<std::uint64_t>(free); });
        QVERIFY(gate.admit(1 << 20).refusal);
        QVERIFY(gate.admit(1 << 20).refusal);
        free = 1ull << 40;
        QVERIFY(!gate.admit(1 << 20).refusal);
        QVERIFY(!gate.admit(1 << 20).refusal);
        QTRY_COMPARE(told, (QList<bool>{true, false}));
        // A volume whose free space cannot be read turns nothing away.
        UploadSpaceGate unknown(QStringLiteral("/backup"), nullptr, {}, [](const QString &) { return std::nullopt; });
        QVERIFY(!unknown.admit(1ull << 50).refusal);
    }

    // A backup folder that is not there turns every upload away, whatever
    // the free space, once told; a folder that is back lets them in again.
    void missingFolderTurnsEverythingAway()
    {
        test::LogCapture log;
        std::optional<QString> folder;
        QList<bool> missing;
        QObject context;
        UploadSpaceGate gate([&] { return folder; }, &context, {}, [&](bool state) { missing << state; },
                             [](const QString &) { return std::optional<std::uint64_t>(1ull << 40); });
        const auto decision = gate.admit(0);
        QVERIFY(decision.refusal);
        QCOMPARE(decision.refusal->bytes, QByteArray(R"({"result":"fail","id":null})"));
        QVERIFY(gate.admit(1 << 20).refusal);
        folder = QStringLiteral("/backup");
        QVERIFY(!gate.admit(1 << 20).refusal);
        QTRY_COMPARE(missing, (QList<bool>{true, false}));
        QCOMPARE(log.lines().filter(QStringLiteral("not available")).size(), 1);
    }

    // A quarter of the volume sent in chunks: at 80 MiB, 320 MiB are free,
    // and the upload needs only its next step beside the reserve.
    void chunkedUploadOfAQuarterOfTheVolume()
    {
        startServer();
        const FormAround form = formAround("VID_100.MP4", "V-1");
        const QByteArray block = bytes(qsizetype(kMiB), 7);
        const auto chunk = [](const QByteArray &piece) {
            return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        };
        QList<RawResponse> answers;
        server_->http->withSocket([&](int fd) {
            const QByteArray head = uploadHead("Transfer-Encoding: chunked\r\n") + chunk(form.before);
            bool sent = RawHttp::sendAll(fd, head.constData(), head.size());
            const QByteArray piece = chunk(block);
            for (int i = 0; i < 100 && sent; ++i)
                sent = RawHttp::sendAll(fd, piece.constData(), piece.size());
            const QByteArray tail = chunk(form.after) + "0\r\n\r\n";
            if (sent && RawHttp::sendAll(fd, tail.constData(), tail.size()))
                answers = RawHttp::readResponses(fd, 1);
        });
        QCOMPARE(answers.value(0).body, success("V-1"));
        QCOMPARE(QFileInfo(server_->folder + QStringLiteral("/VID_100.MP4")).size(), qint64(100 * kMiB));
        QCOMPARE(gate_->reservedBytes(), std::uint64_t(0));
    }

    // 144 MiB above the reserve: two uploads of 60 MiB in flight leave no
    // room for a third, which is refused before its body; the two complete.
    void threeAtOnceWithRoomForTwo()
    {
        startServer();
        const qint64 fileBytes = 60 * kMiB;
        const QByteArray block = bytes(qsizetype(kMiB), 9);
        struct InFlight {
            FormAround form;
            std::atomic<bool> go = false;
            std::atomic<bool> done = false;
            QByteArray answer = {};
            std::thread client = {};
        };
        InFlight uploads[2] = {{formAround("A.MP4", "A-1")}, {formAround("B.MP4", "B-1")}};
        const quint16 port = server_->transport->port();
        for (InFlight &upload : uploads) {
            upload.client = std::thread([&upload, &block, fileBytes, port] {
                const int fd = connectLoopback(port);
                const QByteArray head = uploadHead(
                    "Content-Length: " +
                    QByteArray::number(upload.form.before.size() + fileBytes + upload.form.after.size()) + "\r\n");
                bool sent = RawHttp::sendAll(fd, (head + upload.form.before + block).constData(),
                                             head.size() + upload.form.before.size() + block.size());
                while (sent && !upload.go)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                for (qint64 at = block.size(); at < fileBytes && sent; at += block.size())
                    sent = RawHttp::sendAll(fd, block.constData(), block.size());
                if (sent && RawHttp::sendAll(fd, upload.form.after.constData(), upload.form.after.size()))
                    upload.answer = RawHttp::readResponses(fd, 1).value(0).body;
                ::close(fd);
                upload.done = true;
            });
        }
        // Both are writing their files.
        QTRY_COMPARE(entries(server_->folder).size(), qsizetype(2));
        QVERIFY(gate_->reservedBytes() > 2 * (std::uint64_t(fileBytes) - 2 * kMiB));

        const FormAround third = formAround("C.MP4", "C-1");
        QList<RawResponse> refused;
        server_->http->withSocket([&](int fd) {
            const QByteArray head = uploadHead(
                "Content-Length: " + QByteArray::number(third.before.size() + fileBytes + third.after.size()) + "\r\n");
            if (RawHttp::sendAll(fd, head.constData(), head.size()))
                refused = RawHttp::readResponses(fd, 1);
        });
        QCOMPARE(refused.value(0).body, kFail);
        QCOMPARE(entries(server_->folder).size(), qsizetype(2));

        for (InFlight &upload : uploads)
            upload.go = true;
        // 120 MiB through the multipart reader: over a minute under ThreadSanitizer.
        QTRY_VERIFY_WITH_TIMEOUT(uploads[0].done && uploads[1].done, 240000);
        for (InFlight &upload : uploads)
            upload.client.join();
        QCOMPARE(uploads[0].answer, success("A-1"));
        QCOMPARE(uploads[1].answer, success("B-1"));
        QCOMPARE(entries(server_->folder), (QStringList{QStringLiteral("A.MP4"), QStringLiteral("B.MP4")}));
        QCOMPARE(gate_->reservedBytes(), std::uint64_t(0));
    }
};

int main(int argc, char *argv[])
{
    // Before anything starts a thread.
    const bool ownMounts = enterMountNamespace();
    QCoreApplication app(argc, argv);
    TestUploadSpaceGate test(ownMounts);
    return QTest::qExec(&test, argc, argv);
}

#include "test_upload_space_gate.moc"
