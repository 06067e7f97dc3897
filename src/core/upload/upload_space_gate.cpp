#include "core/upload/upload_space_gate.h"

#include "core/log/xlog.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>

#include <sys/statvfs.h>

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("UploadApi");

http::HttpResponse failAnswer()
{
    return http::HttpResponse::json({{"result", "fail"}, {"id", nullptr}});
}

} // namespace

struct UploadSpaceGate::State {
    FolderSource folder;
    // The folder source names where uploads are written (not only the
    // volume to watch): the ticket then carries it to the body's writer.
    bool namesUploadFolder = false;
    QPointer<QObject> context;
    FullListener onFull;
    MissingListener onMissing;
    FreeSpace freeSpace;
    std::atomic<bool> full{false};
    std::atomic<bool> missing{false};

    // One per upload in flight.
    struct Hold {
        std::uint64_t reserved = 0;
        std::uint64_t written = 0;
        std::optional<std::uint64_t> declared; // absent: chunked
        QHostAddress phone;
    };
    mutable std::mutex mutex;
    std::list<Hold> holds;

    // What the uploads in flight, but `except`, still mean to write; only
    // those from `phone` when one is given. Under the mutex.
    std::uint64_t stillNeeded(const Hold *except, const QHostAddress *phone = nullptr) const
    {
        std::uint64_t needed = 0;
        for (const Hold &hold : holds) {
            if (&hold != except && hold.reserved > hold.written && (!phone || hold.phone == *phone))
                needed += hold.reserved - hold.written;
        }
        return needed;
    }

    // Whether `own` more bytes fit beside what the other uploads still need
    // and the reserve. Under the mutex.
    bool fits(std::optional<std::uint64_t> free, std::uint64_t own, const Hold *self)
    {
        if (!free)
            return true;
        const std::uint64_t others = stillNeeded(self);
        if (*free >= kReserveBytes && *free - kReserveBytes >= others && *free - kReserveBytes - others >= own) {
            if (full.exchange(false))
                tell(onFull, false);
            return true;
        }
        XLog::d(QStringLiteral("upload refused: %1 MiB free in the backup folder, %2 MiB needed with the reserve "
                               "(%3 MiB of it by other uploads in flight)")
                    .arg(*free >> 20)
                    .arg((own + others + kReserveBytes) >> 20)
                    .arg(others >> 20),
                kTag);
        if (!full.exchange(true))
            tell(onFull, true);
        return false;
    }

    // Whether `length` fits the volume with the reserve, were it alone. Under the mutex.
    bool fitsAlone(std::optional<std::uint64_t> free, std::uint64_t length)
    {
        if (!free || (*free >= kReserveBytes && *free - kReserveBytes >= length))
            return true;
        XLog::d(QStringLiteral("upload refused: %1 MiB free in the backup folder, %2 MiB declared beside the reserve")
                    .arg(*free >> 20)
                    .arg(length >> 20),
                kTag);
        if (!full.exchange(true))
            tell(onFull, true);
        return false;
    }

    // What an upload that has `bodyBytes` holds: them and the next step,
    // never past its declared length.
    static std::uint64_t stepFrom(std::uint64_t bodyBytes, std::optional<std::uint64_t> declared)
    {
        const std::uint64_t next = bodyBytes + kRecheckBytes;
        return declared ? std::min(next, std::max(*declared, bodyBytes)) : next;
    }

    void tell(const std::function<void(bool)> &listener, bool state)
    {
        if (!listener || !context)
            return;
        QMetaObject::invokeMethod(
            context, [listener, state] { listener(state); }, Qt::QueuedConnection);
    }
};

class UploadSpaceGate::Ticket final : public http::BodyTicket {
public:
    Ticket(std::shared_ptr<State> state, std::list<State::Hold>::iterator hold, QString folder)
        : state_(std::move(state))
        , hold_(hold)
        , folder_(std::move(folder))
    {
    }

    ~Ticket() override
    {
        const std::lock_guard lock(state_->mutex);
        state_->holds.erase(hold_);
    }

