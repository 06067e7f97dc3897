#pragma once

#include "core/http/body_gate.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ombrix {

// Turns an upload away before its body is read when storing it would leave
// the backup folder's volume with less than kReserveBytes free, so a full
// disk is found at once, not by a failed write halfway through a video, and
// the system keeps room to work. The phone is told {"result":"fail","id":null}.
//
// Uploads in flight hold reservations: what each has received plus the next
// kRecheckBytes (never past a declared length), reserved again each time it
// gets there. A declared length is only a claim: reserving it whole would let
// one upload that trickles keep every other one out for as long as it
// lasts. A reservation counts only the bytes still to be written, since the
// free space already lacks the written ones. An upload is let in (or on) when
//     free space - what the others still need - what it still needs >= kReserveBytes.
// An upload that cannot go on at a step (the disk filled meanwhile) is
// answered "fail" there, and its partial file goes with its body. Its
// reservation ends when its ticket goes: once the upload is committed or
// failed (the request is gone), or when its body is dropped.
//
// One phone (one address) may hold at most kPhoneAheadBytes ahead of what its
// uploads in flight have written: so many uploads at once, each with its step
// reserved, cannot keep another phone out. What they have written is not
// capped, or a phone could never send a video larger than the cap.
//
// A backup folder that is not there at all (an unplugged drive) turns every
// upload away too, and is told apart. Asked on whatever thread takes the
// body; tells the main thread when the folder becomes full or has room
// again, and when it goes missing or comes back.
class UploadSpaceGate : public http::BodyGate {
public:
    static constexpr std::uint64_t kReserveBytes = 256ull * 1024 * 1024;
    // Eight uploads at once, each a whole step ahead.
    static constexpr std::uint64_t kPhoneAheadBytes = 8 * kRecheckBytes;

    // Free bytes on the volume holding `folder`; absent when it cannot be told
    // (then nothing is turned away: the write itself would fail).
    using FreeSpace = std::function<std::optional<std::uint64_t>(const QString &folder)>;
    // Called on `context`'s thread with true when an upload was turned away
    // for space, and false when the next one fits again.
    using FullListener = std::function<void(bool full)>;

    // Where the next upload would be written; absent when there is no such
    // folder now.
    using FolderSource = std::function<std::optional<QString>()>;
    // Called on `context`'s thread with true when an upload was turned away
    // because the folder is not there, and false once one finds it again.
    using MissingListener = std::function<void(bool missing)>;

    // `folder`'s volume is watched; the route decides where bodies go.
    UploadSpaceGate(QString folder, QObject *context, FullListener onFull, FreeSpace freeSpace = systemFreeSpace);
    // `folder` is where uploads are written: the folder it gives when an
    // upload is let in is the one its body goes to (BodyTicket::fileFolder),
    // so the folder is looked up once per upload.
    UploadSpaceGate(FolderSource folder, QObject *context, FullListener onFull, MissingListener onMissing,
                    FreeSpace freeSpace = systemFreeSpace);
    ~UploadSpaceGate() override;

    Decision admit(std::optional<std::uint64_t> declaredLength) override;
    Decision admitFrom(const QHostAddress &phone, std::optional<std::uint64_t> declaredLength) override;

    // Bytes that the uploads in flight still mean to write: of them all, or
    // of those from `phone`.
    std::uint64_t reservedBytes() const;
    std::uint64_t reservedBytes(const QHostAddress &phone) const;

    static std::optional<std::uint64_t> systemFreeSpace(const QString &folder);

private:
    // Shared with the tickets, which may outlive the gate.
    struct State;
    class Ticket;

    std::shared_ptr<State> state_;
};

} // namespace ombrix
