#include "http/uploaded_file.h"

#include "log/xlog.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ombrix::http {

TempFile::TempFile(QString path)
    : path_(std::move(path))
{
}

TempFile::~TempFile()
{
    if (!committed_ && !path_.isEmpty() && QFile::exists(path_) && !QFile::remove(path_))
        XLog::d(QStringLiteral("could not remove temporary file ") + path_, QStringLiteral("TempFile"));
}

bool TempFile::commitTo(const QString &finalPath, QString *error)
{
    // rename(2) replaces an existing file atomically: a reader sees the old
    // content or the new one, never a half-written file.
    if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    path_ = finalPath;
    committed_ = true;
    return true;
}

} // namespace ombrix::http
