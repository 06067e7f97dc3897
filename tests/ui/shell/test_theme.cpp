#include "ui/app/app_theme.h"
#include "ui/widgets/check_box.h"
#include "ui/widgets/progress_track.h"

#include <QApplication>
#include <QTest>

using namespace ombrix;

// Contrast from the theme's own colours, for each text role in each scheme.
class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void textReachesAA_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        // The rows come from textRoles itself, so a role added there is measured without a change
        // here.
        for (const ColourScheme scheme : {ColourScheme::Light, ColourScheme::Dark})
            for (const AppTheme::TextRole &role : AppTheme::textRoles(scheme))
                QTest::addRow("%s, %s", scheme == ColourScheme::Dark ? "dark" : "light", role.name)
                    << role.text << role.background;
    }
    void textReachesAA()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        const double ratio = AppTheme::contrast(text, background);
        // 4.5:1 is the WCAG AA minimum for text of normal size; a failure prints the ratio found.
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }

    // Borders and the focus ring are parts of controls: 3:1 against what is
    // around them.
    void controlsReach3To1_data()
    {
        QTest::addColumn<QColor>("part");
        QTest::addColumn<QColor>("around");
        for (const ColourScheme scheme : {ColourScheme::Light, ColourScheme::Dark})
            for (const AppTheme::TextRole &role : AppTheme::controlRoles(scheme))
                QTest::addRow("%s, %s", scheme == ColourScheme::Dark ? "dark" : "light", role.name)
                    << role.text << role.background;
    }
    void controlsReach3To1()
    {
        QFETCH(QColor, part);
        QFETCH(QColor, around);
        const double ratio = AppTheme::contrast(part, around);
        QVERIFY2(ratio >= 3, qPrintable(QString::number(ratio)));
    }

    // The check box and the progress bar draw those colours themselves, not
    // the style's (whose empty box and track fade into a dark page).
    void checkBoxAndProgressDrawTheThemesColours()
    {
        for (const ColourScheme scheme : {ColourScheme::Light, ColourScheme::Dark}) {
            AppTheme::apply(scheme);
            const ThemeColours &c = AppTheme::colours();
            QWidget host;
            host.setAutoFillBackground(true);
            QPalette palette = host.palette();
            palette.setColor(QPalette::Window, c.surface);
            host.setPalette(palette);
            auto *box = new CheckBox(QStringLiteral("Sort into month folders"), &host);
            box->setGeometry(0, 0, 250, 30);
            auto *bar = new ProgressTrack(&host);
            bar->setGeometry(0, 40, 64, 4);
            bar->setRange(0, 100);
            bar->setValue(50);
            host.resize(260, 50);
            host.show();
            host.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&host));

            const int middle = box->boxRect().center().y();
            QImage image = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(image.pixelColor(box->boxRect().left() + 1, middle), c.unselectedBorder);
            QCOMPARE(image.pixelColor(48, 42), c.progressTrack);
            QCOMPARE(image.pixelColor(16, 42), c.progressChunk);
            box->setFocus(Qt::TabFocusReason);
            image = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(image.pixelColor(1, middle), c.focusRing);
            box->setChecked(true);
            image = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(image.pixelColor(box->boxRect().left() + 2, middle), c.selectedText);
        }
        AppTheme::apply(ColourScheme::Light);
    }

    void contrastFormula()
    {
        // The two ends of the WCAG scale: (1 + 0.05) / (0 + 0.05) = 21 for black on white, and 1
        // for equal colours.
        QCOMPARE(AppTheme::contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(AppTheme::contrast(Qt::white, Qt::white), 1.0);
        // The grey the unselected buttons had: too faint to read.
        QVERIFY(qAbs(AppTheme::contrast(QColor(0xA5, 0xA8, 0xB4), Qt::white) - 2.37) < 0.01);
    }

    void textSizesFollowTheDesktopsFontInPoints()
    {
        QFont desktop;
        desktop.setPointSizeF(12);
        const QFont heading = AppTheme::scaled(desktop, AppTheme::smallText);
        // A 12 pt desktop font gives 12 * 11 / 14, about 9.43 pt.
        QCOMPARE(heading.pointSizeF(), 12 * 11.0 / 14.0);
        // QFont reports -1 here when its size was set in points, so a size fixed in pixels would
        // fail.
        QCOMPARE(heading.pixelSize(), -1);
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
