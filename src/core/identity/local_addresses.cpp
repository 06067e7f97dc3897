/*
 * Turns a list of network interfaces into a flat list of IPv4 strings, grouping entries by
 * interface name and then filtering each address by kind and by its text.
 */
#include "core/identity/local_addresses.h"

#include <QRegularExpression>

namespace ombrix {
namespace {

bool isDottedQuad(const QString &text)
{
    // Each of the four rounds needs the start of the text or a dot, then 200-255 or 0-199. "256"
    // fails: after "25" the "6" has no dot before it.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:^|\\.)(?:2(?:5[0-5]|[0-4]\\d)|1?\\d?\\d)){4}$"));
    const auto match = pattern.match(text);
    // PCRE's "$" also matches before a final newline; the whole text must match.
    return match.hasMatch() && match.capturedLength() == text.size();
}

bool isUsable(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()
        && !address.isLinkLocal();
}

} // namespace

QStringList usableIpv4Addresses(const QList<NetworkInterfaceEntry> &interfaces)
{
    QStringList names;
    QList<QList<QHostAddress>> addressesByInterface;
    for (const auto &entry : interfaces) {
        // Entries that share a name join the group made at its first appearance: eth0 [A], wlan0
        // [B], eth0 [C] comes out as A, C, B.
        auto index = names.indexOf(entry.name);
        if (index < 0) {
            names << entry.name;
            addressesByInterface.append(QList<QHostAddress>());
            index = names.size() - 1;
        }
        addressesByInterface[index] << entry.addresses;
    }

    QStringList kept;
    for (const auto &addresses : addressesByInterface) {
        for (const auto &address : addresses) {
            if (!isUsable(address))
                continue;
            const auto text = address.toString();
            if (isDottedQuad(text))
                kept << text;
        }
    }
    return kept;
}

} // namespace ombrix
