#include "api/upload_space_gate.h"

#include "log/xlog.h"

#include <QFile>
#include <QMetaObject>

#include <sys/statvfs.h>

namespace ombrix {

UploadSpaceGate::UploadSpaceGate(QString folder, QObject *context, FullListener onFull, FreeSpace freeSpace)
    : folder_(std::move(folder))
    , context_(context)
    , onFull_(std::move(onFull))
    , freeSpace_(std::move(freeSpace))
{
}

std::optional<http::HttpResponse> UploadSpaceGate::refusal(std::uint64_t bodyBytes)
{
    const std::optional<std::uint64_t> free = freeSpace_(folder_);
    if (!free)
        return std::nullopt;
    const bool fits = *free >= kReserveBytes && *free - kReserveBytes >= bodyBytes;
    if (fits) {
        if (full_.exchange(false))
            tell(false);
        return std::nullopt;
    }
    XLog::d(QStringLiteral("upload refused: %1 MiB free in the backup folder, %2 MiB needed with the reserve")
                .arg(*free >> 20)
                .arg((bodyBytes + kReserveBytes) >> 20),
            QStringLiteral("UploadApi"));
    if (!full_.exchange(true))
        tell(true);
    return http::HttpResponse::json({{"result", "fail"}, {"id", nullptr}});
}

void UploadSpaceGate::tell(bool full)
{
    if (!onFull_ || !context_)
        return;
    QMetaObject::invokeMethod(
        context_, [listener = onFull_, full] { listener(full); }, Qt::QueuedConnection);
}

std::optional<std::uint64_t> UploadSpaceGate::systemFreeSpace(const QString &folder)
{
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(folder).constData(), &volume) != 0)
        return std::nullopt;
    // What an unprivileged writer may use, as the upload is written by us.
    return std::uint64_t(volume.f_bavail) * std::uint64_t(volume.f_frsize);
}

} // namespace ombrix
