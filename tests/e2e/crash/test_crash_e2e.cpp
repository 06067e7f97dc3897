// The real program killed with SIGKILL in the middle of four phones'
// uploads (so that records share commits and renames share folder flushes
// when the kill comes), round after round, then started again at once on the same home folder: every upload
// that was answered "success" is still there, byte for byte, under the path
// its record names; nothing of the killed uploads is left; the store opens
// cleanly. The moments are random but seeded: the seed is printed, and
// OMBRIX_CRASH_SEED=<seed> repeats a run.
#include "program_fixture.h"
#include "raw_http.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using ombrix::test::RawHttp;
using ombrix::test::RawResponse;

namespace {

constexpr int kRounds = 6;
constexpr int kPhones = 4;
constexpr quint16 kPort = 8999;

// The size must be a multiple of 4: the buffer starts uninitialized and is filled in whole 32-bit
// words, so up to three trailing bytes would otherwise stay unset.
QByteArray content(QRandomGenerator &random, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

// Returns a connected socket that the caller must close, or -1 once the connection fails, with the
// socket already closed here.
int connectToDesktop()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    ::inet_pton(AF_INET, ombrix::test::kSandboxAddress, &address.sin_addr);
    // A receive gives up after 30 seconds, so a phone thread waiting for an answer that never
    // comes still ends and can be joined.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The body is assembled first because Content-Length needs its final size. The file part comes
// last and carries the closing boundary.
QByteArray uploadRequest(const QByteArray &assetId, const QByteArray &name, const QByteArray &bytes)
{
    QByteArray body;
    const auto text = [&body](const QByteArray &field, const QByteArray &value) {
        body += "--b0undary\r\nContent-Disposition: form-data; name=\"" + field + "\"\r\n\r\n" + value + "\r\n";
    };
    text("assetId", assetId);
    text("albumName", "Crash");
    text("createdTime", "1");
    text("modifiedTime", "2");
    body += "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
            "\"\r\nContent-Type: image/jpeg\r\n\r\n" + bytes + "\r\n--b0undary--\r\n";
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: multipart/form-data; "
           "boundary=b0undary\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One phone: distinct files one after another until the desktop is gone.
// Returns the ones answered "success", by asset id.
void phone(int index, int round, quint64 seed, std::atomic<bool> &stop, std::mutex &mutex,
           std::map<QByteArray, QByteArray> &answered)
{
    // Each phone and round gets its own generator, e.g. phone 1 in round 2 mixes 7919 + 209458 =
    // 217377 into the seed. A repeated seed brings back the same sizes and bytes, but not the same
    // interleaving of threads.
    QRandomGenerator random(quint32(seed ^ (index * 7919 + round * 104729)));
    for (int i = 0; !stop; ++i) {
        // Gives ids such as r2-p1-0. With the round in the id, no later upload replaces an earlier
        // entry in the map.
        const QByteArray id = QByteArray("r%1-p%2-%3")
                                  .replace("%1", QByteArray::number(round))
                                  .replace("%2", QByteArray::number(index))
                                  .replace("%3", QByteArray::number(i));
        // The upper bound is exclusive, so sizes run from 65536 to 4194300 bytes. The factor 4
        // meets the precondition of content().
        const QByteArray bytes = content(random, 4 * random.bounded(16 * 1024, 1024 * 1024));
        const QByteArray request = uploadRequest(id, id + ".jpg", bytes);
        const int fd = connectToDesktop();
        if (fd < 0)
            return;
        const bool sent = RawHttp::sendAll(fd, request.constData(), request.size());
        // No answer means that the connection broke off. Such an upload may or may not have been
        // stored, so it is not recorded and the test demands nothing of it.
        const QList<RawResponse> answers = sent ? RawHttp::readResponses(fd, 1) : QList<RawResponse>();
        ::close(fd);
        if (answers.isEmpty())
            return;
        if (answers[0].body == R"({"result":"success","id":")" + id + "\"}") {
            // The phones of a round share this map, so each insertion is made under the lock.
            const std::lock_guard lock(mutex);
            answered[id] = bytes;
        }
    }
}

} // namespace

class TestCrashE2E : public QObject {
    Q_OBJECT

    ombrix::test::ProgramFixture program_;

    // Serves the first launch and each relaunch after a kill. A failed check returns from here
    // only, so a caller has to look at currentTestFailed() itself.
    void start()
    {
        program_.process().setStandardOutputFile(QProcess::nullDevice());
        QVERIFY(program_.start({}, QProcess::ForwardedErrorChannel));
        // The phone's heartbeat makes its address trusted again after a start.
        RawHttp phone(kPort, ombrix::test::kSandboxAddress);
        // The macro evaluates the post anew on each try, so this also waits for the server to come
        // up, for at most 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(phone.post("/ping", "application/json", R"({"uuid":"phone"})").body,
                                  QByteArray(R"({"result":"ok"})"), 20000);
    }

