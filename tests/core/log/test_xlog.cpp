/*
 * Tests how log lines are put together, how outside text is made visible and shortened, and what a
 * call to the logger writes. The formatting tests pass the time in, and the captured line is
 * compared without one, so no result depends on the clock.
 */
#include "core/log/xlog.h"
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
        // Filling a template with chained QString::arg() calls would replace markers brought in by
        // the tag or the message. All of them must come out unchanged.
        QCOMPARE(XLog::formatLine(QStringLiteral("%1 %2"), QStringLiteral("T%1"), QTime(1, 2, 3)),
                 QStringLiteral("[1:2:3] [T%1] %1 %2"));
    }

    // Outside text must come out as one line of valid UTF-8 that hides nothing.
    void outsideEscapesWhatCouldForgeOrHideALine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Copies the UTF-16 units as they are, with the length taken from the view. The rows with
        // lone surrogates need this, since a conversion from UTF-8 could not produce them.
        const auto s = [](std::u16string_view units) {
            return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
        };
        QTest::newRow("line breaks") << s(u"a\nb\r\tc") << s(uR"(a\nb\r\tc)");
        QTest::newRow("escape sequence") << s(u"\x1b[31mred") << s(uR"(\x{1b}[31mred)");
        QTest::newRow("right-to-left override") << s(u"gpj.\u202eexe") << s(uR"(gpj.\x{202e}exe)");
        QTest::newRow("line separator") << s(u"a\u2028b") << s(uR"(a\x{2028}b)");
        // The character takes two UTF-16 units but is shown as one code point, e0041, not as two
        // halves.
        QTest::newRow("tag character (a pair)") << s(u"a\U000E0041b") << s(uR"(a\x{e0041}b)");
        QTest::newRow("emoji kept whole") << s(u"\U0001F600") << s(u"\U0001F600");
        // The space ends the hex escape in the literal; without it the "b" would be read as
        // another hex digit.
        QTest::newRow("lone high surrogate") << s(u"a\xd800 b") << s(uR"(a\x{d800} b)");
        QTest::newRow("lone low surrogate") << s(u"\xdc00") << s(uR"(\x{dc00})");
    }
    void outsideEscapesWhatCouldForgeOrHideALine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(XLog::outside(text), shown);
        // Encoding a lone surrogate as UTF-8 replaces it, so an unchanged round trip shows that
        // none is left.
        QCOMPARE(QString::fromUtf8(shown.toUtf8()), shown);
    }

    void outsideCutsLongTextNeverInsideAPair()
    {
        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80"); // two UTF-16 units
        const QString cut = XLog::outside(QString(QLatin1Char('a')) + emoji.repeated(10), 4);
        // The limit of 4 falls inside the second emoji, which is kept whole: 1 + 2 + 2 = 5 units,
        // followed by the ellipsis.
        QCOMPARE(cut, QString(QLatin1Char('a')) + emoji.repeated(2) + QChar(0x2026));
        const QString escaped = XLog::outside(QString(300, QChar(0x1b)), 200);
        // Each escape character grows to the six units of \x{1b}, so the limit must apply to the
        // escaped text. The extra 10 leave room to finish the last escape and add the ellipsis.
        QVERIFY(escaped.size() <= 200 + 10);
        QVERIFY(escaped.endsWith(QChar(0x2026)));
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
