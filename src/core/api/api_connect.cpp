#include "core/api/api_connect.h"

#include "core/api/handler_attempt.h"
#include "core/pairing/paired_devices.h"
#include "core/api/response_connect.h"
#include "core/connection/connection_manager.h"
#include "core/log/xlog.h"

#include <QCoro/QCoroFuture>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("ConnectApi");
} // namespace

ConnectApi::ConnectApi(PairedDevices &devices, ConfirmationPrompt &prompt, ConnectionManager &monitor,
                       TrustedPeers &peers, PairingPause &pause, Clock clock)
    : devices_(devices)
    , monitor_(monitor)
    , peers_(peers)
    , queue_(prompt, pause, std::move(clock))
{
}

QCoro::Task<http::HttpResponse> ConnectApi::build(http::HttpRequest request)
{
    // The request is passed by reference and stays alive in this coroutine's frame until the await
    // ends. A refusal is an ordinary JSON answer too.
    const bool accepted = co_await _handleConnectRequest(request);
    co_return http::HttpResponse::json(ConnectResponse{accepted}.toJson());
}

QCoro::Task<bool> ConnectApi::_handleConnectRequest(const http::HttpRequest &request)
{
    if (!request.payload) {
        XLog::d(request.payloadError.isEmpty() ? QStringLiteral("map is null")
                                               : QStringLiteral("unreadable request: ") + XLog::outside(request.payloadError),
                kTag);
        co_return false;
    }
    const std::optional<ConnectRequest> connect = ConnectRequest::fromPayload(*request.payload);
    if (!connect) {
        XLog::d(QStringLiteral("request is not a JSON object or form of texts"), kTag);
        co_return false;
    }
    // Without a UUID a pairing could never be recognised again, and a stored
    // empty one would let in everyone else who sends none.
    if (!connect->deviceUuid || connect->deviceUuid->isEmpty()) {
        XLog::d(QStringLiteral("refused without asking: no device UUID"), kTag);
        co_return false;
    }
    const QString uuid = *connect->deviceUuid;
    const QHostAddress address = canonicalPeer(request.peer);

    const auto count = co_await attempt(_checkDeviceInfo(uuid));
    if (count.failed()) {
        XLog::d(QStringLiteral("_checkDeviceInfo failed: ") + count.error, kTag);
        co_return false;
    }
    bool accepted = *count.value > 0;
    if (!accepted) {
        // Named before it is awaited: GCC 12 destroys a temporary twice when
        // it sits in an expression that also holds a co_await.
        QFuture<bool> answer = queue_.ask({uuid, connect->shownName(), address, request.client},
                                          [this, asked = *connect]() { return _storeAllowed(asked); });
        accepted = co_await answer;
    }

    if (accepted) {
        // The side bar and the tray show the name as the dialog does.
        monitor_.onDeviceConnected(connect->shownName(), connect->deviceUuid);
        peers_.trust(address, uuid);
    }
    co_return accepted;
}

QCoro::Task<qint64> ConnectApi::_checkDeviceInfo(QString uuid)
{
    co_return co_await devices_.countByDeviceUuid(std::move(uuid));
}

QCoro::Task<> ConnectApi::_saveDeviceInfo(database::Device device)
{
    co_await devices_.insert(std::move(device));
}

QCoro::Task<> ConnectApi::_storeAllowed(ConnectRequest request)
{
    database::Device device;
    device.deviceName = request.deviceName;
    device.deviceUuid = request.deviceUuid;
    device.platform = request.platform;
    const auto saved = co_await attempt(_saveDeviceInfo(std::move(device)));
    // The user's answer stands for this run; the phone is asked about
    // again at its next pairing.
    if (saved.failed())
        XLog::d(QStringLiteral("_saveDeviceInfo failed: ") + saved.error, kTag);
}

} // namespace ombrix
