// The free-space gate: its rule on its own, then on a volume of 400 MiB with
// the upload route, where uploads in flight reserve room a step at a time,
// an upload never counts its own written bytes twice, and a volume that
// fills under an upload fails it cleanly.
#include "../database/store_fixture.h"
#include "core/upload/upload_space_gate.h"
#include "log_capture.h"
#include "upload_fixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <vector>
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
        QTest::newRow("a video that could not fit even alone") << quint64(2000) << quint64(4000) << true;
        // Only its first step is held beside the reserve.
        QTest::newRow("a video that fits, with little room") << quint64(1000) << quint64(700) << false;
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

    // Each upload in flight holds what it has received plus the next step,
    // never past its declared length, and only what it has not written yet;
    // the room comes back when its ticket goes.
    void uploadsInFlightHoldAStepAtATime()
    {
        test::LogCapture log;
        std::uint64_t free = 660 * kMiB; // 404 MiB above the reserve
        UploadSpaceGate gate(QStringLiteral("/backup"), nullptr, {},
                             [&](const QString &) { return std::optional<std::uint64_t>(free); });
        const std::uint64_t step = UploadSpaceGate::kRecheckBytes;
        const QHostAddress phone(QStringLiteral("192.0.2.7"));
        // Two that declare nearly all the room hold a step each.
        auto first = gate.admitFrom(phone, 200 * kMiB);
        auto second = gate.admitFrom(phone, 200 * kMiB);
        QVERIFY(first.ticket && second.ticket);
        QCOMPARE(gate.reservedBytes(), 2 * step);
        // A small one holds its length.
        auto small = gate.admitFrom(phone, 3 * kMiB);
        QVERIFY(small.ticket);
        QCOMPARE(gate.reservedBytes(), 2 * step + 3 * kMiB);
        small.ticket.reset();
        // Bytes written leave the volume and the reservation alike; at each
        // step the next one is reserved.
        first.ticket->taken(step);
        free -= step;
        QCOMPARE(gate.reservedBytes(), step);
        QVERIFY(!first.ticket->grown(step));
        QCOMPARE(gate.reservedBytes(), 2 * step);
        // The last step stops at the declared length.
        first.ticket->taken(196 * kMiB);
        free -= 196 * kMiB - step;
        QVERIFY(!first.ticket->grown(196 * kMiB));
        QCOMPARE(gate.reservedBytes(), step + 4 * kMiB);
        // The disk filled meanwhile: the other one cannot go on at its step.
        free = 260 * kMiB;
        second.ticket->taken(step);
        QCOMPARE(second.ticket->grown(step).value_or(http::HttpResponse()).bytes, kFail);
        // Its failure gives its room back.
        second.ticket.reset();
        QCOMPARE(gate.reservedBytes(), 4 * kMiB);
        // A body of unknown length holds one step ahead of what it has.
        first.ticket.reset();
        free = 460 * kMiB;
        auto chunked = gate.admitFrom(phone, std::nullopt);
        QCOMPARE(gate.reservedBytes(), step);
        chunked.ticket->taken(step);
        QVERIFY(!chunked.ticket->grown(step + 1));
        QCOMPARE(gate.reservedBytes(), step + 1);
    }

    // One phone's uploads in flight hold at most kPhoneAheadBytes ahead of
    // what they wrote; another phone still gets in, and the phone itself
    // again once one of its uploads ends.
    void onePhoneHoldsAtMostItsShare()
    {
        test::LogCapture log;
        UploadSpaceGate gate(QStringLiteral("/backup"), nullptr, {},
                             [](const QString &) { return std::optional<std::uint64_t>(1ull << 40); });
        const QHostAddress phone(QStringLiteral("192.0.2.7"));
        const QHostAddress other(QStringLiteral("192.0.2.8"));
        std::vector<std::shared_ptr<http::BodyTicket>> held;
        while (held.size() < 100) {
            auto decision = gate.admitFrom(phone, 1ull << 30);
            if (!decision.ticket)
                break;
            held.push_back(decision.ticket);
        }
        QCOMPARE(held.size() * UploadSpaceGate::kRecheckBytes, UploadSpaceGate::kPhoneAheadBytes);
        QCOMPARE(gate.reservedBytes(phone), UploadSpaceGate::kPhoneAheadBytes);
        QVERIFY(gate.admitFrom(phone, std::nullopt).refusal);
        QVERIFY(gate.admitFrom(other, 1ull << 30).ticket);
        // What an upload has written is not capped: only the step ahead.
        held.front()->taken(UploadSpaceGate::kRecheckBytes);
        QVERIFY(!held.front()->grown(UploadSpaceGate::kRecheckBytes));
        QCOMPARE(gate.reservedBytes(phone), UploadSpaceGate::kPhoneAheadBytes);
        held.pop_back();
        QVERIFY(gate.admitFrom(phone, 1ull << 30).ticket);
        QCOMPARE(log.lines().filter(QStringLiteral("from this phone already hold")).size(), 2);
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
        const auto admitted = gate.admit(1 << 20);
        QVERIFY(!admitted.refusal);
        // The folder decided at admission is the one the body is written to,
        // whatever the source says later.
        folder = QStringLiteral("/elsewhere");
        QCOMPARE(admitted.ticket->fileFolder(), QStringLiteral("/backup"));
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

    // 144 MiB above the reserve. A slow upload that declares 140 MiB holds
    // only its step while it trickles: a normal upload beside it completes.
    // When the slow one goes on, the room it declared is no longer there: it
    // is answered "fail" at its next step, and leaves nothing.
    void slowDeclaredUploadBesideANormalOne()
    {
        startServer();
        const QByteArray block = bytes(qsizetype(kMiB), 9);
        const FormAround slowForm = formAround("SLOW.MP4", "S-1");
        std::atomic<bool> go = false;
        QByteArray slowAnswer;
        std::thread slow([&, port = server_->transport->port()] {
            const int fd = connectLoopback(port);
            const qint64 fileBytes = 140 * kMiB;
            const QByteArray head = uploadHead(
                "Content-Length: " + QByteArray::number(slowForm.before.size() + fileBytes + slowForm.after.size()) +
                "\r\n");
            bool sent = RawHttp::sendAll(fd, (head + slowForm.before + block).constData(),
                                         head.size() + slowForm.before.size() + block.size());
            while (sent && !go)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The answer may come before the body has all gone.
            for (qint64 at = block.size(); at < fileBytes && sent; at += block.size())
                sent = RawHttp::sendAll(fd, block.constData(), block.size());
            if (sent)
                RawHttp::sendAll(fd, slowForm.after.constData(), slowForm.after.size());
            slowAnswer = RawHttp::readResponses(fd, 1).value(0).body;
            ::close(fd);
        });
        // A failed comparison returns early: the trickle must end and be
        // joined then too, or the thread's destructor ends the whole run.
        const auto finishSlow = qScopeGuard([&] {
            go = true;
            if (slow.joinable())
                slow.join();
        });
        // It is writing its file.
        QTRY_COMPARE(entries(server_->folder).size(), qsizetype(1));
        QCOMPARE(gate_->reservedBytes(), UploadSpaceGate::kRecheckBytes - kMiB);

        QCOMPARE(server_->send(UploadForm::photo("IMG_1.JPG", bytes(60 * kMiB, 3)), 240000), success("A-1"));
        QCOMPARE(QFileInfo(server_->folder + QStringLiteral("/IMG_1.JPG")).size(), qint64(60 * kMiB));

        go = true;
        // Over a minute under ThreadSanitizer.
        QTRY_VERIFY_WITH_TIMEOUT(!slowAnswer.isEmpty(), 240000);
        slow.join();
        QCOMPARE(slowAnswer, kFail);
        QTRY_COMPARE(entries(server_->folder), QStringList{QStringLiteral("IMG_1.JPG")});
        QCOMPARE(server_->committed.size(), qsizetype(1));
        QCOMPARE(gate_->reservedBytes(), std::uint64_t(0));
    }

    // The volume fills from outside while an upload streams, between two of
    // its steps: the write itself fails. The phone is told "fail", nothing
    // is stored, no partial file stays, and once there is room again the
    // next upload goes through.
    void diskReallyFillsMidUpload()
    {
        startServer();
        if (!volume_->isTmpfs())
            QSKIP("needs a volume that can really fill: no mount namespace here");
        const FormAround form = formAround("FULL.MP4", "F-1");
        const QByteArray block = bytes(qsizetype(kMiB), 5);
        const qint64 fileBytes = 6 * kMiB; // within the first step
        std::atomic<bool> filled = false;
        QByteArray answer;
        std::thread client([&, port = server_->transport->port()] {
            const int fd = connectLoopback(port);
            const QByteArray head = uploadHead(
                "Content-Length: " + QByteArray::number(form.before.size() + fileBytes + form.after.size()) + "\r\n");
            bool sent = RawHttp::sendAll(fd, (head + form.before + block + block).constData(),
                                         head.size() + form.before.size() + 2 * block.size());
            while (sent && !filled)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (qint64 at = 2 * block.size(); at < fileBytes && sent; at += block.size())
                sent = RawHttp::sendAll(fd, block.constData(), block.size());
            if (sent)
                RawHttp::sendAll(fd, form.after.constData(), form.after.size());
            answer = RawHttp::readResponses(fd, 1).value(0).body;
            ::close(fd);
        });
        QTRY_VERIFY(bytesUnder(server_->folder) >= qint64(kMiB));
        // Fill what is left of the volume.
        const QString filler = volume_->path() + QStringLiteral("/filler");
        {
            QFile file(filler);
            QVERIFY(file.open(QIODevice::WriteOnly));
            while (file.write(block) == block.size() && file.flush()) {
            }
        }
        filled = true;
        QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), 240000);
        client.join();
        QCOMPARE(answer, kFail);
        QTRY_COMPARE(entries(server_->folder), QStringList());
        QVERIFY(server_->committed.isEmpty());
        QCOMPARE(gate_->reservedBytes(), std::uint64_t(0));

        QVERIFY(QFile::remove(filler));
        QCOMPARE(server_->send(UploadForm::photo("IMG_2.JPG", bytes(qsizetype(kMiB), 6))), success("A-1"));
        QCOMPARE(entries(server_->folder), QStringList{QStringLiteral("IMG_2.JPG")});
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
