#pragma once

#include "core/discovery/broadcast_options.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUdpSocket>

#include <memory>

namespace ombrix {

class DeviceInfoUtils;

// Makes the desktop findable: every period it sends "6657" + the announcement
// JSON to the multicast group and to the ".255" address of each local IPv4
// address. It follows the address the desktop serves on (`announceAt`): a new
// address gets a new announcement and a fresh loop, no address stops it.
// Nothing listens on this channel.
class BroadcastService : public QObject {
public:
    explicit BroadcastService(DeviceInfoUtils &deviceInfo, BroadcastOptions options = {},
                              QObject *parent = nullptr);

    // Builds the announcement (throws when it cannot) and starts the send
    // loop without waiting for it. A later call only rebuilds and logs the
    // announcement: there is one loop and one socket per service.
    QCoro::Task<> startBroadcastService();
    // Announces `ip` from now on: the announcement is built again around it
    // and the loop started afresh (a new socket, the first cycle at once).
    // Empty: no network, so nothing is sent until an address comes. The same
    // address again changes nothing.
    QCoro::Task<> announceAt(QString ip);

    bool running() const { return isRunning; }
    // The announcement being sent; empty while nothing is.
    QString announcement() const { return socket ? message_ : QString(); }
    // Null until the loop has bound its socket, and for good when binding failed.
    const QUdpSocket *sendingSocket() const { return socket.get(); }

private:
    QCoro::Task<> _startSendBoardCast(QString message);
    QCoro::Task<> _broadcast(QString message);
    QCoro::Task<QStringList> _localAddress();
    std::unique_ptr<QUdpSocket> _createSocket() const;
    void _stop();

    DeviceInfoUtils &deviceInfo_;
    BroadcastOptions options_;

    quint16 port;
    std::unique_ptr<QUdpSocket> socket;
    // Set before the socket exists and cleared only when the address goes
    // or changes, so a failed bind also stops later starts meanwhile.
    bool isRunning = false;
    // Which loop is the current one: a loop or a cycle of an earlier one ends
    // when it sees that this has moved on.
    quint64 loop_ = 0;
    QString message_;
    // What announceAt was last asked for.
    QString ip_;
};

} // namespace ombrix
