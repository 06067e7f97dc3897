#include "../identity/await_task.h"
#include "log_capture.h"
#include "core/storage/preference_files.h"
#include "core/storage/storage_utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace ombrix;
using ombrix::test::awaitTask;
using ombrix::test::LogCapture;

namespace {

// A file that can't be opened yields a marker instead of an empty array, so a missing file never
// compares equal to an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failing QVERIFY in here returns only from this helper: the test is marked as failed, but the
// caller runs on.
void put(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Returns once a zero timer started now has run, and with it every one
// started before it: that is when the writes of the turn before are saved.
void nextTurn()
{
    bool turned = false;
    QObject context;
    QTimer::singleShot(0, &context, [&turned] { turned = true; });
    QVERIFY(QTest::qWaitFor([&turned] { return turned; }));
}

} // namespace

class TestStorageUtils : public QObject {
    Q_OBJECT
private slots:
    void firstRunCreatesAnEmptyObject()
    {
        QTemporaryDir dir;
        const PreferenceFiles files(dir.path());
        QCOMPARE(files.mainPath(), dir.path() + "/OmbrixStorage.gs");
        QCOMPARE(files.backupPath(), dir.path() + "/OmbrixStorage.bak");

        StorageUtils storage(dir.path());
        awaitTask(storage.init());
        awaitTask(storage.saved());
        QCOMPARE(contentOf(files.mainPath()), QByteArray("{}"));
        QCOMPARE(contentOf(files.backupPath()), QByteArray("{}"));
        QVERIFY(storage.getKeys().isEmpty());
    }

    void writesAreReadableAtOnceAndSavedTogether()
    {
        QTemporaryDir dir;
        const PreferenceFiles files(dir.path());
        put(files.mainPath(), R"({"key_locale":"en_us"})");
        StorageUtils storage(dir.path());
        awaitTask(storage.init());
        QCOMPARE(storage.read("key_locale"), QString("en_us"));
        QCOMPARE(storage.saveCount(), 0); // nothing to repair

        storage.write("key_locale", "zh_Hans_CN");
        storage.write("other", "1");
        storage.write("key_locale", "fr");
        QCOMPARE(storage.read("key_locale"), QString("fr"));
        QCOMPARE(storage.getKeys(), QStringList({"key_locale", "other"}));
        QTRY_COMPARE(storage.saveCount(), 1);
        // A save is a zero timer: once a later one has run, so has every
        // one those writes could have queued.
        nextTurn();
        QCOMPARE(storage.saveCount(), 1);

        // Saves of later turns follow in order: the last write wins on disk.
        storage.write("key_locale", "zh_Hans_CN");
        QTRY_COMPARE(storage.saveCount(), 2);
        storage.write("other", "2");
        awaitTask(storage.saved());
        QCOMPARE(storage.saveCount(), 3);
        const QByteArray expected = R"({"key_locale":"zh_Hans_CN","other":"2"})";
        QCOMPARE(contentOf(files.mainPath()), expected);
        QCOMPARE(contentOf(files.backupPath()), expected);
    }

    void aWriteBeforeLoadingWinsAndIsSaved()
    {
        QTemporaryDir dir;
        const PreferenceFiles files(dir.path());
        put(files.mainPath(), R"({"key_locale":"en_us","kept":"yes"})");
        StorageUtils storage(dir.path());
        storage.write("key_locale", "zh_Hans_CN");
        nextTurn();
        QCOMPARE(storage.saveCount(), 0); // a file not yet read is never overwritten
        awaitTask(storage.init());
        QCOMPARE(storage.read("key_locale"), QString("zh_Hans_CN"));
        QCOMPARE(storage.read("kept"), QString("yes"));
        awaitTask(storage.saved());
        QCOMPARE(contentOf(files.mainPath()), QByteArray(R"({"kept":"yes","key_locale":"zh_Hans_CN"})"));
    }

    void recovery_data()
    {
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QStringList>("logged");
        const QString corrupted = "[StorageUtils] Corrupted box, recovering backup file";
        const QString lost = "[StorageUtils] Can not recover Corrupted box";
        QTest::newRow("truncated main, intact backup")
            << QByteArray("{\"key_locale\":\"zh_Ha") << QByteArray(R"({"key_locale":"zh_Hans_CN"})")
            << QByteArray(R"({"key_locale":"zh_Hans_CN"})") << QStringList{corrupted};
        // Valid JSON whose top level is an array: parsing without an error is not enough for the
        // main file to be accepted.
        QTest::newRow("main not an object") << QByteArray("[1]") << QByteArray(R"({"key_locale":"en_us"})")
                                            << QByteArray(R"({"key_locale":"en_us"})") << QStringList{corrupted};
        // A backup of nothing but whitespace counts as empty, not corrupt: the result is {} and
        // the second message stays out. Compare "both corrupt", where the backup has unparsable
        // text and both messages are expected.
        QTest::newRow("blank backup") << QByteArray("{") << QByteArray(" \n\t") << QByteArray("{}")
                                      << QStringList{corrupted};
        QTest::newRow("no backup") << QByteArray("{") << QByteArray() << QByteArray("{}") << QStringList{corrupted};
        QTest::newRow("both corrupt") << QByteArray("{") << QByteArray("{\"key") << QByteArray("{}")
                                      << QStringList{corrupted, lost};
    }
    void recovery()
    {
        QFETCH(QByteArray, main);
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, result);
        QFETCH(QStringList, logged);

        QTemporaryDir dir;
        const PreferenceFiles files(dir.path());
        put(files.mainPath(), main);
        // An empty backup column means that no backup file is created at all, which is how the "no
        // backup" row works.
        if (!backup.isEmpty())
            put(files.backupPath(), backup);
        LogCapture log;
        StorageUtils storage(dir.path());
        awaitTask(storage.init());
        awaitTask(storage.saved());
        // The whole list is compared, so an additional, missing or reordered message fails the row
        // too.
        QCOMPARE(log.lines(), logged);
        // Both files repaired.
        QCOMPARE(contentOf(files.mainPath()), result);
        QCOMPARE(contentOf(files.backupPath()), result);
    }

    void anInterruptedSaveLeavesTheOldFilesWhole()
    {
        QTemporaryDir dir;
        const PreferenceFiles files(dir.path());
        const QByteArray old = R"({"key_locale":"en_us"})";
        QCOMPARE(files.save(old), QString());
        try {
            // The callback throws from inside save(), and the exception has to travel out to the
            // catch below. A save() that swallowed it, or never ran the callback, would reach
            // QFAIL.
            files.save(R"({"key_locale":"zh_Hans_CN"})", [] { throw std::runtime_error("power cut"); });
            QFAIL("the interruption did not happen");
        } catch (const std::runtime_error &) {
        }
        QCOMPARE(contentOf(files.mainPath()), old);
        QCOMPARE(contentOf(files.backupPath()), old);
        // Listing the folder shows that the broken save left no extra file beside the two.
        // entryList sorts by name, hence .bak before .gs.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"OmbrixStorage.bak", "OmbrixStorage.gs"}));
    }

    void withoutADocumentsFolderValuesHoldInMemory()
    {
        StorageUtils storage;
        // Without a folder init() fails, yet the object stays usable: later writes can be read
        // back, and an unknown key gives nullopt.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(storage.init()));
        storage.write("key_locale", "zh_Hans_CN");
        QCOMPARE(storage.read("key_locale"), QString("zh_Hans_CN"));
        QCOMPARE(storage.read("missing"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestStorageUtils)
#include "test_storage_utils.moc"
