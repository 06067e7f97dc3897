#include "core/database/collection_id.h"
#include "core/database/my_database.h"
#include "store_fixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ombrix;
using namespace ombrix::database;
using ombrix::test::await;

namespace {

// The parent folder must exist, as opening for writing creates or empties the file but makes no
// folders. QFile closes on leaving, so the bytes are written out before the caller opens a store
// there.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestMyDataBase : public QObject {
    Q_OBJECT
private slots:
    void livesInTheAppDataFolderByDefault()
    {
        // Only the path is asked for, which creates no file, as the next test checks.
        QCOMPARE(MyDataBase().filePath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/default.sqlite"));
    }

    void createsItsFolderAndFileOnFirstUse()
    {
        QTemporaryDir dir;
        // Several missing levels, so creating just the last folder would not be enough.
        const QString folder = dir.path() + QStringLiteral("/not/yet/there");
        MyDataBase db(folder);
        QVERIFY(!QFile::exists(db.filePath()));
        await(db.database());
        QVERIFY(QFile::exists(folder + QStringLiteral("/default.sqlite")));
    }

    void callsDuringTheFirstOpeningShareIt()
    {
        QTemporaryDir dir;
        MyDataBase db(dir.path());
        // Both start before the loop runs, so the second finds the first opening under way.
        auto first = db.database();
        auto second = db.database();
        Store *a = await(std::move(first));
        Store *b = await(std::move(second));
        QVERIFY(a);
        QCOMPARE(a, b);
        // A call after the opening has ended gets the same store, not a second one.
        QCOMPARE(await(db.database()), a);
    }

    // A window torn down while its first question to the store is opening
    // it: the waiter hears an error instead of resuming into the freed store.
    void aWaiterOfAnOpeningOutlivedByItsStoreFails()
    {
        QTemporaryDir dir;
        auto outcome = std::make_shared<QString>();
        auto ask = [](MyDataBase &db, std::shared_ptr<QString> into) -> QCoro::Task<> {
            try {
                co_await db.database();
                *into = QStringLiteral("opened");
            } catch (const std::exception &) {
                *into = QStringLiteral("failed");
            }
        };
        {
            MyDataBase db(dir.path());
            ask(db, outcome);
        }
        QTRY_COMPARE(*outcome, QStringLiteral("failed"));
    }

    void failedOpeningFailsItsWaitersAndIsTriedAgain_data()
    {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("folder taken by a file") << true;
        QTest::newRow("file is not a database") << false;
    }
    void failedOpeningFailsItsWaitersAndIsTriedAgain()
    {
        QFETCH(bool, folderIsAFile);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/store");
        if (folderIsAFile) {
            writeFile(folder, "in the way");
        } else {
            QVERIFY(QDir().mkpath(folder));
            // The content matters: SQLite would accept an empty file as a new database.
            writeFile(folder + QStringLiteral("/default.sqlite"), QByteArray(4096, 'x'));
        }
        MyDataBase db(folder);

        // Both calls start before either is awaited, so one failed opening has to reach two
        // waiters.
        auto first = db.database();
        auto second = db.database();
        QVERIFY_THROWS_EXCEPTION(std::exception, await(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(std::move(second)));

        // The obstacle goes but the MyDataBase stays, so a remembered failure would show in the
        // next call.
        QVERIFY(QFile::remove(folderIsAFile ? folder : folder + QStringLiteral("/default.sqlite")));
        Store *store = await(db.database());
        QVERIFY(store);
        // A query shows that the second attempt gave a working store, not just a pointer.
        QCOMPARE(await(store->devices().countByDeviceUuid(QStringLiteral("u"))), 0);
    }

    void recordsCollectionsPropertiesAndVersion()
    {
        QCOMPARE(collectionId("Asset"), Q_INT64_C(-2933289051367723566));
        QCOMPARE(collectionId("Device"), Q_INT64_C(3491430514663294648));

        QTemporaryDir dir;
        MyDataBase db(dir.path());
        await(db.database());

        SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(file.execAndGet("PRAGMA user_version").getInt(), 4);
        SQLite::Statement rows(file, "SELECT collection, collectionId, property, number, type FROM StoreSchema"
                                     " ORDER BY collection, number");
        QStringList seen;
        while (rows.executeStep()) {
            seen << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(QString::fromStdString(rows.getColumn(0).getString()))
                        .arg(rows.getColumn(1).getInt64())
                        .arg(QString::fromStdString(rows.getColumn(2).getString()),
                             rows.getColumn(3).isNull() ? QStringLiteral("-")
                                                        : QString::number(rows.getColumn(3).getInt()),
                             QString::fromStdString(rows.getColumn(4).getString()));
        }
        const QStringList expected{
            QStringLiteral("Asset -2933289051367723566 id - id"),
            QStringLiteral("Asset -2933289051367723566 albumName 0 text"),
            QStringLiteral("Asset -2933289051367723566 assetId 1 text"),
            QStringLiteral("Asset -2933289051367723566 createdTime 2 int64"),
            QStringLiteral("Asset -2933289051367723566 mimeType 3 text"),
            QStringLiteral("Asset -2933289051367723566 modifiedTime 4 int64"),
            QStringLiteral("Asset -2933289051367723566 savedPath 5 text"),
            QStringLiteral("Asset -2933289051367723566 thumbNailSavedPath 6 text"),
            QStringLiteral("Asset -2933289051367723566 title 7 text"),
            QStringLiteral("Device 3491430514663294648 id - id"),
            QStringLiteral("Device 3491430514663294648 deviceName 0 text"),
            QStringLiteral("Device 3491430514663294648 deviceUuid 1 text"),
            QStringLiteral("Device 3491430514663294648 platform 2 text"),
        };
        QCOMPARE(seen, expected);
        QCOMPARE(QString::fromStdString(file.execAndGet("PRAGMA journal_mode").getString()), QStringLiteral("wal"));
    }

    void reopensItsOwnFileAndRefusesANewerOne()
    {
        QTemporaryDir dir;
        {
            MyDataBase db(dir.path());
            await(await(db.database())->assets().insert(test::asset(test::text("A"), test::text("x"))));
        }
        {
            MyDataBase db(dir.path());
            QCOMPARE(await(await(db.database())->assets().assetIds()).size(), size_t(1));
        }
        {
            SQLite::Database file((dir.path() + QStringLiteral("/default.sqlite")).toStdString(),
                                  SQLite::OPEN_READWRITE);
            file.exec("PRAGMA user_version = 5");
        }
        MyDataBase db(dir.path());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(db.database()));
        SQLite::Database file((dir.path() + QStringLiteral("/default.sqlite")).toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(file.execAndGet("SELECT COUNT(*) FROM Asset").getInt(), 1);
    }
};

// Supplies a QCoreApplication, whose event loop await needs, without a display.
QTEST_GUILESS_MAIN(TestMyDataBase)
#include "test_my_database.moc"
