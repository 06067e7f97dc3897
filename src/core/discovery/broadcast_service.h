#pragma once

#include "core/common/process_instance.h"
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
// address. Once started it runs until the process ends; nothing listens on
// this channel.
class BroadcastService : public QObject, public ProcessInstance<BroadcastService> {
public:
    explicit BroadcastService(DeviceInfoUtils &deviceInfo, BroadcastOptions options = {},
                              QObject *parent = nullptr);

    // Builds the announcement (throws when it cannot) and starts the send
    // loop without waiting for it. A later call only rebuilds and logs the
    // announcement: there is one loop and one socket per service.
    QCoro::Task<> startBroadcastService();

    bool running() const { return isRunning; }
    // Null until the loop has bound its socket, and for good when binding failed.
    const QUdpSocket *sendingSocket() const { return socket.get(); }

private:
    QCoro::Task<> _startSendBoardCast(QString message);
    QCoro::Task<> _broadcast(QString message);
    QCoro::Task<QStringList> _localAddress();
    std::unique_ptr<QUdpSocket> _createSocket() const;

    DeviceInfoUtils &deviceInfo_;
    BroadcastOptions options_;

    quint16 port;
    std::unique_ptr<QUdpSocket> socket;
    // Set before the socket exists and never cleared, so a failed bind also
    // stops later starts.
    bool isRunning = false;
};

} // namespace ombrix
