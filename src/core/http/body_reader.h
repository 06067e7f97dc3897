#pragma once

#include "core/http/request_payload.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace ombrix::http {

// What a request body is, by its Content-Type.
enum class BodyKind : unsigned {
    None = 0,      // no Content-Type: the body, if any, is dropped and there is no payload
    Json = 1,      // contains "application/json"
    Form = 2,      // contains "application/x-www-form-urlencoded"
    Multipart = 4, // contains "multipart/form-data"
    Other = 8,     // a Content-Type that is none of the three
};

// Tested in this order, for containment, in any letter case.
BodyKind bodyKindOf(const std::optional<QByteArray> &contentType);

// Turns a request body into a payload while it streams in. The transport
// picks one reader per request from its Content-Type, feeds it the body's
// bytes as they arrive, and tells it when the body is complete.
class BodyReader {
public:
    enum class Status { Ok, TooLarge };

    // `contentType` is absent when the request has none; `fileFolder` is where
    // a multipart body's file part is written (none is kept when empty).
    static std::unique_ptr<BodyReader> create(const std::optional<QByteArray> &contentType, const QString &fileFolder);

    virtual ~BodyReader() = default;

    // TooLarge: the body broke a memory limit; the request is refused and the
    // connection closed. A body that is malformed is not refused here: it
    // yields no payload, and reading goes on to the body's end.
    virtual Status consume(const char *data, std::size_t size) = 0;

    // The whole body has arrived: returns the payload, or absent with error() set.
    virtual std::optional<RequestPayload> finish() = 0;

    const QString &error() const { return error_; }

    // Called from consume() when the upload's file part begins, with its
    // filename parameter, so progress can be shown under the file's name.
    using FilePartListener = std::function<void(const std::optional<QString> &fileName)>;
    void setFilePartListener(FilePartListener listener) { filePartListener_ = std::move(listener); }

protected:
    QString error_;
    FilePartListener filePartListener_;
};

} // namespace ombrix::http
