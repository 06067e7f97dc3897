#include "core/pairing/paired_phones.h"

#include "core/connection/backup_activity.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "core/database/my_database.h"
#include "core/database/phone_address_collection.h"
#include "core/log/xlog.h"

#include <QPointer>

namespace ombrix {

PairedPhones::PairedPhones(database::MyDataBase &database, TrustedPeers &peers, SharedConnectData &connected,
                           const BackupActivity *activity, Clock clock, QObject *parent)
    : QObject(parent)
    , database_(database)
    , peers_(peers)
    , connected_(connected)
    , activity_(activity)
    , clock_(std::move(clock))
{
}

void PairedPhones::heard(const QString &uuid)
{
    // Only paired phones are ever shown; a stranger's entry is one string.
    // Bounded all the same, since anyone may send heartbeats.
    constexpr qsizetype kMaxRemembered = 1024;
    if (uuid.isEmpty() || (lastSeen_.size() >= kMaxRemembered && !lastSeen_.contains(uuid)))
        return;
    lastSeen_.insert(uuid, clock_());
}

QCoro::Task<QList<PairedPhones::Phone>> PairedPhones::list()
{
    // The guards matter when a page that asked goes with its PairedPhones
    // (a test's window) while the store works.
    const QPointer<PairedPhones> self(this);
    database::Store *store = co_await database_.database();
    if (!self)
        co_return {};
    const QList<database::Device> devices = co_await store->devices().latestPerUuid();
    QList<Phone> phones;
    if (!self)
        co_return phones;
    // Written down with the addresses a phone spoke from, so it outlives a
    // restart (for as long as those rows are kept).
    const std::vector<database::PhoneAddress> heard = co_await store->phoneAddresses().heardSince(0);
    if (!self)
        co_return phones;
    QHash<QString, QDateTime> stored;
    for (const database::PhoneAddress &row : heard) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(row.lastHeard).toLocalTime();
        if (auto known = stored.find(row.deviceUuid); known == stored.end() || *known < when)
            stored.insert(row.deviceUuid, when);
    }
    for (const database::Device &device : devices) {
        Phone phone;
        phone.uuid = device.deviceUuid.value_or(QString());
        phone.name = device.deviceName.value_or(QString());
        for (const ConnectedDevice &connected : connected_.connectedDevices())
            phone.connected = phone.connected || connected.uuid == phone.uuid;
        // The latest of what is known: a heartbeat in this run, one written
        // down, or an upload in this run.
        const auto later = [&phone](const QDateTime &when) {
            if (when.isValid() && (!phone.lastSeen || *phone.lastSeen < when))
                phone.lastSeen = when;
        };
        if (const auto seen = lastSeen_.constFind(phone.uuid); seen != lastSeen_.cend())
            later(*seen);
        if (const auto written = stored.constFind(phone.uuid); written != stored.cend())
            later(*written);
        if (activity_)
            if (const auto summary = activity_->phoneSummary(phone.uuid))
                later(summary->lastCommit);
        phones << phone;
    }
    co_return phones;
}

QCoro::Task<> PairedPhones::forget(QString uuid)
{
    const QPointer<PairedPhones> self(this);
    database::Store *store = co_await database_.database();
    if (!self)
        co_return;
    const qint64 removed = co_await store->devices().removeByDeviceUuid(uuid);
    if (!self)
        co_return;
    // Only now: a heartbeat already asking the store was answered before the
    // removal, and the trust it gave goes here; any later one finds nothing.
    peers_.forget(uuid);
    connected_.removeConnectedDevice(uuid);
    lastSeen_.remove(uuid);
    XLog::d(QStringLiteral("forgot a paired phone (%1 record(s))").arg(removed), QStringLiteral("PairedPhones"));
    emit forgotten(uuid);
    emit changed();
}

} // namespace ombrix
