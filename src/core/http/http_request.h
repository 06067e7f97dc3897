#pragma once

#include "core/http/field_map.h"
#include "core/http/request_payload.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ombrix::http {

class BodyTicket;
class ClientWatch;

// One complete request as a handler sees it: the transport has already read
// and parsed the whole body.
struct HttpRequest {
    QByteArray method; // as sent ("GET", "post", ...)
    QString path;      // the target's path, without the query string
    FieldMap query;    // decoded query parameters; a repeated key keeps its last value
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QHostAddress peer; // the address the connection came from

    // Absent when the request had no Content-Type, an unknown one, or a body
    // that could not be read; `payloadError` then says why (empty for "none sent").
    std::optional<RequestPayload> payload;
    QString payloadError;
    // What the route's gate set aside for the body (an upload's room on
    // disk); given back when the request goes, once its handler is done.
    std::shared_ptr<BodyTicket> bodyTicket;
    // Set on routes that watch their client (`Route::watchesClient`): says
    // when the client leaves before its answer. Null elsewhere, and in
    // requests made by hand: such a client never leaves.
    std::shared_ptr<ClientWatch> client;

    // Case-insensitive header lookup.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // A named parameter; no route declares path parameters, so the query string.
    std::optional<QString> parameter(const QString &name) const { return query.value(name); }
};

} // namespace ombrix::http
