#pragma once

#include <QByteArray>
#include <QString>

namespace ombrix::bench {

// Runs the sqlite3 shell on `file` with `script` on its standard input,
// writing its output to /dev/null, and returns the wall time in
// milliseconds. Throws if the shell is missing or fails.
double runSqliteShell(const QString &file, const QByteArray &script);

// Quotes a text as an SQL literal (the benchmark's own generated values).
QByteArray sqlLiteral(const QString &text);

} // namespace ombrix::bench
