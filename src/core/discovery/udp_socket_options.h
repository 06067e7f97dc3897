#pragma once

#include <QtGlobal>

namespace ombrix {

// Socket options Qt does not offer, set on a bound socket's descriptor.
// Each returns false when the system refuses.

// Time-to-live of unicast and broadcast datagrams (Qt only sets the
// multicast one).
bool setUnicastTtl(qintptr descriptor, int ttl);
// Permission to send to broadcast addresses (SO_BROADCAST).
bool enableBroadcast(qintptr descriptor);

} // namespace ombrix
