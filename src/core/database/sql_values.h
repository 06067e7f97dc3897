#pragma once

// Private to the store: conversions at the SQL edge. Text is UTF-8 in the
// file; an absent value is NULL.

#include "core/database/asset.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstring>
#include <optional>

namespace ombrix::database::sql {

inline void bindText(SQLite::Statement &statement, int index, const std::optional<QString> &value)
{
    if (value)
        statement.bind(index, value->toStdString());
    else
        statement.bind(index);
}

// kAssignOnInsertId doubles as "no time": it is written as NULL.
inline void bindTime(SQLite::Statement &statement, int index, const std::optional<qint64> &value)
{
    if (value && *value != kAssignOnInsertId)
        statement.bind(index, int64_t(*value));
    else
        statement.bind(index);
}

inline QString text(const SQLite::Column &column)
{
    // SQLite wants the text asked for before its size.
    const char *utf8 = column.getText();
    return QString::fromUtf8(utf8, column.getBytes());
}

// QByteArrayView::isValidUtf8, with plain ASCII (most ids and paths) told
// eight bytes at a time: a million-id list checks some 80 MB.
inline bool isValidUtf8(QByteArrayView text)
{
    const char *at = text.data();
    const char *const end = at + text.size();
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if (word & 0x8080808080808080ull)
            return text.isValidUtf8();
    }
    for (; at != end; ++at) {
        if (static_cast<unsigned char>(*at) >= 0x80)
            return text.isValidUtf8();
    }
    return true;
}

// The column's text as UTF-8, valid until the next step (or as long as
// `repaired` when it had to be repaired); empty for NULL. A file written by
// another program may hold bytes that are not UTF-8: they read as QString
// reads them, U+FFFD for each bad sequence, as every other read does.
inline QByteArrayView utf8(const SQLite::Column &column, QByteArray &repaired)
{
    const char *bytes = column.getText();
    const QByteArrayView text(bytes, column.getBytes());
    if (text.isValidUtf8())
        return text;
    repaired = QString::fromUtf8(text).toUtf8();
    return repaired;
}

// How a scan reads texts: as stored where the file holds them in UTF-8
// (SQLite's default, and ours), without the copy sqlite3_column_text makes to
// end each with a NUL; converted where the file was made for UTF-16.
enum class TextRead { AsStored, Converted };

// A text column's bytes as `read` says, unchecked.
inline QByteArrayView textBytes(sqlite3_stmt *row, int column, TextRead read)
{
    const auto *bytes = read == TextRead::AsStored ? static_cast<const char *>(sqlite3_column_blob(row, column))
                                                   : reinterpret_cast<const char *>(sqlite3_column_text(row, column));
    return QByteArrayView(bytes, sqlite3_column_bytes(row, column));
}

// The same straight from a statement's row, for scans that read a million
// rows: a Column costs a reference count and a mutex of its own per call.
inline QByteArrayView utf8(sqlite3_stmt *row, int column, QByteArray &repaired, TextRead read = TextRead::Converted)
{
    const QByteArrayView text = textBytes(row, column, read);
    if (isValidUtf8(text))
        return text;
    repaired = QString::fromUtf8(text).toUtf8();
    return repaired;
}

inline std::optional<QString> optionalText(const SQLite::Column &column)
{
    if (column.isNull())
        return std::nullopt;
    return text(column);
}

// A file written by another program may hold the marker itself: it reads as
// absent all the same.
inline std::optional<qint64> optionalTime(const SQLite::Column &column)
{
    if (column.isNull())
        return std::nullopt;
    const qint64 value = column.getInt64();
    if (value == kAssignOnInsertId)
        return std::nullopt;
    return value;
}

} // namespace ombrix::database::sql
