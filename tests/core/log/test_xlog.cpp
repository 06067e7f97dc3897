#include "log/xlog.h"
#include "log_capture.h"

#include <QTest>
#include <QTime>

using namespace ombrix;

class TestXLog : public QObject {
    Q_OBJECT
private slots:
    void formatsWithoutLeadingZeros_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("line");
        QTest::newRow("morning") << QTime(9, 5, 7) << QStringLiteral("[9:5:7] [Tag] hello");
        QTest::newRow("midnight") << QTime(0, 0, 0) << QStringLiteral("[0:0:0] [Tag] hello");
        QTest::newRow("evening") << QTime(23, 59, 59) << QStringLiteral("[23:59:59] [Tag] hello");
    }
    void formatsWithoutLeadingZeros()
    {
        QFETCH(QTime, time);
        QFETCH(QString, line);
        QCOMPARE(XLog::formatLine(QStringLiteral("hello"), QStringLiteral("Tag"), time), line);
    }

    void keepsPercentSignsInTheMessage()
    {
        QCOMPARE(XLog::formatLine(QStringLiteral("%1 %2"), QStringLiteral("T%1"), QTime(1, 2, 3)),
                 QStringLiteral("[1:2:3] [T%1] %1 %2"));
    }

    void writesOneLinePerCall()
    {
        test::LogCapture log;
        XLog::d(QStringLiteral("start"), QStringLiteral("Unit"));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("[Unit] start")});
    }
};

QTEST_GUILESS_MAIN(TestXLog)
#include "test_xlog.moc"
