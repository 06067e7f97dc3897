#pragma once

#include "core/pairing/pairing_queue.h"
#include "core/api/request_connect.h"
#include "core/connection/trusted_peers.h"
#include "core/database/device.h"
#include "core/http/route_handler.h"

#include <QString>

namespace ombrix {

class ConfirmationPrompt;
class ConnectionManager;
class PairedDevices;
class PairingPause;

// "/connect": a phone asks to pair. A phone paired before (by its UUID) is
// accepted at once; any other only when the desktop user allows it, and is
// then remembered. Every accepted pairing is handed to the connection monitor
// and trusts the address it came from.
//
// Anyone on the network may ask, so asking is rationed: a request without a
// UUID is refused outright (it could never be told apart from the next one);
// who else is asked about, and when, is the queue's (PairingQueue), and what
// the user's refusals hold back, the pause's (PairingPause).
class ConnectApi : public http::RouteHandler {
public:
    using Clock = PairingQueue::Clock;

    ConnectApi(PairedDevices &devices, ConfirmationPrompt &prompt, ConnectionManager &monitor, TrustedPeers &peers,
               PairingPause &pause, Clock clock = &std::chrono::steady_clock::now);

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

    QCoro::Task<bool> _handleConnectRequest(const http::HttpRequest &request);
    QCoro::Task<qint64> _checkDeviceInfo(QString uuid);
    QCoro::Task<> _saveDeviceInfo(database::Device device);

    PairingQueue &queue() { return queue_; }

private:
    QCoro::Task<> _storeAllowed(ConnectRequest request);

    PairedDevices &devices_;
    ConnectionManager &monitor_;
    TrustedPeers &peers_;
    PairingQueue queue_;
};

} // namespace ombrix
