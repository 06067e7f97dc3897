#pragma once

#include "core/identity/network_interface_entry.h"

#include <QList>
#include <QStringList>

namespace ombrix {

// The usable IPv4 addresses of these interfaces, dotted decimal: no IPv6, no
// loopback (127/8), no link-local (169.254/16). Entries that repeat an
// interface name are folded into its first place, so the order is the order
// in which the system first named each interface.
QStringList usableIpv4Addresses(const QList<NetworkInterfaceEntry> &interfaces);

} // namespace ombrix
