#include "ui/activity/affected_files_dialog.h"
#include "ui/activity/backup_health_line.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"

#include <QLocale>
#include <QTableWidget>
#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;
using Health = check::BackupChecker::Health;

namespace {

const QDateTime kNow(QDate(2026, 5, 4), QTime(12, 0));

Health checked(qint64 records, QDate day, qint64 damaged = 0, qint64 missing = 0, qint64 away = 0)
{
    Health health;
    health.summary.notJudged = away;
    health.known = true;
    health.summary.records = records;
    health.summary.damaged = damaged;
    health.summary.missing = missing;
    health.summary.lastQuickMs = QDateTime(day, QTime(3, 0)).toMSecsSinceEpoch();
    return health;
}

} // namespace

Q_DECLARE_METATYPE(Health)

class TestBackupHealthLine : public QObject {
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Health>("health");
        QTest::addColumn<QString>("text");

        Health running;
        running.running = check::PassKind::Full;
        running.percent = 41;
        Health never;
        never.known = true;
        const QDate today = kNow.date();
        const struct {
            const char *name;
            Health health;
            const char *english;
            const char *chinese;
        } rows[] = {
            {"checked days ago", checked(12345, today.addDays(-3)), "All 12,345 photos and videos checked 3 days ago",
             "全部 12,345 个照片和视频已检查（3 天前）"},
            {"one, today", checked(1, today), "All 1 photo or video checked today",
             "全部 1 个照片和视频已检查（今天）"},
            {"checking", running, "Checking… 41 %", "正在检查… 41 %"},
            {"damaged and missing", checked(10, today, 2, 1),
             "2 photos damaged, 1 missing: waiting for the phone to send them again",
             "2 张照片已损坏，1 张丢失：等待手机重新发送"},
            {"missing only", checked(10, today, 0, 1), "1 photo missing: waiting for the phone to send them again",
             "1 张照片丢失：等待手机重新发送"},
            {"a drive away", checked(12345, today, 0, 0, 345),
             "12,000 checked today; 345 not checked: their drive was away",
             "已检查 12,000 个（今天）；345 个未检查：所在的磁盘不在"},
            {"never checked", never, "Not checked yet", "尚未检查"},
            {"nothing stored yet", checked(0, today), "", ""},
        };
        for (const auto &row : rows) {
            QTest::newRow(qPrintable(u"en: "_s + QLatin1String(row.name)))
                << u"en_us"_s << row.health << QString::fromUtf8(row.english);
            QTest::newRow(qPrintable(u"zh: "_s + QLatin1String(row.name)))
                << u"zh_Hans_CN"_s << row.health << QString::fromUtf8(row.chinese);
        }
    }

    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(Health, health);
        QFETCH(QString, text);
        StorageUtils storage;
        LanguageUtils language{storage};
        language.changeLocale(locale);
        QLocale::setDefault(QLocale(QLocale::English));
        QCOMPARE(BackupHealthLine::textFor(health, language, kNow), text);
    }

    // A name from the phone is shown as it is, markup and all.
    void affectedFilesAreShownAsPlainText()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        AffectedFilesDialog dialog(language);
        dialog.show({{1, u"/backup/<b>IMG<img src=x>.jpg"_s, database::CheckState::Damaged, false},
                     {2, u"/backup/2024/05/gone.jpg"_s, database::CheckState::Missing, true}});
        const QTableWidget &table = dialog.table();
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(table.item(0, 0)->text(), u"<b>IMG<img src=x>.jpg"_s);
        QCOMPARE(table.item(0, 1)->text(), u"/backup"_s);
        QCOMPARE(table.item(0, 2)->text(), u"Damaged"_s);
        QCOMPARE(table.item(0, 3)->text(), u"Not yet"_s);
        QCOMPARE(table.item(1, 1)->text(), u"/backup/2024/05"_s);
        QCOMPARE(table.item(1, 2)->text(), u"Missing"_s);
        QCOMPARE(table.item(1, 3)->text(), u"Yes"_s);
        QVERIFY(table.item(0, 0)->toolTip().isEmpty());
        QCOMPARE(table.accessibleName(), u"Missing and damaged files"_s);
    }
};

QTEST_MAIN(TestBackupHealthLine)
#include "test_backup_health_line.moc"
