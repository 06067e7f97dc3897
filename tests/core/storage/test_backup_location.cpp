#include "../identity/await_task.h"
#include "core/common/backup_folder_files.h"
#include "core/platform/disk_commit.h"
#include "core/storage/backup_folder_marker.h"
#include "core/storage/backup_folder_check.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>

using namespace ombrix;
using namespace Qt::StringLiterals;
using ombrix::test::awaitTask;
using Refusal = BackupFolderCheck::Refusal;

Q_DECLARE_METATYPE(std::optional<BackupFolderCheck::Refusal>)
Q_DECLARE_METATYPE(std::optional<ombrix::FolderProblem>)

namespace {

// A disk whose every write fails, as a full or read-only one does.
class FailingDisk : public DiskCommit {
public:
    FailingDisk() { DiskCommit::install(this); }
    ~FailingDisk() override { DiskCommit::install(nullptr); }
    bool write(QFileDevice &, const char *, qint64, QString *error) override
    {
        *error = QStringLiteral("No space left on device");
        return false;
    }
};

} // namespace

namespace {

// As a user who may not write there: root writes anywhere, so the check
// runs in a child that gives up root first.
std::optional<Refusal> checkAsNobody(const QString &folder, const QString &thumbnails)
{
    if (::geteuid() != 0)
        return BackupFolderCheck::createAndMark(folder, thumbnails).refusal;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        const auto refusal = BackupFolderCheck::createAndMark(folder, thumbnails).refusal;
        ::_exit(refusal ? int(*refusal) : 99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    if (code == 99)
        return std::nullopt;
    return code == 100 ? std::optional(Refusal::CannotCreate) : std::optional(Refusal(code));
}

// A missing or unreadable marker gives an empty array, so the before and after values can be
// compared without a separate case for "no file".
QByteArray markerOf(const QString &folder)
{
    QFile file(folder + QLatin1Char('/') + kBackupFolderMarkerName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry but the marker, hidden ones included.
QStringList entriesBesideTheMarker(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(kBackupFolderMarkerName);
    return names;
}

void chooseFolder(BackupLocation &location, const QString &folder, StorageUtils &storage)
{
    const BackupFolderCheck::Checked checked = BackupFolderCheck::createAndMark(folder, location.thumbnailsFolder());
    QVERIFY(checked.folder);
    location.choose(*checked.folder, checked.markerId, storage);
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
        const BackupFolderCheck::Checked checked = BackupFolderCheck::createAndMark(candidate, thumbnails);
        QCOMPARE(checked.refusal, refusal);
        QCOMPARE(checked.folder.has_value(), !refusal.has_value());
        if (checked.folder) {
            QCOMPARE(*checked.folder, QFileInfo(candidate).canonicalFilePath());
            // The folder gets its marker, and nothing else.
            QCOMPARE(markerOf(*checked.folder), checked.markerId.toLatin1() + '\n');
            QVERIFY(BackupFolderMarker::isValidId(checked.markerId));
            QCOMPARE(entriesBesideTheMarker(*checked.folder), QStringList());
        }
    }

    // What the current folder's marker makes of it, at the first upload. "@"
    // is the default folder, "drive" a chosen one on a drive; an earlier run
    // either chose it, or an earlier version of the program named it without
    // a marker.
    void marker_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("marker"); // "new", "unchanged" or "none"
        QTest::addColumn<bool>("folderAfter");
        // Why it is not available, as the window says it.
        QTest::addColumn<std::optional<FolderProblem>>("problem");
        const auto row = [](const char *scenario, bool available, const char *marker, bool folderAfter,
                            std::optional<FolderProblem> problem = {}) {
            QTest::newRow(scenario) << QString::fromLatin1(scenario) << available << QString::fromLatin1(marker)
                                    << folderAfter << problem;
        };
        row("@ first use: made and marked", true, "new", true);
        row("@ used before, then deleted: not made again", false, "none", false, FolderProblem::Missing);
        row("@ first use, on a disk that takes no file", false, "none", true, FolderProblem::NotWritable);
        row("drive chosen before: marker present", true, "unchanged", true);
        row("drive chosen before, away: folder moved aside", false, "none", false, FolderProblem::Missing);
        row("drive chosen before, away: emptied and made again", false, "none", true, FolderProblem::NoMarker);
        row("drive chosen before, away: its mount point in the mount table, empty", false, "none", false,
            FolderProblem::DriveNotMounted);
        row("drive chosen before, holds another id", false, "unchanged", true, FolderProblem::OtherMarker);
        row("drive from an earlier version, with photos", true, "new", true);
        row("drive from an earlier version, empty (a mount point)", false, "none", true, FolderProblem::NoMarker);
        row("drive from an earlier version, missing", false, "none", false, FolderProblem::Missing);
        row("drive from an earlier version, marked in a run whose preferences were lost", true, "unchanged", true);
    }
    void marker()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, available);
        QFETCH(QString, marker);
        QFETCH(bool, folderAfter);
        QFETCH(std::optional<FolderProblem>, problem);
        QTemporaryDir dir;
        const QString fallback = dir.path() + u"/Ombrix Desktop"_s;
        const QString drive = dir.path() + u"/Drive/Photos"_s;
        const QString thumbnails = dir.path() + u"/Thumbnails/"_s;
        const QString folder = scenario.startsWith(u'@') ? fallback : drive;
        StorageUtils storage(dir.path());
        awaitTask(storage.init());
        QString ignored;
        {
            BackupLocation earlier(fallback, thumbnails, true);
            earlier.load(storage);
            if (scenario.contains(u"used before"_s)) {
                QCOMPARE(earlier.markUploadFolder(), fallback);
                QCoreApplication::processEvents(); // the id reaches the preferences
                QVERIFY(QDir(fallback).removeRecursively());
            }
            if (scenario.contains(u"chosen before"_s)) {
                QVERIFY(QDir().mkpath(drive));
                chooseFolder(earlier, drive, storage);
            }
        }
        if (scenario.contains(u"earlier version"_s))
            storage.write(BackupLocation::folderKey, drive);
        if (scenario.contains(u"with photos"_s) || scenario.contains(u"empty"_s) || scenario.contains(u"lost"_s))
            QVERIFY(QDir().mkpath(drive));
        if (scenario.contains(u"with photos"_s))
            QVERIFY(QFile(drive + u"/IMG_0001.JPG"_s).open(QIODevice::WriteOnly));
        if (scenario.contains(u"lost"_s))
            QVERIFY(BackupFolderMarker::write(drive, &ignored));
        if (scenario.contains(u"moved aside"_s))
            QVERIFY(QDir().rename(dir.path() + u"/Drive"_s, dir.path() + u"/Drive.away"_s));
        if (scenario.contains(u"emptied"_s)) {
            QVERIFY(QDir(drive).removeRecursively());
            QVERIFY(QDir().mkpath(drive));
        }
        if (scenario.contains(u"another id"_s))
            QVERIFY(BackupFolderMarker::write(drive, &ignored));
        const QString mountTable = dir.path() + u"/fstab"_s;
        if (scenario.contains(u"mount table"_s)) {
            QVERIFY(QDir(drive).removeRecursively());
            QFile table(mountTable);
            QVERIFY(table.open(QIODevice::WriteOnly));
            table.write("UUID=0a1b /\040nothing ext4 defaults 0 2\n");
            table.write("LABEL=Photos " + QFile::encodeName(dir.path()) + "/Drive ext4 noauto,user 0 0\n");
        }
        std::optional<FailingDisk> failing;
        if (scenario.contains(u"takes no file"_s))
            failing.emplace();
        const QByteArray markerBefore = markerOf(folder);
        const QStringList entriesBefore = entriesBesideTheMarker(folder);

        BackupLocation location(fallback, thumbnails, true);
        location.setMountTable(mountTable);
        location.load(storage);
        if (scenario.contains(u"takes no file"_s)) // an upload's first use meets the disk
            QCOMPARE(location.markUploadFolder(), std::nullopt);
        const FolderAvailability state = location.markAndCheckAvailability();
        QCOMPARE(state.problem, problem);
        QCOMPARE(state.folder, folder);
        QCOMPARE(state.mountPoint, problem == FolderProblem::DriveNotMounted ? dir.path() + u"/Drive"_s : QString());
        QCOMPARE(location.current(), folder);
        QCOMPARE(location.markUploadFolder(), available ? std::optional(folder) : std::nullopt);
        QCOMPARE(location.markAndCheckAvailable(), available);
        QCOMPARE(location.markAndCheckFolder(folder), available);
        QCOMPARE(QFileInfo(folder).isDir(), folderAfter);
        // Nothing but the marker is ever written.
        QCOMPARE(entriesBesideTheMarker(folder), entriesBefore);

        const QByteArray markerAfter = markerOf(folder);
        if (marker == u"none"_s) {
            QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + kBackupFolderMarkerName));
            return;
        }
        if (marker == u"unchanged"_s)
            QCOMPARE(markerAfter, markerBefore);
        else
            QVERIFY(markerAfter != markerBefore);
        if (!available)
            return;
        // The id the marker holds is kept with the folder, for the next run.
        const QString id = QString::fromLatin1(markerAfter.trimmed());
        QCOMPARE(location.markerId(folder), id);
        QCoreApplication::processEvents();
        const QByteArray ids = storage.read(BackupLocation::folderIdsKey).value_or(QString()).toUtf8();
        QCOMPARE(QJsonDocument::fromJson(ids).object().value(folder).toString(), id);
    }

    // A folder that lost its marker, the current one or an earlier one, is
    // taken again only when the user chooses it again.
    void choosingAgainAcceptsTheFolderAnew()
    {
        QTemporaryDir dir;
        const QString fallback = dir.path() + u"/Ombrix Desktop"_s;
        const QString drive = dir.path() + u"/Drive"_s;
        const QString other = dir.path() + u"/Other"_s;
        StorageUtils storage(dir.path());
        awaitTask(storage.init());
        BackupLocation location(fallback, dir.path() + u"/Thumbnails/"_s, true);
        location.load(storage);
        chooseFolder(location, drive, storage);
        const QString first = location.markerId(drive);
        QVERIFY(QDir(drive).removeRecursively());
        QVERIFY(QDir().mkpath(drive));
        QCOMPARE(location.markUploadFolder(), std::nullopt);

        chooseFolder(location, drive, storage);
        QCOMPARE(location.markUploadFolder(), drive);
        QVERIFY(location.markerId(drive) != first);

        // The earlier folders are checked the same way.
        chooseFolder(location, other, storage);
        QVERIFY(location.markAndCheckFolder(drive));
        QVERIFY(QDir(drive).removeRecursively());
        QVERIFY(QDir().mkpath(drive));
        QVERIFY(!location.markAndCheckFolder(drive));
        QVERIFY(!location.markAndCheckFolder(dir.path() + u"/Unknown"_s)); // never a backup folder
    }

    // Something other than our own regular file in the marker's place (put
    // there by someone who may write to the folder) makes the folder not
    // available, is left as it is, and never holds the check: a FIFO would
    // wait for a writer for ever if it were opened to read.
    void markerThatIsNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << u"fifo"_s;
        QTest::newRow("link to a copy of the marker") << u"link to marker"_s;
        QTest::newRow("link to a device") << u"link to device"_s;
        QTest::newRow("folder") << u"folder"_s;
    }
    void markerThatIsNotAFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString drive = dir.path() + u"/Drive"_s;
        const QString marker = drive + QLatin1Char('/') + kBackupFolderMarkerName;
        const QString copy = dir.path() + u"/copy"_s;
        StorageUtils storage(dir.path());
        awaitTask(storage.init());
        BackupLocation location(dir.path() + u"/Ombrix Desktop"_s, dir.path() + u"/Thumbnails/"_s, true);
        location.load(storage);
        chooseFolder(location, drive, storage);
        QCOMPARE(location.markUploadFolder(), drive);
        QVERIFY(QFile::copy(marker, copy));
        QVERIFY(QFile::remove(marker));
        const QByteArray path = QFile::encodeName(marker);
        if (kind == u"fifo"_s)
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        if (kind == u"link to marker"_s)
            QVERIFY(QFile::link(copy, marker));
        if (kind == u"link to device"_s)
            QVERIFY(QFile::link(u"/dev/zero"_s, marker));
        if (kind == u"folder"_s)
            QVERIFY(QDir().mkdir(marker));

        // On a thread of its own, so that a check that does wait fails the
        // test instead of hanging it.
        std::promise<std::pair<std::optional<QString>, bool>> checked;
        std::promise<void> finished;
        std::thread check([&] {
            checked.set_value({location.markUploadFolder(), location.markAndCheckFolder(drive)});
            finished.set_value();
        });
        auto result = checked.get_future();
        const bool answered = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Lets every read stuck on the FIFO go, so that the thread can be
        // joined: each open of it is let through as it comes, until the
        // thread says it has finished.
        const auto over = finished.get_future();
        while (over.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        check.join();
        QVERIFY2(answered, "the check waited on what is in the marker's place");
        QCOMPARE(result.get(), std::pair(std::optional<QString>(), false));
        // Not replaced: it is not known to be ours to replace.
        struct stat status {};
        QCOMPARE(::lstat(path.constData(), &status), 0);
        QVERIFY(!S_ISREG(status.st_mode));
    }

    void mountPointsFromFstab()
    {
        // The sample mixes tabs and runs of spaces between fields, nests one mount point in
        // another, and includes a comment line and a swap line without a mount point. The doubled
        // backslash puts the four characters \040 into the text, which is how fstab writes a space
        // (octal 40 is 32).
        const QByteArray fstab = "# <file system> <mount point> <type> <options> <dump> <pass>\n"
                                 "UUID=1 / ext4 errors=remount-ro 0 1\n"
                                 "UUID=2\t/mnt/photos  ext4 nofail 0 2\n"
                                 "LABEL=x /mnt/photos/inner vfat defaults 0 0\n"
                                 "/dev/sdb1 /media/My\\040Drive exfat defaults 0 0\n"
                                 "/swapfile none swap sw 0 0\n";
        const auto mountPointOf = [&fstab](const QString &folder) {
            return BackupFolderMarker::fstabMountPointOf(folder, fstab);
        };
        QCOMPARE(mountPointOf(u"/mnt/photos"_s), u"/mnt/photos"_s);
        QCOMPARE(mountPointOf(u"/mnt/photos/2023/"_s), u"/mnt/photos"_s);
        // Both /mnt/photos and /mnt/photos/inner contain this path; the longer one wins.
        QCOMPARE(mountPointOf(u"/mnt/photos/inner/x"_s), u"/mnt/photos/inner"_s);
        QCOMPARE(mountPointOf(u"/media/My Drive/Backup"_s), u"/media/My Drive"_s);
        // Whole path components are compared, so sharing the letters of /mnt/photos is not enough.
        QCOMPARE(mountPointOf(u"/mnt/photos2"_s), QString());
        // Lies on the root file system alone. The "/" entry is not reported, since it would match
        // every path.
        QCOMPARE(mountPointOf(u"/home/me/Pictures"_s), QString());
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
            QCOMPARE(location.markUploadFolder(), std::nullopt); // not before the preferences are read
            location.load(storage);
            QCOMPARE(location.markUploadFolder(), fallback);
            QSignalSpy changed(&location, &BackupLocation::changed);
            chooseFolder(location, chosen, storage);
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
        QCOMPARE(location.markUploadFolder(), chosen);
        QVERIFY(location.markAndCheckAvailable());

        QVERIFY(QDir(documents + u"/Drive"_s).removeRecursively()); // the drive is unplugged
        QCOMPARE(location.markUploadFolder(), std::nullopt);
        QVERIFY(!location.markAndCheckAvailable());
        QVERIFY(!QFileInfo::exists(chosen));

        // Back to the default folder: the chosen one stays known.
        chooseFolder(location, fallback, storage);
        QCOMPARE(location.markUploadFolder(), fallback);
        QCOMPARE(location.knownFolders(), (QStringList{fallback, chosen}));
    }

    void storedChoiceThatCannotBeAFolderIsIgnored()
    {
        QTemporaryDir dir;
        StorageUtils storage(dir.path());
        awaitTask(storage.init());
        const QString fallback = dir.path() + u"/Ombrix Desktop"_s;
        // One value for each way a stored path can be unfit: the root, a relative path, a system
        // folder, and a place inside the thumbnails folder.
        for (const QString &stored : {u"/"_s, u"relative/path"_s, u"/etc"_s, dir.path() + u"/Thumbnails/x"_s}) {
            storage.write(BackupLocation::folderKey, stored);
            // None of these three entries may survive: the root is refused, 7 is not text, and the
            // last is not absolute. The known folders therefore shrink to the default alone.
            storage.write(BackupLocation::pastFoldersKey, u"[\"/\", 7, \"relative\"]"_s);
            // A new object in each pass, so nothing loaded from the previous value carries over.
            BackupLocation location(fallback, dir.path() + u"/Thumbnails/"_s, true);
            location.load(storage);
            QCOMPARE(location.current(), fallback);
            QCOMPARE(location.knownFolders(), QStringList{fallback});
        }
    }
};

QTEST_GUILESS_MAIN(TestBackupLocation)
#include "test_backup_location.moc"
