/*
 * Plays two overlapping uploads into a BackupActivity and checks what an ActivitySection bound to
 * it displays at each stage. The record gets its clocks as lambdas, so progress timing and the
 * shown time of day don't depend on the real time. The stages build on each other: the idle text,
 * one upload, two, one again, then the totals and a change of language. After changes to uploads,
 * settle() must run before the section is read.
 */
#include "ui/activity/activity_section.h"
#include "ui/activity/elided_label.h"
#include "core/connection/backup_activity.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;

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
};

QTEST_MAIN(TestActivitySection)
#include "test_activity_section.moc"
