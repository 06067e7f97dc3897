#pragma once

#include <QHostAddress>
#include <QList>
#include <QUdpSocket>

namespace ombrix::test {

// What a phone on the LAN would see: every datagram to the announcement
// port, with where it was sent to and when the kernel received it.
struct ReceivedDatagram {
    QByteArray data;
    QHostAddress destination;
    QHostAddress sender;
    quint16 senderPort = 0;
    int hopLimit = -1;
    qint64 receivedUs = 0; // kernel receive time, so a busy test loop cannot skew gaps
};

class DatagramListener : public QObject {
public:
    // Binds the port and joins the group on the interface; false on failure.
    bool start(quint16 port, const QHostAddress &group, const QString &interfaceName);
    // Reads what is queued now, as the event loop does when it turns.
    void drain();

    QList<ReceivedDatagram> datagrams;

private:
    QUdpSocket socket_;
};

} // namespace ombrix::test
