#include "core/identity/local_address_watch.h"

#include <QPointer>

#include <exception>

namespace ombrix {

LocalAddressWatch::LocalAddressWatch(Source addresses, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , addresses_(std::move(addresses))
{
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

void LocalAddressWatch::start()
{
    timer_.start();
    check();
}

QCoro::Task<> LocalAddressWatch::check()
{
    if (checking_)
        co_return;
    checking_ = true;
    const QPointer<LocalAddressWatch> self(this);
    QStringList addresses;
    bool failed = false;
    try {
        addresses = co_await addresses_();
    } catch (const std::exception &) {
        // The next look asks again; until then what was seen last holds.
        failed = true;
    }
    if (!self)
        co_return;
    checking_ = false;
    if (failed)
        co_return;
    const QString first = addresses.isEmpty() ? QString() : addresses.first();
    // The first look is told even when it finds nothing: that is news too.
    if (first == address_ && looked_)
        co_return;
    looked_ = true;
    address_ = first;
    emit addressChanged(address_);
}

} // namespace ombrix
