// A whole connection: the input is what a client sends on one connection
// before it closes its sending side, after one byte that says whether the
// client is a paired phone (bit 0). It goes through the transport's session,
// the program's route table with its access policy (the real TrustedPeers),
// the router and the body readers (JSON, form, multipart with its file part
// written to a folder) to stub handlers that run the real request parsers of
// each route's handler, exactly as on a socket: the session
// is given one end of a local socket pair (no network at all), the fuzzer
// holds the other, and the I/O context and Qt's posted events are run in
// turn on this one thread until the session has closed. The routes that keep
// files (and the file answers) do their disk calls on the transport's disk
// lanes, whose results come back through the I/O context like a socket's.
//
// Properties: no crash; a client that is not paired never reaches a
// paired-only route's handler, and never has a body read for one (its
// transfer is never watched nor its space asked for), however the path is
// spelt, and its first request, when it asks for such a route, is refused
// from its head alone (not left waiting for its body, nor answered 413, 415
// or 507); the answers parse as HTTP with nothing left over;
// every answer but the last keeps the connection, and no more answers keep it
// than requests were sent whole (one answer per request, plus at most a
// refusal of one that was not complete); each handler call gives exactly one
// answer; every payload a handler sees is within the memory caps of
// http_limits.h, and the heap never grows during a connection beyond its
// buffers and what the input's own bytes can become; every transfer ends at
// most once; no temporary upload file remains once the connection has ended;
// every log line is bounded and clean.
#include "log_check.h"

#include "core/api/http_server.h"
#include "core/api/request_asset_id_list.h"
#include "core/api/request_connect.h"
#include "core/api/request_upload_asset.h"
#include "core/connection/phone_name.h"
#include "core/connection/trusted_peers.h"
#include "core/http/body_gate.h"
#include "core/http/http_limits.h"
#include "core/http/http_session.h"
#include "core/http/qt_handler_thread.h"
#include "core/http/route_handler.h"
#include "core/http/streamed_body.h"
#include "core/http/transfer_observer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "heap_hooks.h"
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ombrix::http;
namespace bhttp = boost::beast::http;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "fuzz_connection: %s\n", why);
    std::abort();
}

int handlerCalls = 0;

// Heap bytes held by this thread's allocations while a connection runs.
thread_local bool tracking = false;
thread_local std::int64_t live = 0;
thread_local std::int64_t peak = 0;

void onMalloc(const volatile void *, size_t size)
{
    if (!tracking)
        return;
    live += std::int64_t(size);
    peak = std::max(peak, live);
}

void onFree(const volatile void *pointer)
{
    if (tracking && pointer)
        live -= std::int64_t(ombrix::fuzzcheck::allocatedSize(pointer));
}

// What one connection may hold at once: the session's read buffer (64 KiB)
// and body chunk (256 KiB, or 1 MiB on a route whose bodies go to disk), with
// room; and what the input's own bytes can become (a JSON or form payload,
// the answers, these checks' copies). Never anything a declared length asks
// for. (What a disk lane allocates, the multipart reader's included, is not
// counted: the hooks count this thread's allocations.)
std::int64_t heapBound(std::size_t inputBytes)
{
    return (std::int64_t(2) << 20) + 64 * std::int64_t(inputBytes);
}

std::size_t jsonValues(const nlohmann::ordered_json &value, int depth, int &deepest)
{
    deepest = std::max(deepest, depth);
    std::size_t count = 1;
    if (value.is_structured()) {
        for (const auto &child : value)
            count += jsonValues(child, depth + 1, deepest);
    }
    return count;
}

// What a body reader may hold in memory for one request (http_limits.h).
void checkCaps(const HttpRequest &request)
{
    std::size_t headerBytes = 0;
    for (const auto &[name, value] : request.headers)
        headerBytes += std::size_t(name.size() + value.size());
    if (headerBytes > TransportLimits{}.maxHeaderBytes)
        fail("header over its cap reached a handler");
    if (std::size_t(request.query.size()) > kMaxFormFields)
        fail("query string over the field cap");
    if (!request.payload)
        return;
    const RequestPayload &payload = *request.payload;
    switch (payload.kind) {
    case RequestPayload::Kind::Json: {
        int deepest = 0;
        // The object itself is one value too.
        if (jsonValues(payload.values, 1, deepest) > kMaxJsonValues || deepest > kMaxJsonDepth + 1)
            fail("JSON payload over its caps");
        if (payload.values.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size() >
            6 * kSmallBodyBytes)
            fail("JSON payload larger than its body could be");
        break;
    }
    case RequestPayload::Kind::Form:
        if (payload.values.size() > kMaxFormFields)
            fail("form payload over the field cap");
        break;
    case RequestPayload::Kind::Multipart: {
        std::size_t parts = payload.files.size();
        std::size_t fieldBytes = 0;
        for (const auto &[key, value] : payload.values.items()) {
            ++parts;
            fieldBytes += key.size() + (value.is_string() ? value.get_ref<const std::string &>().size() : 0);
        }
        if (parts > kMaxMultipartParts + 1 || fieldBytes > kMaxMultipartFieldBytes)
            fail("multipart payload over its caps");
        for (const auto &[name, file] : payload.files) {
            if (file.content && QFileInfo(file.content->path()).size() != file.size)
                fail("an uploaded part's size is not its file's");
        }
        break;
    }
    }
}

