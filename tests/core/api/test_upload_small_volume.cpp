// The free-space gate behind the upload route, on a volume of 400 MiB: an
// upload never counts its own written bytes twice, one that declares more
// than it sends holds only its step, and a volume that fills under an upload
// fails it cleanly. The gate's rule on its own is test_upload_space_gate.
#include "../database/store_fixture.h"
#include "core/upload/upload_space_gate.h"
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

class TestUploadSmallVolume : public QObject {
    Q_OBJECT

public:
    explicit TestUploadSmallVolume(bool ownMounts)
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
            if (sent)
                go.wait(false);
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
            go.notify_all();
            if (slow.joinable())
                slow.join();
        });
        // It is writing its file.
        QTRY_COMPARE(entries(server_->folder).size(), qsizetype(1));
        QCOMPARE(gate_->reservedBytes(), UploadSpaceGate::kRecheckBytes - kMiB);

        QCOMPARE(server_->send(UploadForm::photo("IMG_1.JPG", bytes(60 * kMiB, 3)), 240000), success("A-1"));
        QCOMPARE(QFileInfo(server_->folder + QStringLiteral("/IMG_1.JPG")).size(), qint64(60 * kMiB));

        go = true;
        go.notify_all();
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
            if (sent)
                filled.wait(false);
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
        filled.notify_all();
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
    TestUploadSmallVolume test(ownMounts);
    return QTest::qExec(&test, argc, argv);
}

#include "test_upload_small_volume.moc"
