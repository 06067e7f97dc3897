#pragma once

#include "core/http/body_gate.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace ombrix {

// Turns an upload away before its body is read when storing it would leave
// the backup folder's volume with less than kReserveBytes free, so a full
// disk is found at once, not by a failed write halfway through a video, and
// the system keeps room to work. The phone is told {"result":"fail","id":null}.
// Asked on the transport's I/O thread; tells the main thread when the folder
// becomes full or has room again. A backup folder that is not there at all
// (an unplugged drive) turns every upload away too, and is told apart.
class UploadSpaceGate : public http::BodyGate {
public:
    static constexpr std::uint64_t kReserveBytes = 256ull * 1024 * 1024;

    // Free bytes on the volume holding `folder`; absent when it cannot be told
    // (then nothing is turned away: the write itself would fail).
    using FreeSpace = std::function<std::optional<std::uint64_t>(const QString &folder)>;
    // Called on `context`'s thread with true when an upload was turned away
    // for space, and false when the next one fits again.
    using FullListener = std::function<void(bool full)>;

    // Where the next upload would be written; absent when there is no such
    // folder now. Asked on the I/O thread.
    using FolderSource = std::function<std::optional<QString>()>;
    // Called on `context`'s thread with true when an upload was turned away
    // because the folder is not there, and false once one finds it again.
    using MissingListener = std::function<void(bool missing)>;

    UploadSpaceGate(QString folder, QObject *context, FullListener onFull, FreeSpace freeSpace = systemFreeSpace);
    UploadSpaceGate(FolderSource folder, QObject *context, FullListener onFull, MissingListener onMissing,
                    FreeSpace freeSpace = systemFreeSpace);

    std::optional<http::HttpResponse> refusal(std::uint64_t bodyBytes) override;

    static std::optional<std::uint64_t> systemFreeSpace(const QString &folder);

private:
    void tell(const FullListener &listener, bool state);

    FolderSource folder_;
    QPointer<QObject> context_;
    FullListener onFull_;
    MissingListener onMissing_;
    FreeSpace freeSpace_;
    std::atomic<bool> full_{false};
    std::atomic<bool> missing_{false};
};

} // namespace ombrix
