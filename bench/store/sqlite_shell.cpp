/*
 * Times the sqlite3 command-line shell on a script, its start and exit included, and quotes text
 * for use in such scripts.
 */
#include "sqlite_shell.h"

#include <QElapsedTimer>
#include <QProcess>

#include <stdexcept>

namespace ombrix::bench {

double runSqliteShell(const QString &file, const QByteArray &script)
{
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file});
    if (!shell.waitForStarted())
        throw std::runtime_error("cannot start the sqlite3 shell");
    shell.write(script);
    // The end of input is what makes the shell exit; without it the unlimited wait below would
    // never return.
    shell.closeWriteChannel();
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed: " + shell.readAllStandardError().toStdString());
    return double(timer.nsecsElapsed()) / 1e6;
}

QByteArray sqlLiteral(const QString &text)
{
    QByteArray quoted = text.toUtf8();
    quoted.replace('\'', "''");
    return '\'' + quoted + '\'';
}

} // namespace ombrix::bench
