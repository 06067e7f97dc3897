#include "core/pairing/pairing_pause.h"

#include "core/log/xlog.h"

#include <algorithm>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("ConnectApi");
}

PairingPause::PairingPause(Clock clock, QObject *parent)
    : QObject(parent)
    , clock_(std::move(clock))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &PairingPause::endIfOver);
}

void PairingPause::refused(const QString &uuid, const QHostAddress &address)
{
    const TimePoint now = clock_();
    _forgetOld(now);
    refusedUuids_.insert(uuid, now);
    Address &entry = addresses_[address.toString()];
    entry.address = address;
    entry.refusals.push_back(now);
    if (int(entry.refusals.size()) >= kRefusalsToPause) {
        // A refusal during a pause (a question still open when it began)
        // makes it last from then on.
        if (!entry.pausedUntil) {
            entry.pausedSince = now;
            XLog::d(QStringLiteral("pairing paused for %1 for %2 s after %3 refusals")
                        .arg(address.toString())
                        .arg(std::chrono::seconds(kPauseLength).count())
                        .arg(entry.refusals.size()),
                    kTag);
        }
        entry.pausedUntil = now + kPauseLength;
    }
    _schedule();
    _show();
}

QString PairingPause::reasonNotToAsk(const QString &uuid, const QHostAddress &address) const
{
    const TimePoint now = clock_();
    const auto entry = addresses_.find(address.toString());
    if (entry != addresses_.end()) {
        if (entry->second.pausedUntil && now < *entry->second.pausedUntil)
            return QStringLiteral("pairing is paused for %1 after several refusals").arg(address.toString());
        if (!entry->second.refusals.empty() && now < entry->second.refusals.back() + kRefusalCoolDown)
            return QStringLiteral("%1 was refused less than %2 s ago")
                .arg(address.toString())
                .arg(kRefusalCoolDown.count());
    }
    const auto refusedUuid = refusedUuids_.constFind(uuid);
    if (refusedUuid != refusedUuids_.cend() && now < *refusedUuid + kRefusalCoolDown)
        return QStringLiteral("this phone was refused less than %1 s ago").arg(kRefusalCoolDown.count());
    return {};
}

QList<QHostAddress> PairingPause::pausedAddresses() const
{
    const TimePoint now = clock_();
    std::vector<const Address *> paused;
    for (const auto &[text, entry] : addresses_)
        if (entry.pausedUntil && now < *entry.pausedUntil)
            paused.push_back(&entry);
    std::stable_sort(paused.begin(), paused.end(),
                     [](const Address *a, const Address *b) { return a->pausedSince < b->pausedSince; });
    QList<QHostAddress> addresses;
    for (const Address *entry : paused)
        addresses.append(entry->address);
    return addresses;
}

void PairingPause::resume()
{
    if (!shown_.isEmpty())
        XLog::d(QStringLiteral("pairing resumed by the user"), kTag);
    refusedUuids_.clear();
    addresses_.clear();
    timer_.stop();
    _show();
}

void PairingPause::endIfOver()
{
    _forgetOld(clock_());
    _schedule();
    _show();
}

void PairingPause::_forgetOld(TimePoint now)
{
    refusedUuids_.removeIf([now](auto entry) { return now >= entry.value() + kRefusalCoolDown; });
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        Address &entry = it->second;
        while (!entry.refusals.empty() && now - entry.refusals.front() >= kRefusalWindow)
            entry.refusals.pop_front();
        if (entry.pausedUntil && now >= *entry.pausedUntil)
            entry.pausedUntil.reset();
        it = entry.refusals.empty() && !entry.pausedUntil ? addresses_.erase(it) : std::next(it);
    }
}

void PairingPause::_schedule()
{
    std::optional<TimePoint> next;
    for (const auto &[text, entry] : addresses_)
        if (entry.pausedUntil && (!next || *entry.pausedUntil < *next))
            next = entry.pausedUntil;
    if (!next) {
        timer_.stop();
        return;
    }
    // The clock and the timer may disagree by a little: endIfOver looks again then.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - clock_());
    timer_.start(std::max(left, std::chrono::milliseconds(1)));
}

void PairingPause::_show()
{
    const QList<QHostAddress> paused = pausedAddresses();
    if (paused == shown_)
        return;
    shown_ = paused;
    emit changed();
}

} // namespace ombrix
