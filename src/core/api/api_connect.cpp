#include "api/api_connect.h"

#include "api/paired_devices.h"
#include "api/response_connect.h"
#include "connection/connection_manager.h"
#include "connection/trusted_peers.h"
#include "log/xlog.h"
#include "platform/confirmation_prompt.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <exception>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("ConnectApi");

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

ConnectApi::ConnectApi(PairedDevices &devices, ConfirmationPrompt &prompt, ConnectionManager &monitor,
                       TrustedPeers &peers)
    : devices_(devices)
    , prompt_(prompt)
    , monitor_(monitor)
    , peers_(peers)
{
}

QCoro::Task<http::HttpResponse> ConnectApi::build(http::HttpRequest request)
{
    const bool accepted = co_await _handleConnectRequest(request);
    co_return http::HttpResponse::json(ConnectResponse{accepted}.toJson());
}

QCoro::Task<bool> ConnectApi::_handleConnectRequest(const http::HttpRequest &request)
{
    if (!request.payload) {
        XLog::d(request.payloadError.isEmpty() ? QStringLiteral("map is null")
                                               : QStringLiteral("unreadable request: ") + request.payloadError,
                kTag);
        co_return false;
    }
    const std::optional<ConnectRequest> connect = ConnectRequest::fromPayload(*request.payload);
    if (!connect) {
        XLog::d(QStringLiteral("request is not a JSON object or form of texts"), kTag);
        co_return false;
    }
    const QString uuid = connect->deviceUuid.value_or(QString());

    // Futures are named before they are awaited: GCC 12 destroys a temporary
    // twice when it sits in an expression that also holds a co_await.
    bool accepted = false;
    if (const auto asked = pendingAnswer(uuid)) {
        QFuture<bool> answer = *asked;
        accepted = co_await answer;
    } else {
        std::optional<qint64> count;
        std::exception_ptr error;
        try {
            count = co_await _checkDeviceInfo(uuid);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            XLog::d(QStringLiteral("_checkDeviceInfo failed: ") + describe(error), kTag);
            co_return false;
        }
        if (*count > 0)
            accepted = true;
        else if (auto askedMeanwhile = pendingAnswer(uuid))
            accepted = co_await *askedMeanwhile;
        else
            accepted = co_await _askUser(*connect);
    }

    if (accepted) {
        monitor_.onDeviceConnected(connect->deviceName, connect->deviceUuid);
        peers_.trust(request.peer);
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

QCoro::Task<bool> ConnectApi::_askUser(const ConnectRequest &request)
{
    if (openDialogs_ >= kMaxOpenDialogs) {
        XLog::d(QStringLiteral("refused without asking: %1 pairing dialogs are open already").arg(kMaxOpenDialogs),
                kTag);
        co_return false;
    }
    // A request without a UUID cannot be told apart from another phone's: it
    // gets a dialog of its own.
    const std::optional<QString> key =
        request.deviceUuid && !request.deviceUuid->isEmpty() ? request.deviceUuid : std::nullopt;
    QPromise<bool> answer;
    answer.start();
    if (key)
        asking_.emplace(*key, answer.future());

    ++openDialogs_;
    const QString deviceName = request.deviceName.value_or(QString());
    bool allowed = false;
    try {
        allowed = co_await prompt_.showConnectConfirmDialog(deviceName);
    } catch (...) {
        allowed = false; // a dialog that fails to show allowed nothing
    }
    --openDialogs_;

    if (allowed) {
        database::Device device;
        device.deviceName = request.deviceName;
        device.deviceUuid = request.deviceUuid;
        device.platform = request.platform;
        std::exception_ptr error;
        try {
            co_await _saveDeviceInfo(std::move(device));
        } catch (...) {
            error = std::current_exception();
        }
        // The user's answer stands for this run; the phone is asked about
        // again at its next pairing.
        if (error)
            XLog::d(QStringLiteral("_saveDeviceInfo failed: ") + describe(error), kTag);
    }

    answer.addResult(allowed);
    answer.finish();
    if (key)
        asking_.erase(*key);
    co_return allowed;
}

std::optional<QFuture<bool>> ConnectApi::pendingAnswer(const QString &uuid) const
{
    if (uuid.isEmpty())
        return std::nullopt;
    const auto it = asking_.find(uuid);
    if (it == asking_.end())
        return std::nullopt;
    return it->second;
}

} // namespace ombrix