    std::optional<http::HttpResponse> grown(std::uint64_t bodyBytes) override
    {
        // Asked before the lock: the volume may be slow to answer.
        const std::optional<std::uint64_t> free = state_->freeSpace(folder_);
        const std::lock_guard lock(state_->mutex);
        const std::uint64_t reserved = State::stepFrom(bodyBytes, hold_->declared);
        if (!state_->fits(free, reserved - std::min(reserved, hold_->written), &*hold_))
            return failAnswer();
        hold_->reserved = reserved;
        return std::nullopt;
    }

    void taken(std::uint64_t bodyBytes) override
    {
        const std::lock_guard lock(state_->mutex);
        hold_->written = bodyBytes;
    }

    QString fileFolder() const override { return state_->namesUploadFolder ? folder_ : QString(); }

private:
    std::shared_ptr<State> state_;
    std::list<State::Hold>::iterator hold_;
    QString folder_; // where the body streams, which the folder source may no longer name
};

UploadSpaceGate::UploadSpaceGate(QString folder, QObject *context, FullListener onFull, FreeSpace freeSpace)
    : UploadSpaceGate([folder] { return std::optional(folder); }, context, std::move(onFull), {}, std::move(freeSpace))
{
    state_->namesUploadFolder = false;
}

UploadSpaceGate::UploadSpaceGate(FolderSource folder, QObject *context, FullListener onFull, MissingListener onMissing,
                                 FreeSpace freeSpace)
    : state_(std::make_shared<State>())
{
    state_->folder = std::move(folder);
    state_->namesUploadFolder = true;
    state_->context = context;
    state_->onFull = std::move(onFull);
    state_->onMissing = std::move(onMissing);
    state_->freeSpace = std::move(freeSpace);
}

UploadSpaceGate::~UploadSpaceGate() = default;

http::BodyGate::Decision UploadSpaceGate::admit(std::optional<std::uint64_t> declaredLength)
{
    return admitFrom(QHostAddress(), declaredLength);
}

http::BodyGate::Decision UploadSpaceGate::admitFrom(const QHostAddress &phone,
                                                    std::optional<std::uint64_t> declaredLength)
{
    const std::optional<QString> folder = state_->folder();
    if (!folder) {
        // Never written somewhere else instead: the phone keeps its copy and
        // tries again once the folder is back.
        if (!state_->missing.exchange(true)) {
            XLog::d(QStringLiteral("upload refused: the backup folder is not available"), kTag);
            state_->tell(state_->onMissing, true);
        }
        return {failAnswer(), nullptr};
    }
    if (state_->missing.exchange(false))
        state_->tell(state_->onMissing, false);

    const std::optional<std::uint64_t> free = state_->freeSpace(*folder);
    const std::uint64_t needed = State::stepFrom(0, declaredLength);
    std::list<State::Hold>::iterator hold;
    {
        const std::lock_guard lock(state_->mutex);
        // A length that could not fit even alone is known now, before the
        // phone sends it all.
        if (declaredLength && !state_->fitsAlone(free, *declaredLength))
            return {failAnswer(), nullptr};
        // Each upload holds at most one step ahead of what it has written, so
        // admitting within the cap keeps every later step within it too.
        const std::uint64_t phoneHolds = state_->stillNeeded(nullptr, &phone);
        if (phoneHolds + needed > kPhoneAheadBytes) {
            XLog::d(QStringLiteral("upload refused: the uploads in flight from this phone already hold %1 MiB ahead")
                        .arg(phoneHolds >> 20),
                    kTag);
            return {failAnswer(), nullptr};
        }
        if (!state_->fits(free, needed, nullptr))
            return {failAnswer(), nullptr};
        hold = state_->holds.insert(state_->holds.end(), State::Hold{needed, 0, declaredLength, phone});
    }
    return {std::nullopt, std::make_shared<Ticket>(state_, hold, *folder)};
}

std::uint64_t UploadSpaceGate::reservedBytes() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->stillNeeded(nullptr);
}

std::uint64_t UploadSpaceGate::reservedBytes(const QHostAddress &phone) const
{
    const std::lock_guard lock(state_->mutex);
    return state_->stillNeeded(nullptr, &phone);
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
