#pragma once

#include "api/request_connect.h"
#include "database/device.h"
#include "http/route_handler.h"

#include <QFuture>
#include <QString>

#include <map>
#include <optional>

namespace ombrix {

class ConfirmationPrompt;
class ConnectionManager;
class PairedDevices;
class TrustedPeers;

// "/connect": a phone asks to pair. A phone paired before (by its UUID) is
// accepted at once; any other only when the desktop user allows it, and is
// then remembered. Every accepted pairing is handed to the connection monitor
// and trusts the address it came from.
class ConnectApi : public http::RouteHandler {
public:
    // A stranger must not be able to bury the desktop in dialogs: beyond this
    // many open at once, a new phone is refused without asking.
    static constexpr int kMaxOpenDialogs = 5;

    ConnectApi(PairedDevices &devices, ConfirmationPrompt &prompt, ConnectionManager &monitor, TrustedPeers &peers);

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

    QCoro::Task<bool> _handleConnectRequest(const http::HttpRequest &request);
    QCoro::Task<qint64> _checkDeviceInfo(QString uuid);
    QCoro::Task<> _saveDeviceInfo(database::Device device);

private:
    // Asks the user about a new phone and stores it when allowed.
    QCoro::Task<bool> _askUser(const ConnectRequest &request);
    // The answer still to come for a phone that is being asked about.
    std::optional<QFuture<bool>> pendingAnswer(const QString &uuid) const;

    PairedDevices &devices_;
    ConfirmationPrompt &prompt_;
    ConnectionManager &monitor_;
    TrustedPeers &peers_;
    // By UUID, from the moment its dialog opens until the answer is final
    // (the Device stored when allowed), so a second request of the same phone
    // waits for that answer instead of asking again.
    std::map<QString, QFuture<bool>> asking_;
    int openDialogs_ = 0;
};

} // namespace ombrix
