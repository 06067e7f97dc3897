#pragma once

#include "core/api/request_connect.h"
#include "core/connection/trusted_peers.h"
#include "core/database/device.h"
#include "core/http/route_handler.h"

#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <map>
#include <optional>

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
// UUID is refused outright (it could never be told apart from the next one),
// each address has at most one dialog open, a few requests at most wait on a
// dialog, a phone or address the user refused is not asked about again for
// a while, and after several refusals no new phone is asked about for a
// while (PairingPause).
class ConnectApi : public http::RouteHandler {
public:
    using Clock = TrustedPeers::Clock;

    // A stranger must not be able to bury the desktop in dialogs: beyond this
    // many open at once, a new phone is refused without asking.
    static constexpr int kMaxOpenDialogs = 5;
    // A phone retries while the user makes up their mind; beyond this many
    // requests (the one that opened the dialog included) waiting on one
    // dialog, the rest are refused at once.
    static constexpr int kMaxWaitingPerDialog = 4;
    // Long enough that a refused stranger cannot pop the question up again
    // right away, short enough that a user who refused by mistake can retry.
    static constexpr std::chrono::seconds kRefusalCoolDown{30};

    ConnectApi(PairedDevices &devices, ConfirmationPrompt &prompt, ConnectionManager &monitor, TrustedPeers &peers,
               PairingPause &pause, Clock clock = &std::chrono::steady_clock::now);

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

    QCoro::Task<bool> _handleConnectRequest(const http::HttpRequest &request);
    QCoro::Task<qint64> _checkDeviceInfo(QString uuid);
    QCoro::Task<> _saveDeviceInfo(database::Device device);

private:
    struct OpenDialog {
        QHostAddress address;
        QFuture<bool> answer;
        int waiting = 1;  // the request that opened it included
        bool open = true; // false once the user has answered
    };

    // Asks the user about a new phone and stores it when allowed.
    QCoro::Task<bool> _askUser(const ConnectRequest &request, QHostAddress address);
    // The answer still to come for this phone's open dialog; a finished
    // "no" when this request may not wait for it; absent when there is no
    // such dialog.
    std::optional<QFuture<bool>> joinDialog(const QString &uuid, const QHostAddress &address);
    // Why a new dialog may not open for this phone now; empty when it may.
    QString reasonNotToAsk(const QString &uuid, const QHostAddress &address);
    void rememberRefusal(const QString &uuid, const QHostAddress &address);

    PairedDevices &devices_;
    ConfirmationPrompt &prompt_;
    ConnectionManager &monitor_;
    TrustedPeers &peers_;
    PairingPause &pause_;
    Clock clock_;
    // By UUID, from the moment its dialog opens until the answer is final
    // (the Device stored when allowed), so a second request of the same phone
    // waits for that answer instead of asking again.
    std::map<QString, OpenDialog> asking_;
    // When the user last refused each UUID and address; entries older than
    // the cool-down are dropped whenever one is added.
    QHash<QString, TrustedPeers::TimePoint> refusedUuids_;
    QHash<QHostAddress, TrustedPeers::TimePoint> refusedAddresses_;
};

} // namespace ombrix
