#include "ui/app/app_theme.h"
#include "ui/app/frame_scheduler.h"
#include "ui/app/my_app.h"
#include "core/activity/program_state.h"
#include "core/connection/shared_connect_data.h"
#include "ui/home/home_page.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"
#include "log_capture.h"
#include "ui/navigation/page_stack.h"

#include <QApplication>
#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;

class TestAppRoot : public QObject {
    Q_OBJECT
private slots:
    // The window shows the state it is handed and replaces none of it.
    void connectionStateSurvivesRebuilds()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        ProgramState state;
        state.connected.setConnectedDevice(u"uuid-1"_s, u"Pixel 8"_s);

        MyApp root(language, state, {});
        root.rebuild();
        HomePage another(language, state, root.frameScheduler(), {});

        QCOMPARE(state.connected.connectedDevices().size(), 1);
    }

    void theRootOpensOnlyTheHomePage()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        ProgramState state;
        MyApp root(language, state, {});
        PageStack &pages = root.pages();

        QCOMPARE(pages.currentRoute(), u"/"_s);
        QVERIFY(qobject_cast<HomePage *>(pages.currentPage()));

        // Settings open inside the side bar, never over the whole window.
        test::LogCapture log;
        QVERIFY(!pages.push(u"/settings"_s));
        QVERIFY(log.contains(u"PageStack"_s, u"no page for route /settings"_s));
        QCOMPARE(pages.currentRoute(), u"/"_s);
        QVERIFY(!pages.pop());
        QCOMPARE(pages.count(), 1);
    }

    // The window takes the desktop's light or dark and makes its palette the
    // application's, so that the dialogs match it.
    void followsTheDesktopsSchemeAndTheLanguagesLocale_data()
    {
        QTest::addColumn<QColor>("desktopWindow");
        QTest::addColumn<QColor>("desktopText");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light desktop") << QColor(0xEF, 0xEF, 0xEF) << QColor(Qt::black) << false;
        QTest::newRow("dark desktop") << QColor(0x35, 0x35, 0x35) << QColor(0xEE, 0xEE, 0xEE) << true;
    }
    void followsTheDesktopsSchemeAndTheLanguagesLocale()
    {
        QFETCH(QColor, desktopWindow);
        QFETCH(QColor, desktopText);
        QFETCH(bool, dark);
        QPalette desktop = QApplication::palette();
        desktop.setColor(QPalette::Window, desktopWindow);
        desktop.setColor(QPalette::WindowText, desktopText);
        QApplication::setPalette(desktop);

        StorageUtils storage;
        LanguageUtils language{storage};
        ProgramState state;
        MyApp root(language, state, {});

        const ColourScheme scheme = dark ? ColourScheme::Dark : ColourScheme::Light;
        QCOMPARE(AppTheme::scheme(), scheme);
        const QPalette palette = root.palette();
        QCOMPARE(palette.color(QPalette::Window), AppTheme::colours(scheme).window);
        QCOMPARE(QApplication::palette().color(QPalette::Base), AppTheme::colours(scheme).surface);
        // The brand blue stays the highlight.
        QVERIFY(palette.color(QPalette::Highlight).blue() > 2 * palette.color(QPalette::Highlight).red());
        QCOMPARE(palette.color(QPalette::Window).lightness() < 128, dark);
        QCOMPARE(palette.color(QPalette::WindowText).lightness() > 128, dark);
        QCOMPARE(root.localeTag(), language.locale());
        QCOMPARE(root.localeTag(), u"en_us"_s);
    }
};

QTEST_MAIN(TestAppRoot)
#include "test_app_root.moc"
