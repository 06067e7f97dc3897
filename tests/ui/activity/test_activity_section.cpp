#include "ui/activity/activity_section.h"
#include "ui/activity/elided_label.h"
#include "core/connection/backup_activity.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"
#include "ui/widgets/normal_button.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ombrix::FolderAvailability)
Q_DECLARE_METATYPE(std::optional<std::uint64_t>)

namespace {

// Delivers events already queued, without waiting for new ones, so an update the section has
// posted is applied before the next check.
void settle()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestActivitySection : public QObject {
    Q_OBJECT
private slots:
    void lineFollowsTheRecord()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        // Captured by reference below, so advancing this variable moves the record's clock.
        auto now = std::chrono::steady_clock::time_point{};
        BackupActivity record([&] { return now; }, [] { return QDateTime(QDate(2026, 5, 1), QTime(9, 7)); });
        ActivitySection section(record, language);
        section.resize(318, 80);
        section.show();

        QCOMPARE(section.headingText(), u"Activity"_s);
        QCOMPARE(section.idleText(), u"Nothing backed up yet"_s);
        QVERIFY(!section.showsProgress());
        record.setBackupFolderFull(true);
        QCOMPARE(section.idleText(), u"Backup folder is full"_s);
        record.setBackupFolderFull(false);
        QCOMPARE(section.idleText(), u"Nothing backed up yet"_s);

        // One upload: its name, the bar and the percentage of its Content-Length.
        auto first = record.bodyStarted(u"/upload"_s, 4000);
        first->fileNamed(u"IMG_20260501_090700_with_a_rather_long_name.jpg"_s);
        // A whole progress interval passes on the fake clock before the bytes arrive, with no real
        // waiting.
        now += BackupActivity::kProgressInterval;
        first->received(1000);
        settle();
        QVERIFY(section.showsProgress());
        QCOMPARE(section.idleText(), QString());
        QCOMPARE(section.fileNameText(), u"IMG_20260501_090700_with_a_rather_long_name.jpg"_s);
        // 1000 of the 4000 announced bytes.
        QCOMPARE(section.percentText(), u"25%"_s);
        QCOMPARE(section.progressBar().value(), 25);
        QCOMPARE(section.moreText(), QString());
        // Too long for the line: shortened in the middle, so the extension stays.
        const QString shown = section.findChild<ElidedLabel *>()->text();
        QVERIFY2(shown.startsWith(u"IMG_"_s) && shown.endsWith(u".jpg"_s) && shown.contains(u'…'), qPrintable(shown));

        // A second one: the first still stands for both.
        auto second = record.bodyStarted(u"/upload"_s, std::nullopt);
        second->fileNamed(u"VID_2.mp4"_s);
        settle();
        QCOMPARE(section.fileNameText(), u"IMG_20260501_090700_with_a_rather_long_name.jpg"_s);
        QCOMPARE(section.moreText(), u"+1 more"_s);

        // The first leaves; the second has no known length, so no percentage.
        first->ended(http::TransferEnd::Failed);
        settle();
        QCOMPARE(section.fileNameText(), u"VID_2.mp4"_s);
        QCOMPARE(section.percentText(), QString());
        QCOMPARE(section.moreText(), QString());
        // With its minimum also at 0, a QProgressBar whose maximum is 0 shows a busy indicator
        // instead of a share done.
        QCOMPARE(section.progressBar().maximum(), 0);

        second->ended(http::TransferEnd::Complete);
        record.uploadCommitted(u"/docs/Ombrix Desktop/VID_2.mp4"_s);
        record.uploadCommitted(u"/docs/Ombrix Desktop/IMG_3.jpg"_s);
        settle();
        QVERIFY(!section.showsProgress());
        // The count follows the two uploadCommitted() calls, not the ended transfers: the failed
        // image is left out, and IMG_3 counts without a transfer of its own. 09:07 comes from the
        // fixed wall clock.
        QCOMPARE(section.idleText(), u"2 photos and videos backed up · last at 09:07"_s);

        // The texts follow a language change.
        language.changeLocale(LanguageUtils::simplifiedChinese);
        QCOMPARE(section.headingText(), u"活动"_s);
        QCOMPARE(section.idleText(), u"已备份 2 个照片和视频 · 最近一次 09:07"_s);
    }

