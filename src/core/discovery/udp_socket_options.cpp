/*
 * Sets integer options on a raw socket descriptor through setsockopt. Both public functions go
 * through one helper, which hides how Winsock and POSIX differ in descriptor and value types and
 * reduces the result to success or failure.
 */
#include "core/discovery/udp_socket_options.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace ombrix {
namespace {

bool setIntOption(qintptr descriptor, int level, int name, int value)
{
#ifdef Q_OS_WIN
    // Winsock takes the value through a char pointer.
    const DWORD native = static_cast<DWORD>(value);
    return ::setsockopt(static_cast<SOCKET>(descriptor), level, name,
                        reinterpret_cast<const char *>(&native), sizeof native)
        == 0;
#else
    return ::setsockopt(static_cast<int>(descriptor), level, name, &value, sizeof value) == 0;
#endif
}

} // namespace

bool setUnicastTtl(qintptr descriptor, int ttl)
{
    return setIntOption(descriptor, IPPROTO_IP, IP_TTL, ttl);
}

bool enableBroadcast(qintptr descriptor)
{
    return setIntOption(descriptor, SOL_SOCKET, SO_BROADCAST, 1);
}

} // namespace ombrix
