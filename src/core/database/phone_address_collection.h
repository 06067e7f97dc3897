#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

namespace ombrix::database {

class StoreThread;

// Where a paired phone was heard from last, kept with the pairing so that a
// phone coming back after a restart of the desktop gets priority while
// strangers crowd the connections. Rows are replaced, never added up: one per
// phone and address, with the time it was last written down.
struct PhoneAddress {
    QString deviceUuid;
    QString address;
    qint64 lastHeard = 0; // milliseconds since the epoch (UTC)

    bool operator==(const PhoneAddress &) const = default;
};

class PhoneAddressCollection {
public:
    explicit PhoneAddressCollection(StoreThread &thread)
        : thread_(&thread)
    {
    }

    // The phone was heard from `address` at `lastHeard`; rows last heard
    // before `forgetBefore` go in the same transaction, so the table holds
    // only what is still of use. Ends once committed, with how many went.
    QCoro::Task<qint64> record(PhoneAddress heard, qint64 forgetBefore);
    // The rows last heard at or after `since`, oldest first.
    QCoro::Task<std::vector<PhoneAddress>> heardSince(qint64 since) const;
    // Every row of the phone; how many there were.
    QCoro::Task<qint64> forget(QString deviceUuid);

private:
    StoreThread *thread_;
};

} // namespace ombrix::database
