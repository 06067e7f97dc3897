#pragma once

#include "core/http/field_map.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ombrix::http {

// One percent-encoded component: "+" is a space, "%XX" a byte, and the bytes
// must form valid UTF-8. Absent for a broken "%" escape or malformed UTF-8.
std::optional<QString> decodeFormComponent(QByteArrayView encoded);

// An application/x-www-form-urlencoded body: ASCII only, pieces split at "&",
// each piece must hold "=" (key before the first, value up to the next one),
// a repeated key keeps its last value, and at most kMaxFormFields keys. Absent, with `error` set, when any of
// that does not hold.
std::optional<FieldMap> parseFormBody(QByteArrayView body, QString *error);

// A query string, read leniently: empty pieces are skipped, a piece without
// "=" is a key with an empty value, a piece that does not decode is dropped,
// and so is every new key past kMaxFormFields.
FieldMap parseQueryString(QByteArrayView query);

} // namespace ombrix::http
