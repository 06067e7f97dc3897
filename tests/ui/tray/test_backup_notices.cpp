#include "core/connection/backup_activity.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"
#include "ui/tray/backup_notices.h"

#include <QCoreApplication>
#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class FakeNotifier : public Notifier {
public:
    void notify(const QString &title, const QString &message, NoticeAction action, const QString &label) override
    {
        notices << title + u" | "_s + message;
        actions << (action == NoticeAction::None ? QString() : label);
    }
    QStringList notices;
    QStringList actions; // each notice's button
};

class FakePrompt : public ConfirmationPrompt {
public:
    QCoro::Task<bool> showConnectConfirmDialog(QString deviceName, QString, const PromptWithdrawal &) override
    {
        asked << deviceName;
        co_return true;
    }
    QStringList asked;
};

// Notices on a clock only the test moves, for a window the test hides and shows.
struct Notices {
    std::chrono::steady_clock::time_point now{};
    bool hidden = true;
    StorageUtils storage;
    LanguageUtils language{storage};
    BackupActivity activity;
    FakeNotifier notifier;
    BackupNotices notices{activity, language, notifier, [this] { return hidden; }, [this] { return now; }};

    void commit(const QString &uuid, const QString &name) { activity.uploadCommitted(u"/b/x.jpg"_s, uuid, name); }
    // Moves the clock to `second` and lets the timer fire, as it would then.
    void at(double second)
    {
        now = std::chrono::steady_clock::time_point{} +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(second));
        notices.endQuietBursts();
    }
};

} // namespace

class TestBackupNotices : public QObject {
    Q_OBJECT
private slots:
    void oneNoticePerBurstAfterTenQuietSeconds()
    {
        Notices n;
        QCOMPARE(n.notices.nextCheck(), std::nullopt);
        n.at(0);
        n.commit(u"a"_s, u"Pixel 8"_s);
        QCOMPARE(n.notices.nextCheck(), std::chrono::milliseconds(10s));
        n.at(4);
        n.commit(u"a"_s, u"Pixel 8"_s);
        n.commit(u"b"_s, u"Galaxy"_s);
        QCOMPARE(n.notices.nextCheck(), std::chrono::milliseconds(10s));
        n.at(9);
        n.commit(u"a"_s, u"Pixel 8"_s);
        // Each phone's burst ends on its own: b was quiet from 4 s, a from 9 s.
        n.at(13.9);
        QVERIFY(n.notifier.notices.isEmpty());
        QCOMPARE(n.notices.nextCheck(), std::chrono::milliseconds(100));
        n.at(14);
        QCOMPARE(n.notifier.notices,
                 QStringList{u"Ombrix Desktop | 1 photo or video backed up from \u2068Galaxy\u2069"_s});
        n.at(18.99);
        QCOMPARE(n.notifier.notices.size(), 1);
        n.at(19);
        QCOMPARE(n.notifier.notices.last(),
                 u"Ombrix Desktop | 3 photos and videos backed up from \u2068Pixel 8\u2069"_s);
        QCOMPARE(n.notices.nextCheck(), std::nullopt);
        // Each opens the backup folder.
        QCOMPARE(n.notifier.actions, (QStringList{u"Open folder"_s, u"Open folder"_s}));

        // A new burst is counted afresh, in the language of the moment; one
        // whose phone is not known any more is told without a name.
        n.language.changeLocale(LanguageUtils::simplifiedChinese);
        n.commit(u"a"_s, u"Pixel 8"_s);
        n.at(19.5);
        n.commit(QString(), QString());
        n.at(29.5);
        QCOMPARE(n.notifier.notices.mid(2),
                 (QStringList{u"Ombrix Desktop | 已从\u2068Pixel 8\u2069备份 1 个照片和视频"_s,
                              u"Ombrix Desktop | 已备份 1 个照片和视频"_s}));
    }

    void nothingWhileTheWindowIsOnShow()
    {
        Notices n;
        n.hidden = false;
        n.commit(u"a"_s, u"Pixel 8"_s);
        n.at(10);
        n.notices.pairingRequested(u"Stranger"_s);
        QVERIFY(n.notifier.notices.isEmpty());
        // The burst seen in the window is over; hiding it afterwards tells nothing more.
        n.hidden = true;
        n.at(30);
        QVERIFY(n.notifier.notices.isEmpty());
    }

    // Uploads stop until the user acts: a folder problem is told whether the
    // window is on show or not, once per change, with the way to the settings.
    void folderProblemsAreNoticesAlways()
    {
        Notices n;
        n.hidden = false;
        n.activity.setFreeBytes(2 * 1024 * 1024);
        n.activity.setBackupFolderFull(true);
        n.activity.setBackupFolderFull(true); // still full: nothing new to tell
        QCOMPARE(n.notifier.notices,
                 QStringList{u"Backup folder is full | 2.0 MiB free; 256 MiB is always kept free for the system."_s});
        QCOMPARE(n.notifier.actions, QStringList{u"Open settings"_s});
        n.activity.setBackupFolderFull(false);

        const QString drive = u"/media/you/Photos & more/Ombrix Desktop"_s;
        n.activity.setBackupFolderState({drive, FolderProblem::DriveNotMounted, u"/media/you/Photos & more"_s});
        n.activity.setBackupFolderState({drive, FolderProblem::DriveNotMounted, u"/media/you/Photos & more"_s});
        QCOMPARE(n.notifier.notices.size(), 2);
        // Markup-safe, since some services read the body as markup.
        QCOMPARE(n.notifier.notices.last(),
                 u"Backup folder not available | /media/you/Photos ＆ more/Ombrix Desktop\n"
                 "The drive for /media/you/Photos ＆ more is not mounted. Backups wait until it is back."_s);
        // Another reason is news; coming back is not.
        n.hidden = true;
        n.activity.setBackupFolderState({drive, FolderProblem::NoMarker});
        n.activity.setBackupFolderState({drive});
        QCOMPARE(n.notifier.notices.size(), 3);
        QCOMPARE(n.notifier.actions.last(), u"Open settings"_s);
    }

    void aPairingRequestIsANoticeBeforeTheQuestion()
    {
        Notices n;
        FakePrompt dialog;
        NoticedPrompt prompt(dialog, n.notices);
        const PromptWithdrawal withdrawal;
        // The name as a notice shows it: cleaned like the dialog's, a run of
        // its own in the sentence, and no markup.
        auto asking = prompt.showConnectConfirmDialog(u"<a href='x'>Ann</a>\u202E & co"_s, u"10.0.0.9"_s, withdrawal);
        QCOMPARE(
            n.notifier.notices,
            QStringList{
                u"Connection request | \u2068‹a href='x'›Ann‹/a› ＆ co\u2069 is requesting to connect with Ombrix Desktop"_s});
        QCOMPARE(dialog.asked, QStringList{u"<a href='x'>Ann</a>\u202E & co"_s});
    }
};

QTEST_MAIN(TestBackupNotices)
#include "test_backup_notices.moc"
