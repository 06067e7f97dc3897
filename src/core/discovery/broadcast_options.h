#pragma once

#include <QHostAddress>
#include <QString>

#include <chrono>

namespace ombrix {

// Where and how often the desktop announces itself. The defaults are what the
// phones listen for; tests shorten the period or bind somewhere else.
struct BroadcastOptions {
    quint16 port = 8889;
    // The multicast-DNS group address, used with our own port, not 5353.
    QHostAddress multicastAddress = QHostAddress(QStringLiteral("224.0.0.251"));
    QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    std::chrono::milliseconds period{3000};
    // Between a cycle's multicast datagram and its subnet broadcasts.
    std::chrono::milliseconds pause{10};
};

} // namespace ombrix