// Which parser of the program's handlers a stub runs on what it is given.
enum class Parser { None, Connect, Upload, AssetIdList };

// The paired-only route a stub stands for, when the client is not paired,
// must never be reached.
bool clientPaired = false;

void runParser(Parser parser, const HttpRequest &request)
{
    if (!request.payload)
        return;
    const RequestPayload &payload = *request.payload;
    switch (parser) {
    case Parser::None:
        break;
    case Parser::Connect:
        if (const auto connect = ombrix::ConnectRequest::fromPayload(payload)) {
            const QString shown = connect->shownName();
            if (connect->deviceName && shown != ombrix::shownPhoneName(*connect->deviceName))
                fail("the pairing dialog's name is not shownPhoneName's");
            if (shown.size() > 2 * ombrix::kMaxShownPhoneNameLength)
                fail("a shown phone name longer than its cap");
        }
        break;
    case Parser::Upload:
        if (const UploadedFile *file = payload.file(QStringLiteral("file")); file && file->fields) {
            try {
                (void)ombrix::UploadAssetRequest::fromFields(*file->fields);
            } catch (const std::invalid_argument &) {
            }
        }
        break;
    case Parser::AssetIdList:
        try {
            const auto query = ombrix::AssetIdListRequest::fromJson(payload.values);
            const auto again = ombrix::AssetIdListRequest::fromJson(query.toJson());
            if (again.albumName != query.albumName || again.page != query.page || again.isAll != query.isAll)
                fail("an asset list request does not survive its own JSON");
        } catch (const std::invalid_argument &) {
        }
        break;
    }
}

class Stub final : public RouteHandler {
public:
    explicit Stub(bool pairedOnly, Parser parser = Parser::None, QString answerFile = {})
        : pairedOnly_(pairedOnly)
        , parser_(parser)
        , answerFile_(std::move(answerFile))
    {
    }

    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        ++handlerCalls;
        if (pairedOnly_ && !clientPaired)
            fail("a client that is not paired reached a paired-only route");
        checkCaps(request);
        runParser(parser_, request);
        if (request.payload)
            ombrix::fuzzcheck::checkLogText(request.payload->toLogString(),
                                            ombrix::fuzzcheck::outsideBound(kMaxLoggedChars), "payload log");
        if (!answerFile_.isEmpty())
            co_return HttpResponse::file(answerFile_);
        nlohmann::ordered_json answer = {{"path", request.path.toStdString()},
                                         {"payload", request.payload.has_value()},
                                         {"files", request.payload ? request.payload->files.size() : 0}};
        co_return HttpResponse::json(answer);
    }

private:
    bool pairedOnly_;
    Parser parser_;
    QString answerFile_;
};