    QString backupFolder() const { return program_.backupFolder(); }

private slots:
    void answeredUploadsSurviveAKill()
    {
        OMBRIX_REQUIRE_LAN_SANDBOX();
        const QByteArray fixed = qgetenv("OMBRIX_CRASH_SEED");
        // A seed from the environment is read as decimal; text that is not a number becomes 0.
        const quint64 seed = fixed.isEmpty() ? QRandomGenerator::system()->generate64() : fixed.toULongLong();
        qInfo("crash test seed: %llu (repeat with OMBRIX_CRASH_SEED=%llu)", seed, seed);
        // Folds both halves of the seed into the 32 bits the generator takes, so the upper half
        // counts too: 0x100000005 gives 5 ^ 1 = 4.
        QRandomGenerator random(quint32(seed) ^ quint32(seed >> 32));

        // The name given here is the uuid that start() sends in its ping.
        program_.pairEarlier(QStringLiteral("phone"));

        // Lives across the rounds, so each round checks the uploads of the earlier rounds again
        // after yet another kill.
        std::map<QByteArray, QByteArray> answered;
        start();
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<bool> stop{false};
            std::mutex mutex;
            std::vector<std::thread> phones;
            for (int p = 0; p < kPhones; ++p)
                phones.emplace_back(phone, p, round, seed, std::ref(stop), std::ref(mutex), std::ref(answered));
            // Not a wait for anything: where the kill lands among the uploads
            // is what the rounds vary (the seed repeats it).
            const int moment = random.bounded(200, 3000);
            std::this_thread::sleep_for(std::chrono::milliseconds(moment));
            program_.process().kill(); // SIGKILL
            QVERIFY(program_.process().waitForFinished(10000));
            // Set only after the process is dead: the phones must still be sending when the kill
            // strikes. The joins then end their use of stop, mutex and answered, which is why the
            // map is read without the lock from here on.
            stop = true;
            for (std::thread &t : phones)
                t.join();
            // The names begin with a dot, so QDir::Hidden is needed to find them. This count is
            // taken before the restart and is only reported, not checked.
            const auto leftovers = [this] {
                return QDir(backupFolder())
                    .entryList({QStringLiteral(".ombrix-upload-*.part")}, QDir::Files | QDir::Hidden);
            };
            qInfo("round %d: killed after %d ms, leaving %d temporary file(s); %zu uploads answered so far", round,
                  moment, int(leftovers().size()), answered.size());

            start();
            if (QTest::currentTestFailed())
                return;
            // The killed run's temporary files go at start, whatever their age.
            QTRY_VERIFY_WITH_TIMEOUT(
                QDir(backupFolder())
                    .entryList({QStringLiteral(".ombrix-upload-*.part")}, QDir::Files | QDir::Hidden)
                    .isEmpty(),
                10000);

            RawHttp phone(kPort, ombrix::test::kSandboxAddress);
            const RawResponse list = phone.post("/assetIdList", "application/json", R"({"albumName":"Crash"})");
            QCOMPARE(list.status, 200);
            const auto json = nlohmann::json::parse(list.body.toStdString());
            std::map<QByteArray, QString> listed;
            // The two arrays run in parallel: entry i of savedPathList is the path for entry i of
            // assetIdList.
            for (std::size_t i = 0; i < json["assetIdList"].size(); ++i)
                listed[QByteArray::fromStdString(json["assetIdList"][i].get<std::string>())] =
                    QString::fromStdString(json["savedPathList"][i].get<std::string>());
            for (const auto &[id, bytes] : answered) {
                // Has to come before listed[id], which would insert an empty path for an unknown
                // id.
                QVERIFY2(listed.count(id), "answered but not listed: " + id);
                QFile file(listed[id]);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable("missing: " + listed[id]));
                QVERIFY2(file.readAll() == bytes, qPrintable("other bytes: " + listed[id]));
            }

            // Opened read-only, as the restarted program is running on the same store.
            SQLite::Database store((program_.dataFolder() + "/default.sqlite").toStdString(),
                                   SQLite::OPEN_READONLY);
            SQLite::Statement check(store, "PRAGMA integrity_check");
            // SQLite answers with a single row "ok" for an intact database and with descriptions
            // of the problems otherwise, so the first row is enough.
            QVERIFY(check.executeStep());
            QCOMPARE(check.getColumn(0).getString(), std::string("ok"));
        }
        // With an empty map the comparison loop above has nothing to check and would pass in each
        // round.
        QVERIFY2(!answered.empty(), "no upload was answered before a kill: the rounds proved nothing");
    }
};

QTEST_GUILESS_MAIN(TestCrashE2E)
#include "test_crash_e2e.moc"
