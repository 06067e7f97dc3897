#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace ombrix::http {

class RouteHandler;
class TransferObserver;

enum class MethodRule {
    Any,     // every method, OPTIONS and HEAD included
    GetOnly, // GET in any letter case, nothing else
};

struct Route {
    QString path;
    MethodRule methods = MethodRule::Any;
    RouteHandler *handler = nullptr;
    // Where the body's file parts are written while they stream in; the
    // folder they are meant for, so a handler can move them into place with a
    // rename. Empty: the system's temporary folder.
    QString fileFolder;
    // Only peers that the transport's access policy admits reach the handler;
    // any other gets 403 before its body is read.
    bool pairedOnly = false;
    // Told about this route's request bodies while they arrive; null: nobody watches.
    TransferObserver *transferObserver = nullptr;
};

// The route table. Built once before the server starts and never changed
// afterwards, so the I/O thread may read it while the main thread runs handlers.
class Router {
public:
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
