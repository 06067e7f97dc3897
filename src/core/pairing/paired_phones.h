#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ombrix {

class BackupActivity;
class SharedConnectData;
class TrustedPeers;

namespace database {
class MyDataBase;
} // namespace database

// The phones the user allowed to pair, as the settings page lists them, and
// forgetting one. Forgetting removes the phone's records from the store,
// ends the trust its address holds at once, and takes it out of the side bar:
// its next "/connect" asks the user again, like a phone never seen.
class PairedPhones : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    struct Phone {
        QString uuid;
        QString name;
        // Paired and heard from right now (in the side bar).
        bool connected = false;
        // When it was last heard from: its latest heartbeat in this run or
        // as written down with its addresses (kept for a day), or its latest
        // upload in this run; absent when none of these is known.
        std::optional<QDateTime> lastSeen;
    };

    // `connected` says which phones are connected now and loses a forgotten
    // one; `activity`, when given, tells of each phone's latest upload. Both
    // outlive this object.
    PairedPhones(database::MyDataBase &database, TrustedPeers &peers, SharedConnectData &connected,
                 const BackupActivity *activity, Clock clock = &QDateTime::currentDateTime, QObject *parent = nullptr);

    // Every paired phone, in the order they first paired. Throws when the
    // store cannot be read.
    QCoro::Task<QList<Phone>> list();
    // Throws when the store cannot remove the phone; its trust then stays,
    // since its next heartbeat would find it paired all the same.
    QCoro::Task<> forget(QString uuid);

    // A heartbeat carried this UUID.
    void heard(const QString &uuid);

signals:
    // A phone was forgotten.
    void changed();
    // That phone, for whoever keeps more of it (the side bar's monitor, the
    // addresses kept for priority).
    void forgotten(const QString &uuid);

private:
    database::MyDataBase &database_;
    TrustedPeers &peers_;
    SharedConnectData &connected_;
    const BackupActivity *activity_;
    Clock clock_;
    QHash<QString, QDateTime> lastSeen_;
};

} // namespace ombrix