// A body of 3,000 bytes handed out in two pieces, with a wait between them
// that a posted event ends, as a writer on another thread would.
class GrowingBody final : public StreamedBody {
public:
    GrowingBody()
        : fd_(::memfd_create("fuzz-stream", MFD_CLOEXEC))
    {
        const std::string bytes(3000, 'x');
        if (fd_ < 0 || ::write(fd_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            fail("cannot make the streamed body");
    }
    ~GrowingBody() override { ::close(fd_); }
    Next next(std::function<void()> wake) override
    {
        switch (step_++) {
        case 0:
            return {Next::Kind::Send, fd_, 0, 1000};
        case 1:
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(wake), Qt::QueuedConnection);
            return {Next::Kind::Wait};
        case 2:
            return {Next::Kind::Send, fd_, 1000, 2000};
        default:
            return {Next::Kind::End};
        }
    }
    void abandon() override {}

private:
    int fd_;
    int step_ = 0;
};

// The catalogue answers its lists in chunks as they are written.
class StreamStub final : public RouteHandler {
public:
    explicit StreamStub(bool pairedOnly, Parser parser)
        : pairedOnly_(pairedOnly)
        , parser_(parser)
    {
    }
    QCoro::Task<HttpResponse> build(HttpRequest request) override
    {
        ++handlerCalls;
        if (pairedOnly_ && !clientPaired)
            fail("a client that is not paired reached a paired-only route");
        checkCaps(request);
        runParser(parser_, request);
        co_return HttpResponse::streamed(std::make_shared<GrowingBody>(), "application/json; charset=UTF-8");
    }

private:
    bool pairedOnly_;
    Parser parser_;
};

// Declared bodies from 2 KiB up are turned away, as a full disk would.
// Only the open test route has one: asked for the upload route's, it would
// say a body of a paired-only route was about to be read.
class Gate final : public BodyGate {
public:
    Decision admit(std::optional<std::uint64_t> declaredLength) override
    {
        if (declaredLength.value_or(0) < 2048)
            return {};
        return {HttpResponse::withStatus(507), nullptr};
    }
};

int openTransfers = 0;

class Progress final : public TransferProgress {
public:
    Progress() { ++openTransfers; }
    ~Progress() override
    {
        if (!ended_)
            --openTransfers;
    }
    void fileNamed(const std::optional<QString> &fileName) override
    {
        if (fileName)
            ombrix::fuzzcheck::checkLogText(ombrix::XLog::outside(*fileName), ombrix::fuzzcheck::outsideBound(200),
                                            "file name");
    }
    void received(std::uint64_t) override
    {
        if (ended_)
            fail("bytes after the transfer ended");
    }
    void ended(TransferEnd) override
    {
        if (ended_)
            fail("transfer ended twice");
        ended_ = true;
        --openTransfers;
    }

private:
    bool ended_ = false;
};

class Observer final : public TransferObserver {
public:
    std::unique_ptr<TransferProgress> bodyStarted(const QString &, std::optional<std::uint64_t>) override
    {
        // Only the upload route, which is paired-only, is watched.
        if (!clientPaired)
            fail("a body of a paired-only route was read for a client that is not paired");
        return std::make_unique<Progress>();
    }
};

// The connection limiter's clock: still during an input, a minute on at the
// next, so every input starts with the stranger's allowance whole and none
// depends on how fast the one before it ran.
std::chrono::steady_clock::time_point limiterNow{};

struct World {
    QString folder;
    Gate gate;
    Observer observer;
    ombrix::TrustedPeers peers;
    Router router;
    QtHandlerThread handlerThread;
    std::optional<TransportShared> shared;
    boost::asio::io_context ioc{1};
    std::vector<std::unique_ptr<RouteHandler>> extra;

    World()
        : folder((QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                 QStringLiteral("/ombrix-fuzz-connection-") + QString::number(QCoreApplication::applicationPid()))
    {
        QDir().mkpath(folder + QStringLiteral("/uploads"));
        const QString answerFile = folder + QStringLiteral("/answer.txt");
        QFile answer(answerFile);
        if (!answer.open(QIODevice::WriteOnly) || answer.write(QByteArray(1000, 'a')) != 1000)
            fail("cannot write the answer file");
        // The program's own table, its open and paired-only routes as they
        // are, each handler a stub running that handler's parser.
        ombrix::ApiHandlers handlers;
        handlers.ping = std::make_unique<Stub>(false);
        handlers.connect = std::make_unique<Stub>(false, Parser::Connect);
        handlers.upload = std::make_unique<Stub>(true, Parser::Upload);
        handlers.file = std::make_unique<Stub>(true, Parser::None, answerFile);
        handlers.thumbnailFile = std::make_unique<Stub>(true, Parser::None, answerFile);
        handlers.post = std::make_unique<Stub>(false);
        handlers.assetIdList = std::make_unique<StreamStub>(true, Parser::AssetIdList);
        handlers.assetInfo = std::make_unique<Stub>(true);
        handlers.albumsNameCountCoverId = std::make_unique<Stub>(true);
        router = ombrix::HttpServer::buildRouter(handlers, fixedFolder(folder + QStringLiteral("/uploads")), &observer,
                                                 nullptr);
        // Two open routes of the fuzzer's own: a streamed answer to any
        // method and body, and an upload whose space is asked for.
        auto stream = std::make_unique<StreamStub>(false, Parser::None);
        auto gated = std::make_unique<Stub>(false);
        router.add({QStringLiteral("/stream"), MethodRule::Any, stream.get(), BodyPolicy::small()});
        router.add({QStringLiteral("/gated"), MethodRule::Any, gated.get(), BodyPolicy::upload(),
                    fixedFolder(folder + QStringLiteral("/uploads")), false, nullptr, &gate});
        for (auto *slot :
             {&handlers.ping, &handlers.connect, &handlers.upload, &handlers.file, &handlers.thumbnailFile,
              &handlers.post, &handlers.assetIdList, &handlers.assetInfo, &handlers.albumsNameCountCoverId})
            extra.push_back(std::move(*slot));
        extra.push_back(std::move(stream));
        extra.push_back(std::move(gated));
        shared.emplace(TransportShared{router, TransportLimits{}, &handlerThread, &peers,
                                       ConnectionLimiter(TransportLimits{}, [] { return limiterNow; })});
    }
};

// A body that is counted, never kept, so a declared length of terabytes
// costs the checks nothing.
struct CountedBody {
    using value_type = std::uint64_t;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(bhttp::header<isRequest, Fields> &, value_type &bytes)
            : bytes_(bytes)
        {
        }
        void init(const boost::optional<std::uint64_t> &, boost::beast::error_code &ec) { ec = {}; }
        template <class Buffers> std::size_t put(const Buffers &buffers, boost::beast::error_code &ec)
        {
            ec = {};
            const std::size_t size = boost::asio::buffer_size(buffers);
            bytes_ += size;
            return size;
        }
        void finish(boost::beast::error_code &ec) { ec = {}; }

