#pragma once

#include <QHostAddress>
#include <QString>

namespace ombrix::http {

// Decides which peers may reach the routes marked `pairedOnly`. Asked on the
// transport's I/O thread, before the request's body is read, so an
// implementation must be safe to call from there while the application
// changes it from its own thread.
class AccessPolicy {
public:
    virtual ~AccessPolicy() = default;
    virtual bool admits(const QHostAddress &peer, const QString &path) const = 0;
    // A paired phone's address: it gets the connections kept for paired
    // phones and a longer keep-alive. Asked when a connection opens and
    // whenever it waits for its next request.
    virtual bool isTrusted(const QHostAddress &peer) const = 0;
    // An address a paired phone spoke from lately, trusted now or not (a
    // phone whose trust lapsed while the desktop restarted or it was away):
    // its connections get the places kept for phones and are never given to
    // a stranger. Asked when a connection opens and when one must make room.
    virtual bool hasPriority(const QHostAddress &peer) const { return isTrusted(peer); }
};

} // namespace ombrix::http
