#include "core/http/uploaded_file.h"

#include "core/log/xlog.h"
#include "core/platform/disk_commit.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace ombrix::http {

namespace {

// Read by the start-up clean-up on a worker, written by the transport's I/O
// thread and by whichever thread drops a request.
std::mutex namesMutex;
QSet<QString> &reservedNames()
{
    static QSet<QString> names;
    return names;
}

} // namespace

bool TempFile::reserveName(const QString &fileName)
{
    const std::lock_guard lock(namesMutex);
    if (reservedNames().contains(fileName))
        return false;
    reservedNames().insert(fileName);
    return true;
}

void TempFile::releaseName(const QString &fileName)
{
    const std::lock_guard lock(namesMutex);
    reservedNames().remove(fileName);
}

bool TempFile::isThisRunsName(const QString &fileName)
{
    const std::lock_guard lock(namesMutex);
    return reservedNames().contains(fileName);
}

TempFile::TempFile(QString path)
    : path_(std::move(path))
    , reservedName_(QFileInfo(path_).fileName())
{
}

TempFile::~TempFile()
{
    QString error;
    if (!committed_ && !path_.isEmpty() && !DiskCommit::steps().remove(path_, &error))
        XLog::d(QStringLiteral("could not remove temporary file ") + path_ + QStringLiteral(": ") + error,
                QStringLiteral("TempFile"));
    // A file that could not be removed is an earlier run's for the next start.
    releaseName(reservedName_);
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
    releaseName(reservedName_);
    return true;
}

TempFile::FreeNameCommit TempFile::commitToFreeName(const QString &finalPath, QString *error)
{
    switch (DiskCommit::steps().renameNoReplace(path_, finalPath, error)) {
    case DiskCommit::RenameOutcome::Renamed:
        path_ = finalPath;
        committed_ = true;
        releaseName(reservedName_);
        return FreeNameCommit::Committed;
    case DiskCommit::RenameOutcome::TargetExists:
        return FreeNameCommit::NameTaken;
    case DiskCommit::RenameOutcome::Failed:
        break;
    }
    return FreeNameCommit::Failed;
}

} // namespace ombrix::http
