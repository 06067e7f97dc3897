#include "http/uploaded_file.h"

#include "log/xlog.h"
#include "platform/disk_commit.h"

#include <QFile>

#ifdef _WIN32
#include <windows.h>
#endif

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
    // The rename replaces an existing file in one step: a reader sees the old
    // content or the new one, never a half-written file.
#ifdef _WIN32
    // Windows' rename refuses an existing target; this call replaces it.
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(path_.utf16()),
                     reinterpret_cast<const wchar_t *>(finalPath.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (error)
            *error = QStringLiteral("error ") + QString::number(GetLastError());
        return false;
    }
#else
    if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    path_ = finalPath;
    committed_ = true;
    return true;
}

TempFile::FreeNameCommit TempFile::commitToFreeName(const QString &finalPath, QString *error)
{
    switch (DiskCommit::renameNoReplace(path_, finalPath, error)) {
    case DiskCommit::RenameOutcome::Renamed:
        path_ = finalPath;
        committed_ = true;
        return FreeNameCommit::Committed;
    case DiskCommit::RenameOutcome::TargetExists:
        return FreeNameCommit::NameTaken;
    case DiskCommit::RenameOutcome::Failed:
        break;
    }
    return FreeNameCommit::Failed;
}

} // namespace ombrix::http
