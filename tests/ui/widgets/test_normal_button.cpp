#include "ui/widgets/normal_button.h"

#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

using namespace ombrix;
using namespace Qt::StringLiterals;

namespace {

const QColor kHost(Qt::white);

// A button as its users place it: in a column that offers it 300 of width.
struct Placed {
    // Shows the host and waits until it is exposed, so the tests can grab and click at once. If
    // that takes too long, a warning is logged and the test goes on.
    Placed(bool selected, std::optional<QString> icon)
    {
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        // Sets the background explicitly, so that the colours compared do not depend on the
        // desktop's palette.
        palette.setColor(QPalette::Window, kHost);
        host.setPalette(palette);
        auto *layout = new QVBoxLayout(&host);
        // Without margins the button begins at (0, 0) of the host and gets its full width of 300.
        layout->setContentsMargins(0, 0, 0, 0);
        // The action captures `this`, so a Placed must stay where it was built; its QWidget member
        // rules out copies. The host owns the button as its parent.
        button = new NormalButton(
            u"English"_s, selected, std::move(icon), [this] { ++taps; }, &host);
        layout->addWidget(button);
        // The stretch takes up the height left over, 100 - 42 = 58, so the button is not pulled
        // taller.
        layout->addStretch(1);
        host.resize(300, 100);
        host.show();
        if (!QTest::qWaitForWindowExposed(&host))
            qWarning("not exposed");
    }

    // The button rendered by itself, without the host behind it. RGB32 carries no alpha, so pixels
    // compare by colour alone.
    QImage image() { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Drawn over the host's background, as the user sees it.
    QImage onHost() { return host.grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32); }

    QWidget host;
    NormalButton *button = nullptr;
    int taps = 0;
};

// The leftmost column, after `from`, holding a pixel of `colour` away from the
// border; -1 for none.
int firstColumnWith(const QImage &image, QColor colour, int from)
{
    // Leaves out three rows at the top and bottom: at a height of 42, rows 3 to 38 are searched.
    for (int x = from; x < image.width(); ++x)
        for (int y = 3; y < image.height() - 3; ++y)
            if (image.pixelColor(x, y) == colour)
                return x;
    return -1;
}

// The leftmost column, starting at `from`, with a pixel unlike the background; -1 for none. The
// background is sampled in the middle of row 3, so no text or icon may reach that point. Unlike
// firstColumnWith this also finds icons and the blended edges of glyphs, and so may stop a little
// earlier on the same text.
int firstInkColumn(const QImage &image, int from)
{
    for (int x = from; x < image.width(); ++x)
        for (int y = 2; y < image.height() - 2; ++y)
            if (image.pixelColor(x, y) != image.pixelColor(image.width() / 2, 3))
                return x;
    return -1;
}

} // namespace

