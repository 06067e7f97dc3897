#include "core/http/body_gate.h"
#include "core/http/client_watch.h"
#include "core/http/http_transport.h"
#include "core/http/route_handler.h"
#include "core/http/streamed_body.h"
#include "raw_http.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <xxhash.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace ombrix::http;
using ombrix::test::openSockets;
using ombrix::test::RawHttp;
using ombrix::test::RawResponse;
using ombrix::test::socketInode;
using json = nlohmann::ordered_json;

namespace {

// Sends back the request as the transport parsed it. A payload travels as a string holding its
// JSON text, so a missing payload shows up as "null" and a parse failure as a non-empty "error".
class EchoHandler : public RouteHandler {
public:
    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        ++calls;
        json query = json::object();
        for (const auto &[key, value] : request.query)
            query[key.toStdString()] = value.toStdString();
        co_return HttpResponse::json({
            {"method", request.method.toStdString()},
            {"path", request.path.toStdString()},
            {"query", query},
            {"payload", request.payload ? request.payload->toLogString().toStdString() : std::string("null")},
            {"error", request.payloadError.toStdString()},
        });
    }
    // Tests compare this with 0 to show that a request was refused before any handler ran.
    int calls = 0;
};

// Checks the uploaded file on disk against what the transport says about it.
class UploadHandler : public RouteHandler {
public:
    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        ++calls;
        const UploadedFile *file = request.payload ? request.payload->file(QStringLiteral("file")) : nullptr;
        if (!file || !file->content)
            co_return HttpResponse::json({{"result", "no file"}});
        QFile disk(file->content->path());
        disk.open(QIODevice::ReadOnly);
        XXH3_state_t *state = XXH3_createState();
        XXH3_128bits_reset(state);
        qint64 size = 0;
        while (!disk.atEnd()) {
            const QByteArray piece = disk.read(1 << 20);
            XXH3_128bits_update(state, piece.constData(), std::size_t(piece.size()));
            size += piece.size();
        }
        const XXH128_hash_t digest = XXH3_128bits_digest(state);
        const QString diskHash = ombrix::ContentHash{digest.high64, digest.low64}.hex();
        XXH3_freeState(state);
        co_return HttpResponse::json(
            {{"size", file->size},
             {"diskSize", size},
             {"hash", file->hash.hex().toStdString()},
             {"diskHash", diskHash.toStdString()},
             {"assetId", file->fields->value(QStringLiteral("assetId")).value_or(QString()).toStdString()}});
    }
    int calls = 0;
};

class ThrowingHandler : public RouteHandler {
public:
    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        // An int is not a std::exception, so a server that caught only that type would let this
        // one escape.
        if (request.query.contains(QStringLiteral("int")))
            throw 7;
        throw std::runtime_error("handler broke\nsecond line");
        // Never reached, but its co_return makes this function a coroutine. Without it the
        // exception would leave the plain call to build() instead of surfacing through the task.
        co_return HttpResponse::withStatus(200);
    }
};

// Turns away bodies over `limit` bytes, before and while they arrive.
class FakeGate : public BodyGate {
public:
    // Refers back to the gate, so the gate has to outlive the tickets it gave out. Growth goes
    // through the same refusal() as admission, and both therefore appear in `asked`.
    class Ticket : public BodyTicket {
    public:
        explicit Ticket(FakeGate &gate)
            : gate_(gate)
        {
        }
        std::optional<HttpResponse> grown(std::uint64_t bodyBytes) override { return gate_.refusal(bodyBytes); }
        void taken(std::uint64_t) override {}

    private:
        FakeGate &gate_;
    };

    Decision admit(std::optional<std::uint64_t> declaredLength) override
    {
        // A body of undeclared length is asked about as 0 bytes. It is let in at first and can be
        // refused later, through the ticket.
        if (auto refused = refusal(declaredLength.value_or(0)))
            return {std::move(refused), nullptr};
        return {std::nullopt, std::make_shared<Ticket>(*this)};
    }
    std::optional<HttpResponse> refusal(std::uint64_t bodyBytes)
    {
        // Recorded before the decision, so refused sizes are listed too. A body of exactly `limit`
        // bytes still passes.
        asked << bodyBytes;
        if (bodyBytes <= limit)
            return std::nullopt;
        return HttpResponse::json({{"result", "fail"}, {"id", nullptr}});
    }
    std::uint64_t limit = 0;
    QList<std::uint64_t> asked;
};

// Trusts the addresses it is told to; every route is open.
class FakeTrust : public AccessPolicy {
public:
    bool admits(const QHostAddress &, const QString &) const override { return true; }
    // Looks at the list on every call, so a test can make an address trusted while the server is
    // running.
    bool isTrusted(const QHostAddress &peer) const override { return trusted.contains(peer); }
    QList<QHostAddress> trusted;
};

// Serves whatever path the query names; without a "path" parameter the path is empty.
class FileHandler : public RouteHandler {
public:
    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        co_return HttpResponse::file(request.parameter(QStringLiteral("path")).value_or(QString()));
    }
};