    private:
        value_type &bytes_;
    };
};

struct SentRequests {
    std::size_t whole = 0;      // requests sent complete
    std::vector<bool> headOnly; // per whole request: its answer has no body
};

// The requests among the bytes the server received, parsed as the session does.
SentRequests countRequests(const uint8_t *data, std::size_t size)
{
    SentRequests sent;
    std::size_t at = 0;
    while (at < size) {
        bhttp::request_parser<CountedBody> parser;
        parser.header_limit(std::uint32_t(TransportLimits{}.maxHeaderBytes));
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        parser.eager(true);
        boost::beast::error_code ec;
        // Beast's parser takes what it can of what it is given: the rest
        // follows in further calls, until it needs bytes the input lacks.
        while (at < size && !parser.is_done()) {
            const std::size_t used = parser.put(boost::asio::buffer(data + at, size - at), ec);
            at += used;
            if (used == 0 || (ec && ec != bhttp::error::need_more))
                break;
        }
        if (!parser.is_done())
            break;
        ++sent.whole;
        sent.headOnly.push_back(parser.get().method() == bhttp::verb::head);
    }
    return sent;
}

// The status of the first final answer (0: none).
int checkAnswers(const std::string &received, const SentRequests &sent, int callsBefore)
{
    int firstStatus = 0;
    std::size_t at = 0;
    std::size_t finals = 0;
    std::size_t keptOpen = 0;
    int handled = 0;
    bool closed = false;
    while (at < received.size()) {
        if (closed)
            fail("an answer after one that closed the connection");
        bhttp::response_parser<CountedBody> parser;
        parser.header_limit(64 * 1024);
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        parser.skip(finals < sent.headOnly.size() && sent.headOnly[finals]);
        boost::beast::error_code ec;
        while (at < received.size() && !parser.is_done()) {
            const std::size_t used = parser.put(boost::asio::buffer(received.data() + at, received.size() - at), ec);
            at += used;
            if (used == 0 || (ec && ec != bhttp::error::need_more))
                break;
        }
        // An answer to HTTP/1.0 with neither a length nor chunks runs to the end.
        if (!parser.is_done() && at == received.size() && parser.is_header_done() && parser.need_eof())
            parser.put_eof(ec);
        if (!parser.is_done())
            fail("the answers do not parse as whole HTTP responses");
        const auto &answer = parser.get();
        if (answer.result_int() < 200)
            continue; // 100 Continue, before the body it asked for
        if (finals == 0)
            firstStatus = answer.result_int();
        ++finals;
        if (answer.result_int() == 200)
            ++handled;
        if (answer.keep_alive())
            ++keptOpen;
        else
            closed = true;
    }
    if (keptOpen > sent.whole)
        fail("more answers kept the connection than requests were sent whole");
    if (finals > sent.whole + 1)
        fail("more answers than requests");
    if (handled != handlerCalls - callsBefore)
        fail("handler calls and their answers differ");
    return firstStatus;
}

// Whether the first request's head arrived whole and names a paired-only
// route (as the router reads its path), whatever its body.
bool firstAsksPairedOnly(const uint8_t *data, std::size_t size, const Router &router)
{
    bhttp::request_parser<bhttp::empty_body> parser;
    parser.header_limit(std::uint32_t(TransportLimits{}.maxHeaderBytes));
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(false);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(data, size), ec);
    if ((ec && ec != bhttp::error::need_more) || !parser.is_header_done())
        return false;
    const auto target = parser.get().target();
    const auto path = target.substr(0, target.find('?'));
    const auto method = parser.get().method_string();
    const Route *route = router.match(QByteArrayView(method.data(), qsizetype(method.size())),
                                      QString::fromUtf8(path.data(), qsizetype(path.size())));
    return route && route->pairedOnly;
}

