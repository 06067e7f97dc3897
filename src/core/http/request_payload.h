#pragma once

#include "core/http/field_map.h"
#include "core/http/uploaded_file.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <map>
#include <optional>

namespace ombrix::http {

// A parsed request body: a form, a JSON object, or a multipart form.
//
// `values` holds what a handler looks up by key, as JSON so that a JSON body
// keeps its value types (a number stays a number): the form's pairs as
// strings, the JSON object itself, or the multipart text parts that carried no
// Content-Type. Multipart parts that carried a Content-Type are in `files`.
struct RequestPayload {
    enum class Kind { Form, Json, Multipart };

    Kind kind = Kind::Json;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    std::map<QString, UploadedFile> files;

    // The value under `key`, or null when the payload has no such key.
    const nlohmann::ordered_json &value(const char *key) const;
    // The text under `key`; absent when missing or not a string.
    std::optional<QString> text(const char *key) const;
    const UploadedFile *file(const QString &name) const;

    // The payload as one line of text for the log.
    QString toLogString() const;
};

} // namespace ombrix::http
