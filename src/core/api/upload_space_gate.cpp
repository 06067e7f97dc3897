#include "core/api/upload_space_gate.h"

#include "core/log/xlog.h"

#include <QFile>
#include <QMetaObject>

#include <sys/statvfs.h>

namespace ombrix {

// A fixed folder is always named, so the missing state never arises here and its listener stays
// empty.
UploadSpaceGate::UploadSpaceGate(QString folder, QObject *context, FullListener onFull, FreeSpace freeSpace)
    : UploadSpaceGate([folder] { return std::optional(folder); }, context, std::move(onFull), {}, std::move(freeSpace))
{
}

UploadSpaceGate::UploadSpaceGate(FolderSource folder, QObject *context, FullListener onFull, MissingListener onMissing,
                                 FreeSpace freeSpace)
    : folder_(std::move(folder))
    , context_(context)
    , onFull_(std::move(onFull))
    , onMissing_(std::move(onMissing))
    , freeSpace_(std::move(freeSpace))
{
}

std::optional<http::HttpResponse> UploadSpaceGate::refusal(std::uint64_t bodyBytes)
{
    const std::optional<QString> folder = folder_();
    if (!folder) {
        // Never written somewhere else instead: the phone keeps its copy and
        // tries again once the folder is back.
        if (!missing_.exchange(true)) {
            XLog::d(QStringLiteral("upload refused: the backup folder is not available"), QStringLiteral("UploadApi"));
            tell(onMissing_, true);
        }
        return http::HttpResponse::json({{"result", "fail"}, {"id", nullptr}});
    }
    if (missing_.exchange(false))
        tell(onMissing_, false);
    const std::optional<std::uint64_t> free = freeSpace_(*folder);
    if (!free)
        return std::nullopt;
    const bool fits = *free >= kReserveBytes && *free - kReserveBytes >= bodyBytes;
    if (fits) {
        if (full_.exchange(false))
            tell(onFull_, false);
        return std::nullopt;
    }
    XLog::d(QStringLiteral("upload refused: %1 MiB free in the backup folder, %2 MiB needed with the reserve")
                .arg(*free >> 20)
                .arg((bodyBytes + kReserveBytes) >> 20),
            QStringLiteral("UploadApi"));
    if (!full_.exchange(true))
        tell(onFull_, true);
    return http::HttpResponse::json({{"result", "fail"}, {"id", nullptr}});
}

void UploadSpaceGate::tell(const FullListener &listener, bool state)
{
    if (!listener || !context_)
        return;
    QMetaObject::invokeMethod(
        context_, [listener, state] { listener(state); }, Qt::QueuedConnection);
}

std::optional<std::uint64_t> UploadSpaceGate::systemFreeSpace(const QString &folder)
{
    struct statvfs volume {};
    // A failed query gives an absent value, which fits() treats as room enough.
    if (::statvfs(QFile::encodeName(folder).constData(), &volume) != 0)
        return std::nullopt;
    // What an unprivileged writer may use, as the upload is written by us.
    return std::uint64_t(volume.f_bavail) * std::uint64_t(volume.f_frsize);
}

} // namespace ombrix
