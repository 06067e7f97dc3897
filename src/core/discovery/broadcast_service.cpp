#include "core/discovery/broadcast_service.h"

#include "core/discovery/udp_socket_options.h"
#include "core/identity/device_info_utils.h"
#include "core/log/xlog.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <exception>
#include <stdexcept>

namespace ombrix {
namespace {

const QString tag = QStringLiteral("BroadcastService");
const QByteArray datagramPrefix = QByteArrayLiteral("6657");
// As with multicast DNS: a datagram that still carries 255 cannot have crossed
// a router, so a receiver can tell it came from its own link.
constexpr int timeToLive = 255;

// The last part is replaced whatever the real mask is. On the usual /24 home
// network that is the subnet's broadcast address; elsewhere the multicast
// datagram of the same cycle still reaches the phone.
QHostAddress subnetBroadcastAddress(const QString &address)
{
    auto parts = address.split(QLatin1Char('.'));
    parts.removeLast();
    return QHostAddress(parts.join(QLatin1Char('.')) + QStringLiteral(".255"));
}

// Sub-20 ms coarse timers are already precise in Qt, but the pause is what
// separates a cycle's multicast from its broadcasts, so say it outright.
QCoro::Task<> pauseFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

} // namespace

BroadcastService::BroadcastService(DeviceInfoUtils &deviceInfo, BroadcastOptions options, QObject *parent)
    : QObject(parent)
    , deviceInfo_(deviceInfo)
    , options_(std::move(options))
    , port(options_.port)
{
}

QCoro::Task<> BroadcastService::startBroadcastService()
{
    const auto message = co_await deviceInfo_.generateBroadcastInfo();
    XLog::d(QStringLiteral("start broadcast msg: ") + message, tag);
    _startSendBoardCast(message);
}

QCoro::Task<> BroadcastService::announceAt(QString ip)
{
    if (ip == ip_)
        co_return;
    ip_ = ip;
    if (ip.isEmpty()) {
        if (isRunning)
            XLog::d(QStringLiteral("stop broadcast: no local IPv4 address"), tag);
        _stop();
        co_return;
    }
    const QPointer<BroadcastService> self(this);
    QString message;
    bool failed = false;
    try {
        message = co_await deviceInfo_.generateBroadcastInfo(ip);
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("announcement not built: ") + QString::fromUtf8(error.what()), tag);
        failed = true;
    }
    // Another address may have come while the name was asked for.
    if (!self || ip_ != ip)
        co_return;
    // Whatever went out before named the old address.
    _stop();
    if (failed) {
        // Asked again when the address changes next.
        ip_.clear();
        co_return;
    }
    XLog::d(QStringLiteral("start broadcast msg: ") + message, tag);
    _startSendBoardCast(message);
}

void BroadcastService::_stop()
{
    isRunning = false;
    ++loop_;
    message_.clear();
    socket.reset();
}

QCoro::Task<> BroadcastService::_startSendBoardCast(QString message)
{
    if (isRunning)
        co_return;
    isRunning = true;
    const quint64 loop = loop_;

    // A refused bind ends the loop here, before the first cycle.
    socket = _createSocket();
    message_ = message;
    enableBroadcast(socket->socketDescriptor());

    // The guard matters when a test lets a service go while its timers are
    // still pending.
    const QPointer<BroadcastService> self(this);
    for (;;) {
        // Not awaited: a slow or failing cycle must not hold up the next one.
        // A cycle that throws ends alone; its error is dropped with its task.
        _broadcast(message);
        if (!isRunning)
            break;
        co_await QCoro::sleepFor(options_.period);
        if (!self || loop != loop_)
            co_return;
    }
}

QCoro::Task<> BroadcastService::_broadcast(QString message)
{
    const QByteArray payload = datagramPrefix + message.toUtf8();
    if (!socket) {
        XLog::d(QStringLiteral("socket null"), tag);
        co_return;
    }
    const quint64 loop = loop_;
    // A refused datagram is dropped: the next destination and the next cycle
    // may well succeed (a cable plugged back in, an interface coming up).
    socket->writeDatagram(payload, options_.multicastAddress, port);

    const QPointer<BroadcastService> self(this);
    co_await pauseFor(options_.pause);
    if (!self)
        co_return;

    // Enumerated every cycle: the subnets follow every address of the
    // computer, not only the announced one.
    const auto addresses = co_await _localAddress();
    // A cycle of a loop that has ended since must not send its old address
    // on the new loop's socket.
    if (!self || loop != loop_)
        co_return;
    for (const auto &address : addresses) {
        if (socket)
            socket->writeDatagram(payload, subnetBroadcastAddress(address), port);
    }
}

QCoro::Task<QStringList> BroadcastService::_localAddress()
{
    // The identity's own list, so the announced address and the subnets
    // broadcast to can never disagree.
    co_return co_await deviceInfo_.getLocalAddressList();
}

std::unique_ptr<QUdpSocket> BroadcastService::_createSocket() const
{
    auto udp = std::make_unique<QUdpSocket>();
    // Port 0: the system picks the source port. ShareAddress turns address
    // reuse on and leaves port reuse off.
    if (!udp->bind(options_.bindAddress, 0, QAbstractSocket::ShareAddress))
        throw std::runtime_error("cannot bind the announcement socket: " + udp->errorString().toStdString());
    udp->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(timeToLive));
    setUnicastTtl(udp->socketDescriptor(), timeToLive);
    return udp;
}

} // namespace ombrix
