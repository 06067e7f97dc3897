/*
 * Gives each network address one quiet period and raises the hint if it runs out with no request
 * seen and a firewall found. follow() restarts the cycle on an address change, and
 * requestArrived() ends it until the next change. When the timer fires, quietTooLong() asks the
 * probe and checks the state again before showing anything.
 */
#include "ui/desktop/firewall_hint.h"

#include "core/identity/local_address_watch.h"
#include "core/log/xlog.h"

#include <QPointer>

namespace ombrix {

FirewallHint::FirewallHint(const LocalAddressWatch &network, FirewallProbe &probe, std::chrono::milliseconds quiet,
                           QObject *parent)
    : QObject(parent)
    , network_(network)
    , probe_(probe)
{
    quiet_.setSingleShot(true);
    quiet_.setInterval(quiet);
    connect(&quiet_, &QTimer::timeout, this, [this] { quietTooLong(); });
    connect(&network_, &LocalAddressWatch::addressChanged, this, &FirewallHint::follow);
    follow(network_.address());
}

void FirewallHint::follow(const QString &address)
{
    reached_ = false;
    show(false);
    quiet_.stop();
    if (!address.isEmpty())
        quiet_.start();
}

void FirewallHint::requestArrived()
{
    reached_ = true;
    quiet_.stop();
    show(false);
}

QCoro::Task<> FirewallHint::quietTooLong()
{
    // This object may be destroyed while the probe is awaited, so self is tested before any member
    // is read again.
    const QPointer<FirewallHint> self(this);
    const QString address = network_.address();
    const Firewall firewall = co_await probe_.activeFirewall();
    // A phone may have got through, or the network changed, meanwhile.
    if (!self || reached_ || address.isEmpty() || network_.address() != address || firewall == Firewall::None)
        co_return;
    XLog::d(QStringLiteral("no request reached ") + address +
                QStringLiteral(" since it was first served, and a firewall is on: the window says so"),
            QStringLiteral("FirewallHint"));
    // Set before show(), so that a slot on shownChanged already reads the right firewall().
    firewall_ = firewall;
    show(true);
}

void FirewallHint::show(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    emit shownChanged(shown_);
}

} // namespace ombrix
