#pragma once

#include "core/http/http_response.h"

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace ombrix::http {

// What a route's gate set aside for one body it let in (room on the disk the
// body is written to). It is given back when the last owner lets go: the
// request, once its handler is done with it, or the body when it is dropped.
class BodyTicket {
public:
    virtual ~BodyTicket() = default;
    // A body has grown to `bodyBytes` (every BodyGate::kRecheckBytes, before
    // those bytes are taken), whether its length was declared or not: an
    // answer ends the request with it, and the rest is turned away.
    virtual std::optional<HttpResponse> grown(std::uint64_t bodyBytes) = 0;
    // `bodyBytes` of the body have been taken (written where the route keeps them).
    virtual void taken(std::uint64_t bodyBytes) = 0;
    // The folder the gate let the body into, where its file parts are
    // written; empty when the gate decided none (the route's own folder
    // holds). Deciding it once keeps the gate and the writer from looking up
    // the folder twice, and from seeing two answers when it changes between.
    virtual QString fileFolder() const { return {}; }
};

// Lets a route turn a body away before it is read, for reasons of its own
// (the disk it is written to is full). Asked wherever the transport takes the
// body (its I/O thread, or a thread of its own for a route whose bodies go to
// disk), so it and its tickets must be safe to call from any thread.
class BodyGate {
public:
    static constexpr std::uint64_t kRecheckBytes = 8 * 1024 * 1024;

    struct Decision {
        // Set: the request ends with this answer, its body unread.
        std::optional<HttpResponse> refusal;
        // Otherwise, what was set aside for the body (may be null); it travels
        // with the request to its handler (`HttpRequest::bodyTicket`).
        std::shared_ptr<BodyTicket> ticket;
    };

    virtual ~BodyGate() = default;
    // Before any byte of the body: `declaredLength` is absent for a chunked body.
    virtual Decision admit(std::optional<std::uint64_t> declaredLength) = 0;
    // The same for a body sent from `peer`, for a gate that tells senders
    // apart; the transport asks this one.
    virtual Decision admitFrom(const QHostAddress &peer, std::optional<std::uint64_t> declaredLength)
    {
        (void)peer;
        return admit(declaredLength);
    }
};

} // namespace ombrix::http
