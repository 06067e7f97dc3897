#pragma once

#include <QByteArray>

namespace ombrix::bench {

// A blocking connection to 127.0.0.1 with Nagle off, as a phone's client
// keeps one; throws when it cannot connect.
int connectTo(quint16 port);
// Sends every byte or throws.
void sendAll(int fd, const QByteArray &bytes);

} // namespace ombrix::bench
