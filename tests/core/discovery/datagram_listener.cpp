/*
 * Binds a UDP socket to a multicast group and turns each datagram that reaches it into a record
 * with addresses, hop limit and kernel receive time. start() must succeed first; drain() then runs
 * from the event loop and appends to datagrams in arrival order.
 */
#include "datagram_listener.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/time.h>

namespace ombrix::test {

bool DatagramListener::start(quint16 port, const QHostAddress &group, const QString &interfaceName)
{
    if (!socket_.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::ShareAddress))
        return false;
    if (!socket_.joinMulticastGroup(group, QNetworkInterface::interfaceFromName(interfaceName)))
        return false;
    // The first SIOCGSTAMP turns receive timestamps on for this socket; it has
    // nothing to report yet.
    timeval unused{};
    ::ioctl(static_cast<int>(socket_.socketDescriptor()), SIOCGSTAMP, &unused);
    connect(&socket_, &QUdpSocket::readyRead, this, &DatagramListener::drain);
    return true;
}

void DatagramListener::drain()
{
    while (socket_.hasPendingDatagrams()) {
        const auto datagram = socket_.receiveDatagram();
        ReceivedDatagram received;
        received.data = datagram.data();
        received.destination = datagram.destinationAddress();
        received.sender = datagram.senderAddress();
        received.senderPort = static_cast<quint16>(datagram.senderPort());
        received.hopLimit = datagram.hopLimit();
        timeval stamp{};
        // SIOCGSTAMP reports the last packet handed to this socket, so it must follow its own
        // receiveDatagram() before the next read. On failure receivedUs stays 0; 5 s and 250000 us
        // give 5250000.
        if (::ioctl(static_cast<int>(socket_.socketDescriptor()), SIOCGSTAMP, &stamp) == 0)
            received.receivedUs = qint64(stamp.tv_sec) * 1000000 + stamp.tv_usec;
        datagrams << received;
    }
}

} // namespace ombrix::test
