// A tile's name keeps what tells it from its neighbours when it must shorten.
#include "ui/activity/tile_name.h"

#include <QFont>
#include <QGuiApplication>
#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;

class TestTileName : public QObject {
    Q_OBJECT
private slots:
    void keepsTheCounterAndTheExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept"); // what the shortened name ends with
        QTest::newRow("a video's counter") << u"VID_20260501_0042.mp4"_s << u"…0042.mp4"_s;
        QTest::newRow("a photo's time") << u"IMG_20260501_090700.jpg"_s << u"…0700.jpg"_s;
        QTest::newRow("no digits") << u"holiday_at_the_sea.jpeg"_s << u"…_sea.jpeg"_s;
        QTest::newRow("no extension") << u"Screenshot_20260501_0042"_s << u"…0042"_s;
    }
    void keepsTheCounterAndTheExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        const QFontMetrics metrics{QFont()};
        const int width = metrics.horizontalAdvance(u"VID_…0042.mp4"_s) + 2;
        const QString shown = elideKeepingTheEnd(name, metrics, width);
        QVERIFY2(shown.endsWith(kept), qPrintable(shown));
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        QVERIFY2(shown.front() == name.front(), qPrintable(shown)); // the start as far as it fits
    }

    void namesThatFitAndTilesThatDifferStaySo()
    {
        const QFontMetrics metrics{QFont()};
        QCOMPARE(elideKeepingTheEnd(u"IMG_1.jpg"_s, metrics, 400), u"IMG_1.jpg"_s);
        const int narrow = metrics.horizontalAdvance(u"VI…p4"_s) + 30;
        QVERIFY(elideKeepingTheEnd(u"VID_20260501_0042.mp4"_s, metrics, narrow) !=
                elideKeepingTheEnd(u"VID_20260501_0043.mp4"_s, metrics, narrow));
        // Too narrow for the end: the counter alone, then the end's last part,
        // never wider than asked.
        const int counterWidth = metrics.horizontalAdvance(u"…0042"_s);
        QCOMPARE(elideKeepingTheEnd(u"VID_20260501_0042.mp4"_s, metrics, counterWidth), u"…0042"_s);
        const int tinyWidth = metrics.horizontalAdvance(u"…p4"_s);
        const QString tiny = elideKeepingTheEnd(u"VID_20260501_0042.mp4"_s, metrics, tinyWidth);
        QVERIFY2(tiny.startsWith(u'…') && tiny.endsWith(u"4"_s) && metrics.horizontalAdvance(tiny) <= tinyWidth,
                 qPrintable(tiny));
    }

    // Cut anywhere, a name keeps every character whole: the kept end of a
    // stem without digits may begin inside a character outside the BMP.
    void neverHalfACharacter()
    {
        const QFontMetrics metrics{QFont()};
        for (const QString &name : {u"holiday\U0001F600sea.jpg"_s, u"holiday_\U0001F600sea.jpg"_s,
                                    u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600.jpg"_s}) {
            for (int width = metrics.horizontalAdvance(name) - 1; width > 0; width -= 3) {
                const QString shown = elideKeepingTheEnd(name, metrics, width);
                QVERIFY2(QStringView(shown).isValidUtf16(), qPrintable(name + u" at "_s + QString::number(width)));
            }
        }
    }
};

QTEST_MAIN(TestTileName)
#include "test_tile_name.moc"
