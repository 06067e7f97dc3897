#include "../identity/await_task.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <optional>

using namespace ombrix;
using namespace Qt::StringLiterals;
using ombrix::test::awaitTask;
using Refusal = BackupLocation::Refusal;

Q_DECLARE_METATYPE(std::optional<BackupLocation::Refusal>)

namespace {

// As a user who may not write there: root writes anywhere, so the check
// runs in a child that gives up root first.
std::optional<Refusal> checkAsNobody(const QString &folder, const QString &thumbnails)
{
    if (::geteuid() != 0)
        return BackupLocation::check(folder, thumbnails).refusal;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        const auto refusal = BackupLocation::check(folder, thumbnails).refusal;
        ::_exit(refusal ? int(*refusal) : 99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    if (code == 99)
        return std::nullopt;
    return code == 100 ? std::optional(Refusal::CannotCreate) : std::optional(Refusal(code));
}

} // namespace

class TestBackupLocation : public QObject {
    Q_OBJECT
private slots:
    void choosingAFolder_data()
    {
        QTest::addColumn<QString>("candidate"); // "@" stands for the test's own folder
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<std::optional<Refusal>>("refusal");
        QTest::newRow("existing folder") << u"@/Photos"_s << false << std::optional<Refusal>();
        QTest::newRow("missing, can be created") << u"@/new/deeper"_s << false << std::optional<Refusal>();
        QTest::newRow("missing, cannot be created")
            << u"@/a-file/inside"_s << false << std::optional(Refusal::CannotCreate);
        QTest::newRow("not writable") << u"@/readonly"_s << true << std::optional(Refusal::NotWritable);
        QTest::newRow("the thumbnails folder")
            << u"@/Thumbnails"_s << false << std::optional(Refusal::InsideThumbnails);
        QTest::newRow("inside the thumbnails folder")
            << u"@/Thumbnails/x/../y"_s << false << std::optional(Refusal::InsideThumbnails);
        QTest::newRow("a link to the thumbnails folder")
            << u"@/thumbs-link"_s << false << std::optional(Refusal::InsideThumbnails);
        QTest::newRow("the root") << u"/"_s << false << std::optional(Refusal::SystemFolder);
        QTest::newRow("a system folder") << u"/usr/share"_s << false << std::optional(Refusal::SystemFolder);
        QTest::newRow("the parent of homes") << u"/home"_s << false << std::optional(Refusal::SystemFolder);
        QTest::newRow("a link to the root") << u"@/root-link"_s << false << std::optional(Refusal::SystemFolder);
    }
    void choosingAFolder()
    {
        QFETCH(QString, candidate);
        QFETCH(bool, asNobody);
        QFETCH(std::optional<Refusal>, refusal);
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
        QVERIFY(QDir(dir.path()).mkpath(u"Photos"_s));
        QVERIFY(QDir(dir.path()).mkpath(u"Thumbnails"_s));
        QVERIFY(QDir(dir.path()).mkpath(u"readonly"_s));
        QFile(dir.filePath(u"a-file"_s)).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(dir.filePath(u"Thumbnails"_s), dir.filePath(u"thumbs-link"_s)));
        QVERIFY(QFile::link(u"/"_s, dir.filePath(u"root-link"_s)));
        const QString thumbnails = dir.path() + u"/Thumbnails/"_s;
        candidate.replace(u"@"_s, dir.path());

        if (asNobody) {
            QCOMPARE(checkAsNobody(candidate, thumbnails), refusal);
            return;
        }
        const BackupLocation::Checked checked = BackupLocation::check(candidate, thumbnails);
        QCOMPARE(checked.refusal, refusal);
        QCOMPARE(checked.folder.has_value(), !refusal.has_value());
        if (checked.folder) {
            QCOMPARE(*checked.folder, QFileInfo(candidate).canonicalFilePath());
            // The probe leaves nothing behind.
            QVERIFY(QDir(*checked.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        }
    }

    // The choice and every earlier folder are kept with the preferences, and
    // a later start reads them back; a chosen folder that is gone is never
    // replaced by another.
    void choiceIsKeptAndAMissingFolderIsNotReplaced()
    {
        QTemporaryDir dir;
        const QString documents = dir.path();
        const QString fallback = documents + u"/Ombrix Desktop"_s;
        const QString chosen = documents + u"/Drive/Photos"_s;
        QVERIFY(QDir().mkpath(chosen));
        {
            StorageUtils storage(documents);
            awaitTask(storage.init());
            BackupLocation location(fallback, documents + u"/Thumbnails/"_s, true);
            QCOMPARE(location.uploadFolder(), std::nullopt); // not before the preferences are read
            location.load(storage);
            QCOMPARE(location.uploadFolder(), fallback);
            QSignalSpy changed(&location, &BackupLocation::changed);
            location.choose(chosen, storage);
            location.setSortByDate(true, storage);
            QCOMPARE(changed.size(), 2);
            QCOMPARE(storage.read(BackupLocation::folderKey), chosen);
            QCOMPARE(storage.read(BackupLocation::sortByDateKey), u"true"_s);
            awaitTask(storage.saved());
        }
        StorageUtils storage(documents);
        awaitTask(storage.init());
        BackupLocation location(fallback, documents + u"/Thumbnails/"_s, true);
        location.load(storage);
        QCOMPARE(location.current(), chosen);
        QVERIFY(location.sortByDate());
        QCOMPARE(location.knownFolders(), (QStringList{chosen, fallback}));
        QCOMPARE(location.uploadFolder(), chosen);
        QVERIFY(location.available());

        QVERIFY(QDir(documents + u"/Drive"_s).removeRecursively()); // the drive is unplugged
        QCOMPARE(location.uploadFolder(), std::nullopt);
        QVERIFY(!location.available());
        QVERIFY(!QFileInfo::exists(chosen));

        // Back to the default folder: the chosen one stays known.
        location.choose(fallback, storage);
        QCOMPARE(location.uploadFolder(), fallback);
        QCOMPARE(location.knownFolders(), (QStringList{fallback, chosen}));
    }

    void storedChoiceThatCannotBeAFolderIsIgnored()
    {
        QTemporaryDir dir;
        StorageUtils storage(dir.path());
        awaitTask(storage.init());
        const QString fallback = dir.path() + u"/Ombrix Desktop"_s;
        for (const QString &stored : {u"/"_s, u"relative/path"_s, u"/etc"_s, dir.path() + u"/Thumbnails/x"_s}) {
            storage.write(BackupLocation::folderKey, stored);
            storage.write(BackupLocation::pastFoldersKey, u"[\"/\", 7, \"relative\"]"_s);
            BackupLocation location(fallback, dir.path() + u"/Thumbnails/"_s, true);
            location.load(storage);
            QCOMPARE(location.current(), fallback);
            QCOMPARE(location.knownFolders(), QStringList{fallback});
        }
    }
};

QTEST_GUILESS_MAIN(TestBackupLocation)
#include "test_backup_location.moc"