    // Each state of the backup folder: what the line says, which folder, why,
    // and the steps offered, in both languages.
    void folderStates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<FolderAvailability>("state");
        QTest::addColumn<std::optional<std::uint64_t>>("freeBytes"); // set: full
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("actions");
        const QString drive = u"/media/you/Photos/Ombrix Desktop"_s;
        const std::optional<std::uint64_t> notFull;
        const std::optional<std::uint64_t> twoMiB = 2 * 1024 * 1024;
        const QString en = u"en_us"_s;
        const QString zh = u"zh_Hans_CN"_s;
        const QString away = u"Backup folder not available"_s;
        const QString awayZh = u"备份文件夹不可用"_s;
        const QStringList choose{u"Choose another…"_s};
        const QStringList both{u"Use this folder"_s, u"Choose another…"_s};
        const QStringList chooseZh{u"选择其他文件夹…"_s};
        const QStringList bothZh{u"使用此文件夹"_s, u"选择其他文件夹…"_s};
        QTest::newRow("missing") << en << FolderAvailability{drive, FolderProblem::Missing} << notFull << away
                                 << u"The folder is not there."_s << choose;
        QTest::newRow("drive not mounted")
            << en << FolderAvailability{drive, FolderProblem::DriveNotMounted, u"/media/you/Photos"_s} << notFull
            << away << u"The drive for /media/you/Photos is not mounted. Backups wait until it is back."_s << choose;
        QTest::newRow("no marker") << en << FolderAvailability{drive, FolderProblem::NoMarker} << notFull << away
                                   << u"This is not the folder used before: it holds no mark of Ombrix Desktop."_s
                                   << both;
        QTest::newRow("another marker") << en << FolderAvailability{drive, FolderProblem::OtherMarker} << notFull
                                        << away
                                        << u"This is not the folder used before: it holds another folder's mark."_s
                                        << both;
        QTest::newRow("not writable") << en << FolderAvailability{drive, FolderProblem::NotWritable} << notFull << away
                                      << u"Files cannot be written into this folder."_s << choose;
        QTest::newRow("full") << en << FolderAvailability{drive} << twoMiB << u"Backup folder is full"_s
                              << u"2.0 MiB free; 256 MiB is always kept free for the system."_s << choose;
        QTest::newRow("missing, Chinese") << zh << FolderAvailability{drive, FolderProblem::Missing} << notFull
                                          << awayZh << u"文件夹不存在。"_s << chooseZh;
        QTest::newRow("drive not mounted, Chinese")
            << zh << FolderAvailability{drive, FolderProblem::DriveNotMounted, u"/media/you/Photos"_s} << notFull
            << awayZh << u"/media/you/Photos 的驱动器未挂载。备份会等到它回来。"_s << chooseZh;
        QTest::newRow("no marker, Chinese")
            << zh << FolderAvailability{drive, FolderProblem::NoMarker} << notFull << awayZh
            << u"这不是之前使用的文件夹：其中没有 Ombrix Desktop 的标记。"_s << bothZh;
        QTest::newRow("another marker, Chinese")
            << zh << FolderAvailability{drive, FolderProblem::OtherMarker} << notFull << awayZh
            << u"这不是之前使用的文件夹：其中是另一个文件夹的标记。"_s << bothZh;
        QTest::newRow("not writable, Chinese") << zh << FolderAvailability{drive, FolderProblem::NotWritable} << notFull
                                               << awayZh << u"无法向此文件夹写入文件。"_s << chooseZh;
        QTest::newRow("full, Chinese") << zh << FolderAvailability{drive} << twoMiB << u"备份文件夹已满"_s
                                       << u"剩余 2.0 MiB；始终为系统保留 256 MiB。"_s << chooseZh;
    }
    void folderStates()
    {
        QFETCH(QString, locale);
        QFETCH(FolderAvailability, state);
        QFETCH(std::optional<std::uint64_t>, freeBytes);
        QFETCH(QString, title);
        QFETCH(QString, reason);
        QFETCH(QStringList, actions);
        StorageUtils storage;
        LanguageUtils language{storage};
        language.changeLocale(locale);
        BackupActivity record;
        int used = 0;
        int chosen = 0;
        ActivitySection section(record, language, {[&] { ++used; }, [&] { ++chosen; }});
        section.resize(318, 300);
        section.show();
        QCOMPARE(section.problemActions(), QStringList());

        record.setBackupFolderState(state);
        if (freeBytes) {
            record.setFreeBytes(freeBytes);
            record.setBackupFolderFull(true);
        }
        QCOMPARE(section.idleText(), title);
        QCOMPARE(section.problemFolderText(), state.folder);
        QCOMPARE(section.problemReasonText(), reason);
        QCOMPARE(section.problemActions(), actions);
        // Each step does what it says, and a screen reader hears why with it.
        section.chooseAnotherButton()->click();
        QCOMPARE(chosen, 1);
        QCOMPARE(section.chooseAnotherButton()->accessibleDescription(), reason);
        if (actions.size() == 2) {
            section.useThisFolderButton()->click();
            QCOMPARE(used, 1);
        }

        // Back to normal: the notice goes.
        record.setBackupFolderState({state.folder});
        record.setBackupFolderFull(false);
        QCOMPARE(section.problemActions(), QStringList());
        QCOMPARE(section.problemReasonText(), QString());
    }
};

QTEST_MAIN(TestActivitySection)
#include "test_activity_section.moc"
