#include "core/pairing/phone_address_book.h"

#include "core/connection/trusted_peers.h"
#include "core/database/my_database.h"
#include "core/log/xlog.h"

#include <QDateTime>

#include <algorithm>
#include <exception>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("PhoneAddressBook");
constexpr qint64 kKeepMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(TrustedPeers::kPriorityAfterLastHeartbeat).count();
} // namespace

PhoneAddressBook::PhoneAddressBook(database::MyDataBase &database, TrustedPeers &peers, WallClock clock)
    : database_(database)
    , peers_(peers)
    , clock_(clock ? std::move(clock) : WallClock(&QDateTime::currentMSecsSinceEpoch))
{
    peers_.setRecorder([this](const QString &uuid, const QHostAddress &address) { record(uuid, address); });
}

QCoro::Task<> PhoneAddressBook::restore()
{
    const qint64 now = clock_();
    std::vector<database::PhoneAddress> rows;
    QString failure;
    try {
        database::Store *store = co_await database_.database();
        rows = co_await store->phoneAddresses().heardSince(now - kKeepMs);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isNull()) {
        XLog::d(QStringLiteral("addresses of paired phones not read: ") + failure, kTag);
        co_return;
    }
    for (const database::PhoneAddress &row : rows) {
        const QHostAddress address(row.address);
        // A clock set back makes a time in the future: heard just now, then.
        if (!address.isNull())
            peers_.restore(row.deviceUuid, address,
                           std::chrono::milliseconds(std::max<qint64>(now - row.lastHeard, 0)));
    }
}

void PhoneAddressBook::record(const QString &deviceUuid, const QHostAddress &address)
{
    write(deviceUuid, address.toString(), clock_());
}

QCoro::Task<> PhoneAddressBook::write(QString deviceUuid, QString address, qint64 heard)
{
    QString failure;
    try {
        database::Store *store = co_await database_.database();
        // Named first: GCC 12 destroys a brace-built temporary twice in an expression with co_await.
        database::PhoneAddress row{std::move(deviceUuid), std::move(address), heard};
        co_await store->phoneAddresses().record(std::move(row), heard - kKeepMs);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Priority after a restart is lost for this address; trust is not.
    if (!failure.isNull())
        XLog::d(QStringLiteral("address of a paired phone not written: ") + failure, kTag);
}

QCoro::Task<> PhoneAddressBook::forget(QString deviceUuid)
{
    peers_.forget(deviceUuid);
    database::Store *store = co_await database_.database();
    co_await store->phoneAddresses().forget(std::move(deviceUuid));
}

} // namespace ombrix
