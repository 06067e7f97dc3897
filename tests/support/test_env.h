#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace ombrix::test {

// True when this process runs inside scripts/lan-sandbox's private network
// namespace (lan0 = 198.51.100.2). Tests that announce or bind a LAN address
// call OMBRIX_REQUIRE_LAN_SANDBOX() first, so they never run on a shared network.
bool inLanSandbox();

inline constexpr const char *kSandboxAddress = "198.51.100.2";

// The project's source folder (fixtures, scripts).
QString sourceDir();

// The IPv4 addresses on which a TCP socket of this network namespace listens
// at `port`, from the kernel's own table (Linux).
QList<QHostAddress> listeningOn(quint16 port);

} // namespace ombrix::test

#define OMBRIX_REQUIRE_LAN_SANDBOX()                                                               \
    do {                                                                                           \
        if (!ombrix::test::inLanSandbox())                                                         \
            QSKIP("needs scripts/lan-sandbox (a private network namespace); not run on the host network"); \
    } while (false)
