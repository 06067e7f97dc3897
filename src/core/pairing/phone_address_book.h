#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QString>

#include <functional>

namespace ombrix {

namespace database {
class MyDataBase;
}
class TrustedPeers;

// Keeps, across runs, the addresses paired phones were heard from in the last
// day, in the store beside the pairings: a phone whose trust lapsed while the
// desktop restarted still gets the connections kept for phones, however many
// strangers crowd the rest. Only addresses the trusted peers report are
// written (phones the store knows as paired, heard in this run), once per
// address and then at most hourly.
class PhoneAddressBook {
public:
    // Milliseconds since the epoch: what is stored must outlive the process.
    using WallClock = std::function<qint64()>;

    // Becomes `peers`' recorder; both must outlive the writes it starts.
    PhoneAddressBook(database::MyDataBase &database, TrustedPeers &peers, WallClock clock = {});

    // Gives `peers` the addresses earlier runs wrote down (priority, not
    // trust). Once, at start; a store that cannot be read costs only the priority.
    QCoro::Task<> restore();
    // Writes down that `deviceUuid` was heard from `address` now. Not waited for.
    void record(const QString &deviceUuid, const QHostAddress &address);
    // Forgets every address of the phone.
    QCoro::Task<> forget(QString deviceUuid);

private:
    QCoro::Task<> write(QString deviceUuid, QString address, qint64 heard);

    database::MyDataBase &database_;
    TrustedPeers &peers_;
    WallClock clock_;
};

} // namespace ombrix