World *world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(ombrix::fuzzcheck::checkLogLine);
    world = new World;
    ombrix::fuzzcheck::installHeapHooks(onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    clientPaired = (data[0] & 1) != 0;
    ++data;
    --size;
    const QHostAddress peer(QHostAddress::LocalHost);
    static const QString phone = QStringLiteral("6f6d6272-6978-4675-7a7a-000000000001");
    limiterNow += std::chrono::minutes(1);
    if (clientPaired)
        world->peers.trust(peer, phone);
    else
        world->peers.forget(phone);
    live = 0;
    peak = 0;
    tracking = true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        fail("no socket pair");
    const int client = ends[1];
    auto &ioc = world->ioc;
    ioc.restart();
    std::weak_ptr<HttpSession> watch;
    {
        // The session uses nothing of TCP beyond reading, writing and shutting down.
        net::ip::tcp::socket server(ioc);
        boost::system::error_code ec;
        server.assign(net::ip::tcp::v4(), ends[0], ec);
        if (ec)
            fail("cannot adopt the socket");
        auto session = std::make_shared<HttpSession>(std::move(server), peer,
                                                     world->shared->limiter.admit(peer, world->peers.hasPriority(peer)),
                                                     *world->shared);
        watch = session;
        session->start();
    }

    const int callsBefore = handlerCalls;
    std::size_t written = 0;
    bool writing = true;
    std::string received;
    bool ended = false;
    char buffer[64 * 1024];
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended || !watch.expired()) {
        bool moved = false;
        if (writing) {
            const ssize_t sent = ::send(client, data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                written += std::size_t(sent);
                moved = true;
            } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                writing = false; // the server has closed: the rest never reaches it
            }
            if (written == size) {
                ::shutdown(client, SHUT_WR);
                writing = false;
            }
        }
        if (!ended) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                received.append(buffer, std::size_t(got));
                moved = true;
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ended = true;
                moved = true;
            }
        }
        const int callsBeforeEvents = handlerCalls;
        // An I/O context that found nothing to do stops, and runs nothing
        // more until restarted: a disk lane's result posted meanwhile would
        // wait for ever.
        if (ioc.stopped())
            ioc.restart();
        moved |= ioc.poll() > 0;
        QCoreApplication::sendPostedEvents();
        moved |= handlerCalls != callsBeforeEvents;
        if (!moved) {
            if (std::chrono::steady_clock::now() > giveUp)
                fail("the connection neither moved nor ended");
            ioc.run_one_for(std::chrono::milliseconds(1));
        }
    }
    ::close(client);
    ioc.poll();
    // Removing a dropped body's file runs on a disk lane, after the session.
    world->shared->disk->waitUntilIdle();
    tracking = false;
    if (peak > heapBound(size))
        fail("one connection held more memory than its caps allow");

    // To see what a single input gets back: OMBRIX_FUZZ_SHOW=1 fuzz_connection FILE
    static const bool show = qEnvironmentVariableIsSet("OMBRIX_FUZZ_SHOW");
    if (show)
        std::fprintf(stderr, "--- %zu of %zu bytes sent, %lld heap bytes at most, answered:\n%s\n---\n", written, size,
                     static_cast<long long>(peak), received.c_str());
    const int firstStatus = checkAnswers(received, countRequests(data, written), callsBefore);
    // A stranger asking for a paired-only route is answered from the head
    // alone: refused, never left waiting for a body, never told how its
    // body would have fared (too large, the wrong kind, no room).
    if (!clientPaired && firstAsksPairedOnly(data, written, world->router) &&
        (firstStatus < 400 || firstStatus == 413 || firstStatus == 415 || firstStatus == 507))
        fail("a stranger's request for a paired-only route was not refused from its head");
    if (world->shared->limiter.open() != 0)
        fail("the connection's slot was not given back");
    if (openTransfers != 0)
        fail("a transfer never ended");
    if (!QDir(world->folder + QStringLiteral("/uploads"))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
             .isEmpty())
        fail("a temporary upload file outlived its connection");
    return 0;
}
