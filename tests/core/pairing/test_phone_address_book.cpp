// Where paired phones were heard from, kept across a restart: the store's
// table, its migration from a file of the first version, and the book that
// writes it from the trusted peers and reads it back into them.

#include "../database/store_fixture.h"
#include "core/pairing/phone_address_book.h"
#include "core/connection/trusted_peers.h"

#include <SQLiteCpp/Database.h>

#include <QTest>

using namespace ombrix;
using namespace std::chrono_literals;
using database::PhoneAddress;
using ombrix::test::await;

namespace {
constexpr qint64 kHour = 3600 * 1000;
constexpr qint64 kDay = 24 * kHour;
} // namespace

class TestPhoneAddressBook : public QObject {
    Q_OBJECT
private slots:
    void theTableKeepsOneRowPerPhoneAndAddressForADay()
    {
        test::StoreFixture fixture;
        database::PhoneAddressCollection &table = fixture.store().phoneAddresses();
        const qint64 t = 1'700'000'000'000;
        await(table.record({"u1", "192.168.1.20", t}, t - kDay));
        await(table.record({"u1", "192.168.1.21", t + 1}, t + 1 - kDay));
        await(table.record({"u2", "192.168.1.20", t + 2}, t + 2 - kDay));
        await(table.record({"u1", "192.168.1.20", t + 3}, t + 3 - kDay)); // replaced, not added
        QCOMPARE(await(table.heardSince(t)),
                 (std::vector<PhoneAddress>{
                     {"u1", "192.168.1.21", t + 1}, {"u2", "192.168.1.20", t + 2}, {"u1", "192.168.1.20", t + 3}}));
        QCOMPARE(await(table.heardSince(t + 2)).size(), std::size_t(2));

        // A day on, each write takes what went stale with it.
        QCOMPARE(await(table.record({"u3", "10.0.0.1", t + kDay + 2}, t + 2)), 1);
        QCOMPARE(await(table.heardSince(0)).size(), std::size_t(3));
        QCOMPARE(await(table.forget("u1")), 1);
        QCOMPARE(await(table.heardSince(0)),
                 (std::vector<PhoneAddress>{{"u2", "192.168.1.20", t + 2}, {"u3", "10.0.0.1", t + kDay + 2}}));
    }

    void aStoreOfTheFirstVersionGainsTheTableAndKeepsItsRecords()
    {
        test::StoreFixture fixture;
        fixture.insert(test::asset(test::text("Camera"), test::text("A-1")));
        const QString path = fixture.filePath();
        {
            // What the first version left: no table of addresses.
            SQLite::Database file(path.toStdString(), SQLite::OPEN_READWRITE);
            file.exec(
                "DROP TABLE PhoneAddress; DROP TABLE AssetCheck; DROP TABLE CheckProgress; PRAGMA user_version = 1");
        }
        database::MyDataBase reopened(QFileInfo(path).path());
        database::Store *store = await(reopened.database());
        QCOMPARE(await(store->assets().assetIds()).size(), std::size_t(1));
        await(store->phoneAddresses().record({"u1", "192.168.1.20", 5}, 0));
        QCOMPARE(await(store->phoneAddresses().heardSince(0)).size(), std::size_t(1));
        SQLite::Database file(path.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(file.execAndGet("PRAGMA user_version").getInt(), 4);
    }

    void aLapsedPhoneKeepsPriorityAcrossARestart()
    {
        QTemporaryDir dir;
        qint64 wall = 1'700'000'000'000;
        const QHostAddress phone(QStringLiteral("192.168.1.20"));
        const QHostAddress moved(QStringLiteral("192.168.1.21"));
        const QHostAddress stranger(QStringLiteral("192.168.1.66"));
        {
            database::MyDataBase database(dir.path());
            TrustedPeers peers;
            PhoneAddressBook book(database, peers, [&wall] { return wall; });
            peers.trust(phone, "u1");
            peers.trust(phone, "u1"); // written once
            wall += kHour;
            peers.trust(moved, "u1");
            peers.trust(stranger, "u2");
            QTRY_COMPARE(await(await(database.database())->phoneAddresses().heardSince(0)).size(), std::size_t(3));
            QCoro::waitFor(book.forget("u2"));
            QVERIFY(!peers.hasPriority(stranger));
        }
        // The desktop starts again 23 hours later.
        wall += 23 * kHour;
        database::MyDataBase database(dir.path());
        TrustedPeers peers;
        PhoneAddressBook book(database, peers, [&wall] { return wall; });
        QCoro::waitFor(book.restore());
        QVERIFY(!peers.hasPriority(phone)); // heard 24 hours ago
        QVERIFY(peers.hasPriority(moved));
        QVERIFY(!peers.isTrusted(moved)); // trust needs a heartbeat in this run
        QVERIFY(!peers.hasPriority(stranger));
        QVERIFY(!peers.renew(moved, "u1")); // and the store's word
    }
};

QTEST_GUILESS_MAIN(TestPhoneAddressBook)
#include "test_phone_address_book.moc"