class TestNormalButton : public QObject {
    Q_OBJECT
private slots:
    void looks_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("hover");
        QTest::newRow("selected") << true << QColor(0xE6, 0xEE, 0xFF) << QColor(0xE6, 0xEE, 0xFF)
                                  << QColor(0x06, 0x59, 0xFD) << QColor(0xE2, 0xEB, 0xFF);
        // Dark enough to read (4.5:1 for the text, 3:1 for the border), so
        // "Change…" looks like a button and not like an empty, disabled field.
        // Filled and framed, so "Change…" looks like a button and not like an
        // empty field; the border 3:1, the text 4.5:1.
        QTest::newRow("not selected") << false << QColor(0xEE, 0xF0, 0xF5) << QColor(0x8A, 0x8D, 0x99)
                                      << QColor(0x21, 0x21, 0x21) << QColor(0xDF, 0xE3, 0xEC);
    }
    void looks()
    {
        QFETCH(bool, selected);
        QFETCH(QColor, background);
        QFETCH(QColor, border);
        QFETCH(QColor, text);
        QFETCH(QColor, hover);
        Placed placed(selected, std::nullopt);
        // The pointer elsewhere (the test's cursor may start anywhere).
        placed.button->setAttribute(Qt::WA_UnderMouse, false);

        QCOMPARE(placed.button->size(), QSize(300, 42));
        const QImage image = placed.onHost();
        QCOMPARE(image.pixelColor(250, 21), background);
        QCOMPARE(image.pixelColor(150, 0), border);
        QCOMPARE(image.pixelColor(150, 41), border);
        QCOMPARE(image.pixelColor(0, 21), border);
        // The rounded corner leaves the very corner pixel (nearly) to the host.
        QVERIFY(image.pixelColor(0, 0) != border);
        // Solid glyph stems carry the text colour itself.
        // A label without an icon stands in the middle.
        const int textStart = firstColumnWith(image, text, 2);
        const int textWidth = QFontMetrics(placed.button->font()).horizontalAdvance(u"English"_s);
        QVERIFY2(qAbs(textStart - (300 - textWidth) / 2) <= 4, qPrintable(QString::number(textStart)));

        // Focus from the keyboard only: a mouse user never sees the ring.
        QCOMPARE(placed.button->focusPolicy(), Qt::TabFocus);
        // Under the pointer its fill changes.
        QTest::mouseMove(&placed.host, QPoint(150, 90));
        QTest::mouseMove(placed.button, QPoint(100, 20));
        QTRY_COMPARE(placed.onHost().pixelColor(250, 21), hover);
        QCOMPARE(placed.button->text(), u"English"_s);
    }

    // The ring shows only while the button has the focus.
    void focusRing()
    {
        for (bool selected : {true, false}) {
            Placed placed(selected, std::nullopt);
            const QColor ring(0x06, 0x59, 0xFD);
            // The ring has the same colour as the text of a selected button, so it is looked for
            // one pixel in from the edge, where no glyph reaches.
            QVERIFY(placed.onHost().pixelColor(1, 21) != ring);
            placed.host.activateWindow();
            // The button may already hold the focus once the window is active; clearing it first
            // makes setFocus a real change, with Tab as its reason.
            placed.button->clearFocus();
            placed.button->setFocus(Qt::TabFocusReason);
            QVERIFY(placed.button->hasFocus());
            QCOMPARE(placed.onHost().pixelColor(1, 21), ring);
            QCOMPARE(placed.onHost().pixelColor(150, 1), ring);
        }
    }

    void heavierTextWhenSelected()
    {
        auto ink = [](bool selected) {
            Placed placed(selected, std::nullopt);
            const QImage image = placed.image();
            const QColor background = image.pixelColor(250, 21);
            int count = 0;
            // Counts the pixels that are not background within x 2 to 199 and y 2 to 39, which
            // leaves the outer edge out and takes in the whole label.
            for (int x = 2; x < 200; ++x)
                for (int y = 2; y < 40; ++y)
                    count += image.pixelColor(x, y) != background;
            return count;
        };
        // Asks for over a tenth more ink, so a stray pixel or two cannot pass for a heavier font:
        // 1000 pixels unselected would need more than 1100 selected.
        QVERIFY(ink(true) > ink(false) * 11 / 10);
    }

    void iconGapOnlyWithAnIcon()
    {
        Placed bare(false, std::nullopt);
        Placed withIcon(false, u"assets/images/ic_folder.png"_s);

        // Without an icon the label is centred (looks()); with one, the icon
        // begins after the inner space and the text 8 after the icon.
        const QImage iconImage = withIcon.image();
        const int icon = firstInkColumn(iconImage, 2);
        QVERIFY2(icon >= 8 && icon <= 10, qPrintable(QString::number(icon)));
        const int text = firstInkColumn(iconImage, 28);
        QVERIFY2(text >= 36 && text <= 39, qPrintable(QString::number(text)));
        QVERIFY(firstInkColumn(bare.image(), 2) > 60);
        QCOMPARE(withIcon.button->height(), 42);
    }

    void aTapAnywhereInTheBoxRunsTheActionOnce_data()
    {
        QTest::addColumn<QPoint>("where");
        QTest::newRow("top-left corner") << QPoint(1, 1);
        // The box covers x 0 to 299 and y 0 to 41, so this is one pixel in from the far corner, as
        // (1, 1) is from the near one.
        QTest::newRow("bottom-right corner") << QPoint(298, 40);
        QTest::newRow("border") << QPoint(150, 0);
        QTest::newRow("icon") << QPoint(18, 21);
        QTest::newRow("text") << QPoint(45, 21);
        QTest::newRow("empty background") << QPoint(250, 21);
    }
    void aTapAnywhereInTheBoxRunsTheActionOnce()
    {
        QFETCH(QPoint, where);
        for (bool selected : {true, false}) {
            Placed placed(selected, u"assets/images/ic_folder.png"_s);
            QTest::mouseClick(placed.button, Qt::LeftButton, {}, where);
            QCOMPARE(placed.taps, 1);
            // A second click must add exactly one again, so the first has neither used the button
            // up nor left it pressed.
            QTest::mouseClick(placed.button, Qt::LeftButton, {}, where);
            QCOMPARE(placed.taps, 2);
        }
    }

    void enterAndSpaceTap_data()
    {
        QTest::addColumn<int>("key");
        // Qt reports the main Return key and the keypad's Enter as different keys, so each has its
        // own row.
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void enterAndSpaceTap()
    {
        QFETCH(int, key);
        Placed placed(false, std::nullopt);
        QTest::keyClick(placed.button, Qt::Key(key));
        QCOMPARE(placed.taps, 1);
        // A key that does not activate buttons must leave the count as it was.
        QTest::keyClick(placed.button, Qt::Key_A);
        QCOMPARE(placed.taps, 1);
    }

    void aPressReleasedOutsideIsNoTap()
    {
        Placed placed(true, std::nullopt);
        QTest::mousePress(placed.button, Qt::LeftButton, {}, QPoint(20, 20));
        // y = 80 lies below the button's 42 rows, so a press that began inside ends outside.
        QTest::mouseRelease(placed.button, Qt::LeftButton, {}, QPoint(20, 80));
        QTest::mouseClick(placed.button, Qt::RightButton, {}, QPoint(20, 20));
        QCOMPARE(placed.taps, 0);
    }
};

QTEST_MAIN(TestNormalButton)
#include "test_normal_button.moc"