// A body a thread of its own writes into a file, piece by piece, with a
// pause after each; it fails instead of ending when told to.
class GrowingBody : public StreamedBody {
public:
    GrowingBody(QByteArray content, int pieces, bool fails)
        : fd_(::memfd_create("growing-body", MFD_CLOEXEC))
        , content_(std::make_shared<const QByteArray>(content))
    {
        writer_ = std::thread([this, content = std::move(content), pieces, fails] {
            const qsizetype piece = content.size() / pieces + 1;
            for (qsizetype at = 0; at < content.size() && !abandoned; at += piece) {
                const qsizetype size = std::min(piece, content.size() - at);
                if (::pwrite(fd_, content.constData() + at, size_t(size), off_t(at)) != size)
                    break;
                publish([&] { ready_ += std::uint64_t(size); });
                // Slow on purpose: the answer must go out while it grows.
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            publish([&] { (fails ? failed_ : done_) = true; });
        });
    }
    ~GrowingBody() override
    {
        writer_.join();
        ::close(fd_);
    }

    Next next(std::function<void()> wake) override
    {
        std::lock_guard lock(mutex_);
        if (handedOut_ < ready_) {
            Next piece{Next::Kind::Send, fd_, handedOut_, ready_ - handedOut_};
            // Every other piece from memory, as a list hands its buffers to a
            // reader that keeps up.
            if ((inMemory_ = !inMemory_))
                piece.bytes = std::shared_ptr<const char>(content_, content_->constData() + handedOut_);
            handedOut_ = ready_;
            return piece;
        }
        if (failed_ || done_)
            return {failed_ ? Next::Kind::Failed : Next::Kind::End};
        wake_ = std::move(wake);
        return {Next::Kind::Wait};
    }
    void abandon() override { abandoned = true; }

    // Atomic because the writer reads it in its loop without taking the mutex.
    std::atomic<bool> abandoned = false;

private:
    // Changes the shared state under the lock, then wakes the reader if one is waiting.
    template <typename Change>
    void publish(Change change)
    {
        std::unique_lock lock(mutex_);
        change();
        // Taken out of the member, so that one wait leads to one call.
        const auto wake = std::exchange(wake_, nullptr);
        // Unlocked before the call: wake() may lead straight back into next(), which takes this
        // same mutex and would block forever.
        lock.unlock();
        if (wake)
            wake();
    }

    int fd_;
    std::shared_ptr<const QByteArray> content_;
    std::thread writer_;
    std::mutex mutex_;
    bool inMemory_ = false;
    // Bytes written and announced. handedOut_ follows behind and does not pass it.
    std::uint64_t ready_ = 0;
    std::uint64_t handedOut_ = 0;
    bool done_ = false;
    bool failed_ = false;
    std::function<void()> wake_;
};

// Answers with a GrowingBody of `content`; "?fail" makes it fail at the end.
class GrowingHandler : public RouteHandler {
public:
    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        // The test keeps a share of the body, so it can still look at `abandoned` after the
        // transport has let go.
        last = std::make_shared<GrowingBody>(content, 8, request.query.contains(QStringLiteral("fail")));
        co_return HttpResponse::streamed(last, "application/json; charset=UTF-8");
    }
    QByteArray content;
    std::shared_ptr<GrowingBody> last;
};

// Waits 200 ms by suspending the coroutine, so the event loop stays free for other connections
// meanwhile.
class SlowHandler : public RouteHandler {
public:
    QCoro::Task<HttpResponse> build(HttpRequest) override
    {
        QTimer timer;
        timer.start(200);
        co_await timer;
        co_return HttpResponse::json({{"slow", true}});
    }
};

// Holds every request until `releaseAt` of them wait, keeping what the
// transport says about each one's client.
class HeldHandler : public RouteHandler {
public:
    HeldHandler() { release_.start(); }
    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        clients.append(request.client);
        if (clients.size() >= releaseAt)
            release_.finish();
        QFuture<void> released = release_.future();
        co_await released;
        co_return HttpResponse::json({{"held", true}});
    }
    qsizetype releaseAt = 3;
    QList<std::shared_ptr<ClientWatch>> clients;

private:
    QPromise<void> release_;
};

const QByteArray kBoundary = "XyZb0undary";

// The text field comes before the file part, so its value is known by the time the file's bytes
// arrive. The line break before the closing boundary belongs to the boundary and not to the
// content.
QByteArray multipartUpload(const QByteArray &content)
{
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"assetId\"\r\n\r\nA-42\r\n--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"VID.MP4\"\r\nContent-Type: "
           "video/mp4\r\n\r\n" +
           content + "\r\n--" + kBoundary + "--\r\n";
}

// `length` is the size of the whole multipart body, not of the file in it. Lines passed as `extra`
// must each end in a line break, because the empty line that closes the header follows directly.
QByteArray uploadHeader(qsizetype length, const QByteArray &extra = {})
{
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: multipart/form-data; "
           "boundary=" +
           kBoundary + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n" + extra + "\r\n";
}

// A xorshift generator with a fixed start value, so every run gets the same bytes and a shorter
// result is a prefix of a longer one. The start value must not be zero, or the generator would
// yield nothing but zeros.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 x = 88172645463325252ull;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = char(x);
    }
    return bytes;
}

// A connection that just stays open; the caller closes it.
int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    return fd;
}

