#include "core/control/peer_credentials.h"

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace ombrix {

std::optional<quint32> peerUid(qintptr socketDescriptor)
{
#ifdef Q_OS_LINUX
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return quint32(credentials.uid);
#else
    Q_UNUSED(socketDescriptor);
    return std::nullopt;
#endif
}

quint32 ownUid()
{
#ifdef Q_OS_UNIX
    return quint32(::getuid());
#else
    return 0;
#endif
}

bool admitsPeer(std::optional<quint32> peer, quint32 self)
{
#ifdef Q_OS_LINUX
    return peer && *peer == self;
#else
    // Elsewhere the pipe's or the folder's own rights keep other users out.
    Q_UNUSED(peer);
    Q_UNUSED(self);
    return true;
#endif
}

} // namespace ombrix
