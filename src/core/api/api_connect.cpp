/*
 * Decides whether a phone may pair and answers with that decision. A request first joins a dialog
 * already open for its UUID, then is looked up among the paired devices, and only then may open a
 * dialog of its own, if the limits allow it. Requests meet in asking_, which holds one shared
 * future per UUID, and the refusal tables outlast the dialogs that filled them. Much of the order
 * here matters because other requests can run at each suspension.
 */
#include "core/api/api_connect.h"

#include "core/api/handler_attempt.h"
#include "core/api/paired_devices.h"
#include "core/api/pairing_pause.h"
#include "core/api/response_connect.h"
#include "core/connection/connection_manager.h"
#include "core/log/xlog.h"
#include "core/platform/confirmation_prompt.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("ConnectApi");
} // namespace

ConnectApi::ConnectApi(PairedDevices &devices, ConfirmationPrompt &prompt, ConnectionManager &monitor,
                       TrustedPeers &peers, PairingPause &pause, Clock clock)
    : devices_(devices)
    , prompt_(prompt)
    , monitor_(monitor)
    , peers_(peers)
    , pause_(pause)
    , clock_(std::move(clock))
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
    // Dialogs, refusals and trust all use this one form of the address, so their comparisons
    // agree.
    const QHostAddress address = canonicalPeer(request.peer);

    // Futures are named before they are awaited: GCC 12 destroys a temporary
    // twice when it sits in an expression that also holds a co_await.
    bool accepted = false;
    if (const auto asked = joinDialog(uuid, address)) {
        QFuture<bool> answer = *asked;
        accepted = co_await answer;
    } else {
        const auto count = co_await attempt(_checkDeviceInfo(uuid));
        if (count.failed()) {
            XLog::d(QStringLiteral("_checkDeviceInfo failed: ") + count.error, kTag);
            co_return false;
        }
        if (*count.value > 0) {
            // Looked up a second time because another request of this phone may have opened a
            // dialog while the store was being read. From here to the emplace in _askUser nothing
            // waits, so the checks still hold when the new entry is made.
            accepted = true;
        } else if (const auto askedMeanwhile = joinDialog(uuid, address)) {
            QFuture<bool> answer = *askedMeanwhile;
            accepted = co_await answer;
        } else if (const QString reason = reasonNotToAsk(uuid, address); !reason.isEmpty()) {
            XLog::d(QStringLiteral("refused without asking: ") + reason, kTag);
        } else {
            accepted = co_await _askUser(*connect, address);
        }
    }

    // Requests that joined a dialog pass here as well, so each accepted one reports the phone and
    // renews the trust itself.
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

// `request` is held by reference across the dialog, so the caller has to keep it alive until this
// task ends.
QCoro::Task<bool> ConnectApi::_askUser(const ConnectRequest &request, QHostAddress address)
{
    const QString uuid = *request.deviceUuid;
    QPromise<bool> answer;
    answer.start();
    // Registered before the dialog is shown, so that a retry arriving while the user decides finds
    // it.
    asking_.emplace(uuid, OpenDialog{address, answer.future()});

    const QString shownName = request.shownName();
    const QString shownAddress = address.toString();
    // A dialog that fails to show allowed nothing.
    const auto asked = co_await attempt(prompt_.showConnectConfirmDialog(shownName, shownAddress));
    const bool allowed = asked.value.value_or(false);
    // The dialog stops counting against the limits, but its entry stays while the device is
    // stored, so the same phone still joins this answer.
    asking_.at(uuid).open = false;

    if (allowed) {
        database::Device device;
        device.deviceName = request.deviceName;
        device.deviceUuid = request.deviceUuid;
        device.platform = request.platform;
        const auto saved = co_await attempt(_saveDeviceInfo(std::move(device)));
        // The user's answer stands for this run; the phone is asked about
        // again at its next pairing.
        if (saved.failed())
            XLog::d(QStringLiteral("_saveDeviceInfo failed: ") + saved.error, kTag);
    } else {
        // Recorded before the answer is published and the entry erased, so a retry that no longer
        // finds the dialog meets the cool-down instead of opening a new one.
        rememberRefusal(uuid, address);
        pause_.refused();
    }

    // Waiters get the answer only after the attempt to store the device has ended. Their copies of
    // the future share its state and outlive the erased entry.
    answer.addResult(allowed);
    answer.finish();
    asking_.erase(uuid);
    co_return allowed;
}

std::optional<QFuture<bool>> ConnectApi::joinDialog(const QString &uuid, const QHostAddress &address)
{
    const auto it = asking_.find(uuid);
    if (it == asking_.end())
        return std::nullopt;
    OpenDialog &dialog = it->second;
    QString reason;
    // The user sees one address in the dialog; allowing it must not let in
    // another one that claims the same UUID.
    if (dialog.address != address)
        reason = QStringLiteral("the dialog for this phone shows another address");
    else if (dialog.waiting >= kMaxWaitingPerDialog)
        reason = QStringLiteral("%1 requests wait for this phone's dialog already").arg(kMaxWaitingPerDialog);
    if (!reason.isEmpty()) {
        XLog::d(QStringLiteral("refused without asking: ") + reason, kTag);
        // A finished "no" rather than an absent value, which would send the caller on to the store
        // and perhaps to a second dialog.
        return QtFuture::makeReadyFuture(false);
    }
    // The count starts at 1 for the request that opened the dialog; three joins bring it to 4, and
    // the next is refused.
    ++dialog.waiting;
    return dialog.answer;
}

QString ConnectApi::reasonNotToAsk(const QString &uuid, const QHostAddress &address)
{
    if (pause_.isPaused())
        return QStringLiteral("pairing is paused after several refusals");
    const TrustedPeers::TimePoint now = clock_();
    const auto refusedUuid = refusedUuids_.constFind(uuid);
    // A refusal at second 100 still blocks at 129 and no longer at exactly 130, the moment at
    // which rememberRefusal treats it as expired.
    if (refusedUuid != refusedUuids_.cend() && now < *refusedUuid + kRefusalCoolDown)
        return QStringLiteral("this phone was refused less than %1 s ago").arg(kRefusalCoolDown.count());
    const auto refusedAddress = refusedAddresses_.constFind(address);
    if (refusedAddress != refusedAddresses_.cend() && now < *refusedAddress + kRefusalCoolDown)
        return QStringLiteral("%1 was refused less than %2 s ago")
            .arg(address.toString())
            .arg(kRefusalCoolDown.count());
    int open = 0;
    // Entries whose user has already answered are skipped. With dialogs open for five other
    // addresses the count reaches 5 and a sixth is refused.
    for (const auto &[asked, dialog] : asking_) {
        if (!dialog.open)
            continue;
        if (dialog.address == address)
            return QStringLiteral("a pairing dialog for %1 is open already").arg(address.toString());
        ++open;
    }
    if (open >= kMaxOpenDialogs)
        return QStringLiteral("%1 pairing dialogs are open already").arg(kMaxOpenDialogs);
    return {};
}

void ConnectApi::rememberRefusal(const QString &uuid, const QHostAddress &address)
{
    const TrustedPeers::TimePoint now = clock_();
    const auto expired = [now](auto entry) { return now >= entry.value() + kRefusalCoolDown; };
    refusedUuids_.removeIf(expired);
    refusedAddresses_.removeIf(expired);
    refusedUuids_.insert(uuid, now);
    refusedAddresses_.insert(address, now);
}

} // namespace ombrix