json bodyJson(const RawResponse &response)
{
    // With exceptions switched off, a body that is not JSON becomes a discarded value instead of
    // throwing.
    return json::parse(response.body.toStdString(), nullptr, false);
}

// JSON values compared as their text: strings bare, everything else as JSON.
QString text(const json &value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

} // namespace

class TestTransport : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        uploads.emplace();
        router = Router();
        echo = EchoHandler();
        upload = UploadHandler();
        router.add({QStringLiteral("/echo"), MethodRule::Any, &echo, {}});
        router.add(
            {QStringLiteral("/upload"), MethodRule::Any, &upload, BodyPolicy::upload(), fixedFolder(uploads->path())});
        router.add({QStringLiteral("/file"), MethodRule::GetOnly, &file, {}});
        router.add({QStringLiteral("/slow"), MethodRule::Any, &slow, {}});
        router.add({QStringLiteral("/throw"), MethodRule::Any, &throwing, {}});
        router.add({QStringLiteral("/growing"), MethodRule::Any, &growing, {}});
        held.emplace();
        Route watched{QStringLiteral("/held"), MethodRule::Any, &*held, {}};
        watched.watchesClient = true;
        router.add(std::move(watched));
        TransportLimits limits;
        limits.stallTimeout = std::chrono::seconds(5);
        transport = std::make_unique<HttpTransport>(router, limits);
        QString error;
        QVERIFY2(transport->listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        http = std::make_unique<RawHttp>(transport->port());
    }
    void cleanup()
    {
        http.reset();
        transport.reset();
    }

    void jsonAnswerCarriesDefaultHeaders()
    {
        // "%20" and "+" both decode to a space, the later of two equal keys wins, and the trailing
        // slash still matches the route but stays in the reported path.
        const RawResponse response = http->get("/echo/?id=a%20b&x=1+2&id=c");
        QCOMPARE(response.status, 200);
        QCOMPARE(response.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(response.header("X-Frame-Options"), QByteArray("SAMEORIGIN"));
        QCOMPARE(response.header("X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(response.header("X-XSS-Protection"), QByteArray("1; mode=block"));
        QCOMPARE(response.header("Content-Length").toLongLong(), response.body.size());
        const json body = bodyJson(response);
        QCOMPARE(text(body["path"]), "/echo/");
        QCOMPARE(text(body["query"]), R"({"id":"c","x":"1 2"})");
    }

    void unmatchedRequestsGet404WithEmptyBody_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("unknown path") << QByteArray(
            "GET /nope HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QTest::newRow("other letter case")
            << QByteArray("GET /ECHO HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QTest::newRow("POST to a GET-only route")
            << QByteArray("POST /file HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc");
    }
    void unmatchedRequestsGet404WithEmptyBody()
    {
        QFETCH(QByteArray, request);
        // With no answer at all, value(0) gives an empty response, so the status check fails
        // instead of reading past the end of the list.
        const RawResponse response = http->exchange(request).value(0);
        QCOMPARE(response.status, 404);
        QCOMPARE(response.body, QByteArray());
        QCOMPARE(response.header("Content-Length"), QByteArray("0"));
        QCOMPARE(response.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
        QCOMPARE(response.header("X-Frame-Options"), QByteArray("SAMEORIGIN"));
        QCOMPARE(echo.calls, 0);
    }

    void fileAnswerStreamsFromDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Photo.JPG");
        const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();

        const RawResponse found = http->get("/file?path=" + QUrl::toPercentEncoding(path));
        QCOMPARE(found.status, 200);
        QCOMPARE(found.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(found.header("Content-Length").toLongLong(), content.size());
        QVERIFY(found.body == content);

        // A client that leaves in the middle of a file the socket could not
        // hold at once: the write fails, and only that connection ends.
        const QByteArray large = randomBytes(32 * 1024 * 1024);
        out.open(QIODevice::WriteOnly);
        out.write(large);
        out.close();
        const QSet<quint64> before = openSockets();
        QSet<quint64> served; // the server's end of that connection
        QVERIFY(http->withSocket([&](int fd) {
            const QByteArray ask = "GET /file?path=" + QUrl::toPercentEncoding(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            RawHttp::sendAll(fd, ask.constData(), ask.size());
            char some[4096];
            QVERIFY(::recv(fd, some, sizeof some, 0) > 0);
            served = openSockets() - before;
            served.remove(socketInode(fd));
            const linger reset{1, 0}; // the close resets the connection at once
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }));
        QCOMPARE(served.size(), 1);
        // The server has seen its write fail and let the connection go.
        QTRY_VERIFY(!openSockets().intersects(served));
        QCOMPARE(http->get("/file?path=" + QUrl::toPercentEncoding(path)).body.size(), large.size());

        const RawResponse missing = http->get("/file?path=" + QUrl::toPercentEncoding(dir.path() + "/gone.jpg"));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.body, QByteArray());
        const RawResponse folder = http->get("/file?path=" + QUrl::toPercentEncoding(dir.path()));
        QCOMPARE(folder.status, 404);
    }

    // A body still being written goes out in chunks as it grows; a client
    // of HTTP/1.0 gets it until the connection ends; a writer that gives up
    // cuts the connection before the last chunk, so the client knows.
    void streamedAnswerGoesOutAsItIsWritten()
    {
        growing.content = randomBytes(3 * 1024 * 1024 + 5);
        const QByteArray ask = "GET /growing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Kept alive: the next request on the connection is answered after it.
        const QList<RawResponse> two = http->exchange(ask + ask, 2);
        QCOMPARE(two.size(), 2);
        for (const RawResponse &answer : two) {
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.header("Transfer-Encoding"), QByteArray("chunked"));
            QCOMPARE(answer.header("Content-Length"), QByteArray());
            QCOMPARE(answer.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
            QVERIFY(answer.complete);
            QVERIFY(answer.body == growing.content);
        }

        // HTTP/1.0 has no chunked coding, so the end of the connection is what marks the end of
        // the body.
        const RawResponse old = http->exchange("GET /growing HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n").value(0);
        QCOMPARE(old.header("Transfer-Encoding"), QByteArray());
        QVERIFY(old.body == growing.content);

        const RawResponse failing =
            http->exchange("GET /growing?fail HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + ask, 2).value(0);
        // The status line went out long before the writer failed, so it still says 200. Only the
        // missing last chunk tells the client that the body is cut short.
        QCOMPARE(failing.status, 200);
        QVERIFY(!failing.complete);
        QVERIFY(growing.content.startsWith(failing.body));
    }

    void streamedAnswerStopsItsWriterWhenTheClientLeaves()
    {
        growing.content = randomBytes(8 * 1024 * 1024);
        QVERIFY(http->withSocket([](int fd) {
            const QByteArray ask = "GET /growing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            RawHttp::sendAll(fd, ask.constData(), ask.size());
            char some[4096];
            // Once bytes arrive the handler has run, so `last` is the body of this request and not
            // one kept from an earlier test.
            QVERIFY(::recv(fd, some, sizeof some, 0) > 0);
        }));
        QTRY_VERIFY(growing.last && growing.last->abandoned);
    }

    // A handler that waits long (pairing waits for the user) hears when its
    // client has gone: the connection closed while it worked. A client that
    // stays, or has sent its next request already, is never said to be gone.
    void aWaitingHandlerHearsItsClientLeave()
    {
        const QByteArray ask = "POST /held HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        const int leaving = connectTo(transport->port());
        QVERIFY(RawHttp::sendAll(leaving, ask.constData(), ask.size()));
        QTRY_COMPARE(held->clients.size(), 1);
        QVERIFY(held->clients[0] && !held->clients[0]->isGone());
        ::close(leaving);
        QTRY_VERIFY(held->clients[0]->isGone());

        const int staying = connectTo(transport->port());
        const QByteArray pipelined = ask + "GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        QVERIFY(RawHttp::sendAll(staying, pipelined.constData(), pipelined.size()));
        QTRY_COMPARE(held->clients.size(), 2);
        // The third releases all three.
        const RawResponse third =
            http->exchange("POST /held HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
                .value(0);
        QCOMPARE(third.status, 200);
        char byte;
        QTRY_VERIFY(::recv(staying, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1);
        QVERIFY(!held->clients[1]->isGone());
        QVERIFY(!held->clients[2]->isGone());
        ::close(staying);
    }

    void limitsAndMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Just one byte of the body is sent, so the refusal has to come from the declared length.
        QTest::newRow("JSON body over 1 MiB") << QByteArray("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                                            "application/json\r\nContent-Length: 2000000\r\n\r\n{")
                                              << 413;
        // 17000 bytes in one header exceed the 16384 allowed for all of them.
        QTest::newRow("header over 16 KiB")
            << QByteArray("GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + QByteArray(17000, 'a') + "\r\n\r\n")
            << 431;
        QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << 400;
        QTest::newRow("bad chunk") << QByteArray(
                                          "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                          "Transfer-Encoding: chunked\r\n\r\nzz\r\n")
                                   << 400;
    }
    void limitsAndMalformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // Asks for two answers although one is expected: the read then ends because the server
        // closes the connection.
        const QList<RawResponse> responses = http->exchange(request, 2);
        QCOMPARE(responses.size(), 1); // and the connection is closed after it
        QCOMPARE(responses[0].status, status);
        QCOMPARE(echo.calls, 0);
    }

    void bodiesReachTheHandler_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("failed");
        QTest::newRow("json")
            << QByteArray(
                   "POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n{\"id\":7}")
            << QStringLiteral(R"({"id":7})") << false;
        // The chunk border falls inside the key, after four of the eight bytes, so the pieces must
        // be joined before parsing.
        QTest::newRow("chunked json")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "4\r\n{\"id\r\n4\r\n\":7}\r\n0\r\n\r\n")
            << QStringLiteral(R"({"id":7})") << false;
        QTest::newRow("form") << QByteArray("PUT /echo HTTP/1.1\r\nContent-Type: "
                                            "application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\nuuid=u")
                              << QStringLiteral(R"({"uuid":"u"})") << false;
        // A small body without a type is not an error: the handler runs, with no payload.
        QTest::newRow("no content type") << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 8\r\n\r\n{\"id\":7}")
                                         << QStringLiteral("null") << false;
        // Broken JSON is not refused by the transport. The handler still runs and gets a null
        // payload along with the error text.
        QTest::newRow("broken json")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 3\r\n\r\n{\"i")
            << QStringLiteral("null") << true;
    }
    void bodiesReachTheHandler()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, payload);
        QFETCH(bool, failed);
        const RawResponse response = http->exchange(request).value(0);
        QCOMPARE(response.status, 200);
        const json body = bodyJson(response);
        QCOMPARE(text(body["payload"]), payload);
        QCOMPARE(!text(body["error"]).isEmpty(), failed);
    }

    void pipelinedRequestsAreAnsweredInOrder()
    {
        // The slow request comes first, so an answer that overtook it would show up in the wrong
        // place. The last GET follows the POST body without any separator.
        const QList<RawResponse> responses = http->exchange(
            "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nHEAD /echo?n=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
            "8\r\n\r\n{\"id\":3}"
            "GET /echo?n=4 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
            4);
        QCOMPARE(responses.size(), 4);
        QCOMPARE(text(bodyJson(responses[0])["slow"]), "true");
        QVERIFY(responses[1].header("Content-Length").toInt() > 0);       // HEAD: the length without the body
        QCOMPARE(text(bodyJson(responses[2])["payload"]), R"({"id":3})"); // the body ends where its length says
        QCOMPARE(text(bodyJson(responses[3])["query"]["n"]), "4");
    }

    void expectContinueIsAnswered()
    {
        const QByteArray body = "{\"id\":1}";
        QList<RawResponse> responses;
        http->withSocket([&](int fd) {
            const QByteArray head =
                "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nExpect: 100-continue\r\n"
                "Content-Type: application/json\r\nContent-Length: 8\r\n\r\n";
            RawHttp::sendAll(fd, head.constData(), head.size());
            // Zeroed and filled to at most 63 bytes, so the text is terminated when QByteArray
            // reads it as a C string.
            char interim[64] = {};
            const ssize_t n = ::recv(fd, interim, sizeof interim - 1, 0);
            // The body is sent only after the interim answer. Without it `responses` stays empty
            // and the count below fails.
            if (n > 0 && QByteArray(interim).startsWith("HTTP/1.1 100 Continue")) {
                RawHttp::sendAll(fd, body.constData(), body.size());
                responses = RawHttp::readResponses(fd, 1);
            }
        });
        QCOMPARE(responses.size(), 1);
        QCOMPARE(text(bodyJson(responses[0])["payload"]), QString::fromLatin1(body));
    }

    void largeUploadArrivesByteExact()
    {
        const QByteArray content = randomBytes(40 * 1024 * 1024);
        const QByteArray body = multipartUpload(content);
        const RawResponse response = http->exchange(uploadHeader(body.size()) + body).value(0);
        QCOMPARE(response.status, 200);
        const json result = bodyJson(response);
        const XXH128_hash_t digest = XXH3_128bits(content.constData(), std::size_t(content.size()));
        const std::string expected = ombrix::ContentHash{digest.high64, digest.low64}.hex().toStdString();
        QCOMPARE(result["size"].get<qint64>(), content.size());
        QCOMPARE(result["diskSize"].get<qint64>(), content.size());
        QCOMPARE(result["hash"].get<std::string>(), expected);
        QCOMPARE(result["diskHash"].get<std::string>(), expected);
        QCOMPARE(text(result["assetId"]), "A-42");
        // Nobody committed the file, so it went with the request.
        QTRY_COMPARE(QDir(uploads->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void droppedUploadLeavesNoFile()
    {
        const QByteArray body = multipartUpload(randomBytes(8 * 1024 * 1024));
        http->withSocket([&](int fd) {
            // The header promises the whole body but half of it follows, and then the socket
            // closes.
            const QByteArray sent = uploadHeader(body.size()) + body.left(body.size() / 2);
            RawHttp::sendAll(fd, sent.constData(), sent.size());
        });
        // The part was being written when the connection dropped.
        QTRY_COMPARE(QDir(uploads->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // A handler runs only for a body that arrived completely, so this upload must not have
        // been counted.
        QCOMPARE(upload.calls, 0);
        // And the server still serves.
        QCOMPARE(http->get("/echo").status, 200);
    }

    void timeOutsAndConnectionCap()
    {
        TransportLimits limits;
        // All the timeouts are short, since each kind of silence below is ended by a different
        // one.
        limits.headerTimeout = std::chrono::milliseconds(300);
        limits.untrustedIdleTimeout = limits.trustedIdleTimeout = std::chrono::milliseconds(300);
        limits.bodyRateWindow = std::chrono::milliseconds(300);
        limits.stallTimeout = std::chrono::milliseconds(300);
        limits.maxConnections = 2;
        HttpTransport strict(router, limits);
        QString error;
        QVERIFY(strict.listen(QHostAddress::LocalHost, 0, &error));
        RawHttp client(strict.port());

        // Each case: what the client sends before going silent; the server must hang up.
        const QByteArray body = multipartUpload(randomBytes(1024 * 1024));
        const QList<QByteArray> silences{
            QByteArray(),                                            // nothing at all
            QByteArray("GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n"), // half a header
            uploadHeader(body.size()) + body.left(body.size() / 2),  // half a body
        };
        for (const QByteArray &sent : silences) {
            QElapsedTimer clock;
            clock.start();
            bool hungUp = false;
            client.withSocket([&](int fd) {
                RawHttp::sendAll(fd, sent.constData(), sent.size());
                char byte;
                // A result of 0 is an orderly close by the server; a reset or a failed read gives
                // -1 and does not count.
                hungUp = ::recv(fd, &byte, 1, 0) == 0;
            });
            QVERIFY(hungUp);
            // Far above the 300 ms limits, to leave room for a slow machine, but still bounded.
            QVERIFY(clock.elapsed() < 5000);
        }
        QTRY_COMPARE(QDir(uploads->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(upload.calls, 0);

        // Two connections held open: a third is closed at once, and served again once one ends.
        bool thirdRefused = false;
        client.withSocket([&](int first) {
            // 22 is the exact length of this request: 18 characters and two line breaks of two
            // bytes each.
            RawHttp::sendAll(first, "GET /echo HTTP/1.1\r\n\r\n", 22);
            // The answer proves that this connection was admitted before the next one is opened.
            // The nested calls keep the outer sockets open meanwhile.
            RawHttp::readResponses(first, 1);
            RawHttp(strict.port()).withSocket([&](int second) {
                RawHttp::sendAll(second, "GET /echo HTTP/1.1\r\n\r\n", 22);
                RawHttp::readResponses(second, 1);
                RawHttp(strict.port()).withSocket([&](int third) {
                    char byte;
                    // The refusal may arrive as a close or as a reset, so both results are
                    // accepted.
                    thirdRefused = ::recv(third, &byte, 1, 0) <= 0;
                });
            });
        });
        QVERIFY(thirdRefused);
        // Retried, because the server needs a moment to notice that the earlier connections have
        // ended.
        QTRY_COMPARE(client.get("/echo").status, 200);
    }

    // Each row is refused before its body is read, and nothing of it is kept.
    void bodiesARouteDoesNotRead_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray multipart = multipartUpload("photo");
        QTest::newRow("multipart to a JSON route")
            << "POST /echo HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
                   "\r\nContent-Length: " + QByteArray::number(multipart.size()) + "\r\n\r\n" + multipart
            << 415;
        QTest::newRow("JSON to the upload route")
            << QByteArray("POST /upload HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
            << 415;
        QTest::newRow("unknown type")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi") << 415;
        // 65537 is one byte more than 64 KiB, and the refusal comes with a single body byte sent.
        QTest::newRow("JSON over 64 KiB declared")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 65537\r\n\r\n{")
            << 413;
        // The size is checked for a body without a type too, and the answer is then 413 and not
        // 415.
        QTest::newRow("no type over 64 KiB declared")
            << QByteArray("POST /upload HTTP/1.1\r\nContent-Length: 65537\r\n\r\n{") << 413;
        QByteArray chunked =
            "POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Each chunk is 0x4000 = 16384 bytes. Four of them make exactly 64 KiB and the fifth goes
        // over, so no declared length is needed for the refusal.
        for (int i = 0; i < 5; ++i)
            chunked += "4000\r\n" + QByteArray(0x4000, ' ') + "\r\n";
        QTest::newRow("chunked JSON growing past 64 KiB") << chunked + "0\r\n\r\n" << 413;
        QTest::newRow("a name as Host") << QByteArray("GET /echo HTTP/1.1\r\nHost: photos.example:8999\r\n\r\n") << 403;
        // Browsers add Sec-Fetch-Site themselves, and even "same-origin" is refused: its presence
        // alone marks a request from a page.
        QTest::newRow("from a web page") << QByteArray(
                                                "POST /echo HTTP/1.1\r\nSec-Fetch-Site: same-origin\r\nContent-Type: "
                                                "application/json\r\nContent-Length: 2\r\n\r\n{}")
                                         << 403;
        // Answered with 403 and not 404, so the check for web pages comes before the route lookup.
        QTest::newRow("from a web page, to no route")
            << QByteArray("POST /nowhere HTTP/1.1\r\nOrigin: http://192.168.1.20\r\nContent-Length: 2\r\n\r\n{}")
            << 403;
        QTest::newRow("gzip framing") << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc") << 400;
        // What follows the first request would be a second one to a reader that
        // took the other framing: it must never be answered.
        QTest::newRow("chunked and a length")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n"
                          "GET /echo?smuggled=1 HTTP/1.1\r\n\r\n")
            << 400;
        QTest::newRow("gzip, chunked") << QByteArray(
                                              "POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"
                                              "GET /echo?smuggled=1 HTTP/1.1\r\n\r\n")
                                       << 400;
    }
    void bodiesARouteDoesNotRead()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const QList<RawResponse> responses = http->exchange(request, 2);
        QCOMPARE(responses.size(), 1); // and the connection is closed after it
        QCOMPARE(responses[0].status, status);
        QCOMPARE(responses[0].body, QByteArray());
        // Neither handler may run, whichever of the two routes the row is aimed at.
        QCOMPARE(echo.calls + upload.calls, 0);
        QCOMPARE(QDir(uploads->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(http->get("/echo").status, 200); // still serving
    }

    // A client that writes its whole body before it reads, as the usual
    // phone HTTP stacks do, still reads an answer given before that body.
    void earlyAnswerReachesAClientThatWritesFirst_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        // 20 MiB is more than the socket buffers usually hold, so the client can finish writing
        // only if the server goes on reading after its answer.
        const QByteArray length = "Content-Length: " + QByteArray::number(20 * 1024 * 1024) + "\r\n\r\n";
        QTest::newRow("over the cap") << "POST /echo HTTP/1.1\r\nContent-Type: application/json\r\n" + length << 413;
        QTest::newRow("a kind the route does not read")
            << "POST /echo HTTP/1.1\r\nContent-Type: text/plain\r\n" + length << 415;
        QTest::newRow("from a web page") << "POST /upload HTTP/1.1\r\nOrigin: https://ads.example\r\nContent-Type: "
                                            "multipart/form-data; boundary=" +
                                                kBoundary + "\r\n" + length
                                         << 403;
    }
    void earlyAnswerReachesAClientThatWritesFirst()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        const QByteArray body(20 * 1024 * 1024, 'x');
        bool sentWhole = false;
        QList<RawResponse> answers;
        http->withSocket([&](int fd) {
            // If the server closed with unread bytes waiting, TCP would reset the connection and
            // the client could lose the answer. Hence both the complete send and the answer are
            // checked.
            sentWhole = RawHttp::sendAll(fd, head.constData(), head.size()) &&
                        RawHttp::sendAll(fd, body.constData(), body.size());
            answers = RawHttp::readResponses(fd, 2);
        });
        QVERIFY(sentWhole);
        QCOMPARE(answers.size(), 1); // and then the connection ends
        QCOMPARE(answers[0].status, status);
        QCOMPARE(echo.calls + upload.calls, 0);
        QTRY_COMPARE(QDir(uploads->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // What a refused client still sends is dropped only for so long and so
    // many bytes: neither a flood nor a trickle keeps the connection.
    void lingeringAfterAnEarlyAnswerEnds()
    {
        TransportLimits limits;
        // The two limits are tested one at a time: the flood below passes the byte limit, while
        // the trickle stays far under it and can be ended only by the time limit.
        limits.lingerTimeout = std::chrono::milliseconds(500);
        limits.lingerBytes = 1024 * 1024;
        HttpTransport strict(router, limits);
        QString error;
        QVERIFY(strict.listen(QHostAddress::LocalHost, 0, &error));
        const QByteArray head =
            "POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n";

        bool floodCut = false;
        RawHttp(strict.port()).withSocket([&](int fd) {
            RawHttp::sendAll(fd, head.constData(), head.size());
            const QByteArray piece(1024 * 1024, 'x');
            // Several sends may succeed after the server has stopped reading, since the socket
            // buffers take them. The loop therefore goes up to 256 MiB and stops at the first send
            // that fails.
            for (int i = 0; i < 256 && !floodCut; ++i)
                floodCut = !RawHttp::sendAll(fd, piece.constData(), piece.size());
        });
        QVERIFY(floodCut);

        bool answered = false;
        bool trickleCut = false;
        RawHttp(strict.port()).withSocket([&](int fd) {
            RawHttp::sendAll(fd, head.constData(), head.size());
            answered = RawHttp::readResponses(fd, 2).value(0).status == 413;
            QElapsedTimer clock;
            clock.start();
            while (!trickleCut && clock.elapsed() < 5000) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // signal that would end the test. The first write after the close may still
                // succeed, so it is repeated.
                trickleCut = ::send(fd, "x", 1, MSG_NOSIGNAL) != 1;
                // The trickle under test, not a wait: a byte every 100 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        QVERIFY(answered);
        QVERIFY(trickleCut);
    }

    void aGateTurnsBodiesAwayBeforeAndWhileTheyArrive()
    {
        // Declared before the server that uses it through a pointer, so it is destroyed after that
        // server.
        FakeGate gate;
        gate.limit = 4 * 1024 * 1024;
        Route gated;
        gated.path = QStringLiteral("/gated");
        gated.handler = &upload;
        gated.body = BodyPolicy::upload();
        gated.fileFolder = [folder = uploads->path()] { return folder; };
        // The gate is tied to this one route. The next init() starts with an empty router, so the
        // pointer does not outlast the test there.
        gated.bodyGate = &gate;
        router.add(gated);
        HttpTransport guarded(router);
        QString error;
        QVERIFY(guarded.listen(QHostAddress::LocalHost, 0, &error));
        RawHttp client(guarded.port());
        const QByteArray type = "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n";

        // A declared length over the limit: answered before a byte of the body is sent.
        const QByteArray big = multipartUpload(randomBytes(10 * 1024 * 1024));
        QList<RawResponse> answers;
        client.withSocket([&](int fd) {
            const QByteArray head =
                "POST /gated HTTP/1.1\r\n" + type + "Content-Length: " + QByteArray::number(big.size()) + "\r\n\r\n";
            RawHttp::sendAll(fd, head.constData(), head.size());
            // No body has been sent at this point, so the answer can rest only on the declared
            // length.
            answers = RawHttp::readResponses(fd, 1);
        });
        QCOMPARE(answers.value(0).body, QByteArray(R"({"result":"fail","id":null})"));
        // Asked exactly once, with the length of the whole multipart body and not just that of the
        // file in it.
        QCOMPARE(gate.asked, QList<std::uint64_t>{std::uint64_t(big.size())});

        // A chunked body is stopped once it grows past the limit, and leaves nothing.
        QByteArray chunked = "POST /gated HTTP/1.1\r\n" + type + "Transfer-Encoding: chunked\r\n\r\n";
        for (qsizetype at = 0; at < big.size(); at += 1 << 20) {
            const QByteArray piece = big.mid(at, 1 << 20);
            // Chunk sizes are written in hexadecimal: a full piece of 1048576 bytes is announced
            // as "100000".
            chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        chunked += "0\r\n\r\n";
        answers = client.exchange(chunked);
        QCOMPARE(answers.value(0).body, QByteArray(R"({"result":"fail","id":null})"));
        // mid(1) skips the question from the first request. The list ends at the first recheck,
        // which holds only while kRecheckBytes is above the gate's 4 MiB; a smaller step would add
        // entries that were let through.
        QCOMPARE(gate.asked.mid(1), (QList<std::uint64_t>{0, BodyGate::kRecheckBytes})); // unknown, then as it grew
        QCOMPARE(upload.calls, 0);
        QTRY_COMPARE(QDir(uploads->path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        // Room again: the same body goes through.
        gate.limit = 64 * 1024 * 1024;
        answers = client.exchange(chunked);
        // The reported size is that of the file alone, without the multipart framing around it.
        QCOMPARE(bodyJson(answers.value(0))["size"].get<qint64>(), 10 * 1024 * 1024);
    }

    // Covers both kinds of exception from ThrowingHandler. Each must end in a 500 for its own
    // request and leave the server running.
    void throwingHandlerGets500AndServingGoesOn()
    {
        QCOMPARE(http->get("/throw").status, 500);
        QCOMPARE(http->get("/throw?int=1").status, 500);
        QCOMPARE(http->get("/echo").status, 200);
    }

    void connectionsAreSharedPerAddress()
    {
        TransportLimits limits;
        limits.maxPerUntrustedAddress = 3;
        // The server asks this policy through a pointer, so it is declared first and outlives the
        // server.
        FakeTrust trust;
        HttpTransport shared(router, limits, &trust);
        QString error;
        QVERIFY(shared.listen(QHostAddress::LocalHost, 0, &error));
        RawHttp client(shared.port());

        // A stranger holding its share of idle connections gets no more...
        QList<int> idle;
        for (int i = 0; i < 3; ++i)
            idle << connectTo(shared.port());
        // The fourth connection is dropped without any HTTP answer, hence zero responses and not
        // an error status.
        QCOMPARE(client.exchange("GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n").size(), 0);
        // ...until the address is a paired phone's.
        trust.trusted << QHostAddress(QHostAddress::LocalHost);
        // The three idle connections are still open, so it is the change of standing that lets
        // this one in and not a freed place.
        QCOMPARE(client.get("/echo").status, 200);
        for (int fd : idle)
            ::close(fd);
    }

    void headerMustArriveWithinItsDeadline()
    {
        TransportLimits limits;
        limits.headerTimeout = std::chrono::milliseconds(400);
        HttpTransport strict(router, limits);
        QString error;
        QVERIFY(strict.listen(QHostAddress::LocalHost, 0, &error));
        // A byte every 100 ms never completes the header: the deadline counts
        // from its first byte, not from the last read.
        const QByteArray header = "GET /echo HTTP/1.1\r\nX-Slow: " + QByteArray(40, 'a');
        bool hungUp = false;
        QElapsedTimer clock;
        clock.start();
        RawHttp(strict.port()).withSocket([&](int fd) {
            for (char byte : header) {
                if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
                    hungUp = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        QVERIFY(hungUp);
        // Well short of the 6.8 seconds of sending, so the connection was cut during the header
        // and not at its end.
        QVERIFY(clock.elapsed() < 3000);
    }

    void pairedRequestIsAnsweredWhileAHostileBodyIsHeld()
    {
        // A stranger's body stalls halfway; another peer's request does not wait for it.
        bool answeredFirst = false;
        http->withSocket([&](int hostile) {
            // 60000 bytes stay under the 64 KiB allowed for JSON, so this body is accepted and
            // waited for instead of being refused at once.
            const QByteArray head =
                "POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 60000\r\n\r\n";
            const QByteArray half = head + QByteArray(30000, '[');
            RawHttp::sendAll(hostile, half.constData(), half.size());
            // Runs while the stalled connection is still open. One call means that only the second
            // request has reached the handler.
            answeredFirst = http->get("/echo?from=phone").status == 200 && echo.calls == 1;
        });
        QVERIFY(answeredFirst);
    }

private:
    std::optional<QTemporaryDir> uploads;
    Router router;
    EchoHandler echo;
    UploadHandler upload;
    FileHandler file;
    std::optional<HeldHandler> held;
    SlowHandler slow;
    ThrowingHandler throwing;
    GrowingHandler growing;
    // Declared after the router and the handlers and so destroyed before them, because the routes
    // hold plain pointers to the handlers.
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<RawHttp> http;
};

// The QCoreApplication made here brings the event loop that the timers and the waiting checks
// depend on.
QTEST_GUILESS_MAIN(TestTransport)
#include "test_transport.moc"
