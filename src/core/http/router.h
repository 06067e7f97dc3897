#pragma once

#include "core/http/body_reader.h"
#include "core/http/http_limits.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>

#include <vector>

namespace ombrix::http {

class BodyGate;
class RouteHandler;
class TransferObserver;

enum class MethodRule {
    Any,     // every method, OPTIONS and HEAD included
    GetOnly, // GET in any letter case, nothing else
};

// Which bodies a route reads and how large they may be. Anything else is
// refused before its body is read: 415 for a kind it does not read, 413 over
// the cap. A body without a Content-Type is taken by every route (and dropped:
// the handler gets no payload), within the cap.
struct BodyPolicy {
    unsigned kinds = unsigned(BodyKind::Json) | unsigned(BodyKind::Form); // BodyKind bits
    std::uint64_t maxBytes = kSmallBodyBytes;

    bool accepts(BodyKind kind) const { return kind == BodyKind::None || (kinds & unsigned(kind)) != 0; }
    // The largest body of `kind` this route reads; a body without a
    // Content-Type is never worth more than a small one.
    std::uint64_t capFor(BodyKind kind) const { return kind == BodyKind::None ? kSmallBodyBytes : maxBytes; }

    // Reads no body (the download routes).
    static BodyPolicy none() { return {0, kSmallBodyBytes}; }
    // A small JSON object or form (pairing, heartbeat, catalogue questions).
    static BodyPolicy small() { return {unsigned(BodyKind::Json) | unsigned(BodyKind::Form), kSmallBodyBytes}; }
    // A multipart upload of any size; its file part streams to the route's folder.
    static BodyPolicy upload() { return {unsigned(BodyKind::Multipart), kUnlimitedBody}; }
};

// A Route::fileFolder that never changes.
inline std::function<QString()> fixedFolder(QString folder)
{
    return [folder = std::move(folder)] { return folder; };
}

struct Route {
    QString path;
    MethodRule methods = MethodRule::Any;
    RouteHandler *handler = nullptr;
    BodyPolicy body = BodyPolicy::small();
    // Where the body's file parts are written while they stream in; the
    // folder they are meant for, so a handler can move them into place with a
    // rename. Asked as each body starts (the folder may change between
    // requests), on a disk lane: it may look at the disk. Unset, or an empty
    // answer: the route keeps no file parts.
    std::function<QString()> fileFolder = {};
    // Only peers that the transport's access policy admits reach the handler;
    // any other gets 403 before its body is read.
    bool pairedOnly = false;
    // Told about this route's request bodies while they arrive; null: nobody watches.
    TransferObserver *transferObserver = nullptr;
    // May turn a body away before (and while) it is read, on a disk lane;
    // null: nothing does.
    BodyGate *bodyGate = nullptr;
    // The handler may wait long (pairing waits for the user): while it
    // works, the transport watches the connection and tells the handler
    // through `HttpRequest::client` when the client goes away.
    bool watchesClient = false;
};

// The route table. Built once before the server starts and never changed
// afterwards, so the I/O thread may read it while the main thread runs handlers.
class Router {
public:
    // Throws std::invalid_argument for a route without a handler.
    void add(Route route);

    // The first route, in registration order, whose path matches the whole
    // request path (optionally followed by one "/", letter case significant)
    // and whose method rule admits `method`; null when none does.
    const Route *match(QByteArrayView method, QStringView path) const;

    const std::vector<Route> &routes() const { return routes_; }

private:
    std::vector<Route> routes_;
};

} // namespace ombrix::http
