#include "core/upload/month_folder.h"

#include <QTest>

#include <limits>

using namespace ombrix;
using namespace Qt::StringLiterals;

namespace {

qint64 msAt(const QString &isoUtc)
{
    return QDateTime::fromString(isoUtc, Qt::ISODate).toMSecsSinceEpoch();
}

} // namespace

class TestMonthFolder : public QObject {
    Q_OBJECT
private slots:
    // In the desktop's zone, not UTC's: a photo taken just after midnight on
    // New Year's Day in Berlin belongs to January, though it is still
    // December in UTC.
    void monthOfAnUpload_data()
    {
        QTest::addColumn<qint64>("created");
        QTest::addColumn<qint64>("modified");
        QTest::addColumn<QString>("expected");
        QTest::newRow("created, plain") << msAt(u"2024-05-17T10:00:00Z"_s) << msAt(u"2023-01-01T00:00:00Z"_s)
                                        << u"2024/05"_s;
        QTest::newRow("new year in Berlin, still December in UTC")
            << msAt(u"2023-12-31T23:30:00Z"_s) << qint64(0) << u"2024/01"_s;
        QTest::newRow("new year's eve in Berlin") << msAt(u"2023-12-31T22:59:59Z"_s) << qint64(0) << u"2023/12"_s;
        // Clocks went forward on 31 March 2024 at 01:00 UTC; the hour after
        // the change is still March, the last second of the month too.
        QTest::newRow("after the summer-time change") << msAt(u"2024-03-31T01:30:00Z"_s) << qint64(0) << u"2024/03"_s;
        QTest::newRow("last second of March in summer time")
            << msAt(u"2024-03-31T21:59:59Z"_s) << qint64(0) << u"2024/03"_s;
        QTest::newRow("first second of April in summer time")
            << msAt(u"2024-03-31T22:00:00Z"_s) << qint64(0) << u"2024/04"_s;
        QTest::newRow("no created time: modified") << qint64(0) << msAt(u"2022-08-02T12:00:00Z"_s) << u"2022/08"_s;
        QTest::newRow("negative created time: modified")
            << qint64(-5) << msAt(u"2022-08-02T12:00:00Z"_s) << u"2022/08"_s;
        QTest::newRow("past the year 9999: modified")
            << qint64(400'000'000'000'000) << msAt(u"2021-02-02T12:00:00Z"_s) << u"2021/02"_s;
        QTest::newRow("the largest time: modified") << std::numeric_limits<qint64>::max()
                                                    << msAt(u"2021-02-02T12:00:00Z"_s) << u"2021/02"_s;
        QTest::newRow("neither: the day it arrived") << qint64(0) << qint64(0) << u"2026/12"_s;
    }
    void monthOfAnUpload()
    {
        QFETCH(qint64, created);
        QFETCH(qint64, modified);
        QFETCH(QString, expected);
        const QTimeZone berlin("Europe/Berlin");
        QVERIFY(berlin.isValid());
        const QDateTime arrival = QDateTime::fromString(u"2026-12-16T11:00:00Z"_s, Qt::ISODate);
        QCOMPARE(monthFolderOf(created, modified, arrival, berlin), expected);
    }
};

QTEST_GUILESS_MAIN(TestMonthFolder)
#include "test_month_folder.moc"
