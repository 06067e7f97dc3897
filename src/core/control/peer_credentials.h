#pragma once

#include <QtGlobal>

#include <optional>

namespace ombrix {

// Who is at the other end of a connected local socket: its user id, from
// the kernel (SO_PEERCRED), where the system tells it; absent where it does
// not or the question failed.
std::optional<quint32> peerUid(qintptr socketDescriptor);

// The user id of this process (0 where the system has none).
quint32 ownUid();

// Only the user who runs the program may talk to it: the socket's folder is
// private to that user already, and this holds even where it is not (the
// temporary folder, a runtime folder made readable by mistake). A peer whose
// user cannot be told is refused.
bool admitsPeer(std::optional<quint32> peer, quint32 self);

} // namespace ombrix
