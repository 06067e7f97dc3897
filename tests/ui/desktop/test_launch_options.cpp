// The command line of a start, and a start at login keeping the window hidden
// only where the tray can bring it back.
#include "core/control/launch_options.h"
#include "fake_window_controller.h"
#include "ui/window/main_window.h"

#include <QTest>

using namespace ombrix;

class TestLaunchOptions : public QObject {
    Q_OBJECT
private slots:
    void startHiddenOnlyFromAutostartWithATray_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("trayIconShown");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("user start") << QStringList{"ombrix-desktop"} << true << false << false;
        QTest::newRow("login, tray") << QStringList{"ombrix-desktop", "--autostart"} << true << true << true;
        QTest::newRow("login, no tray") << QStringList{"ombrix-desktop", "--autostart"} << false << true << false;
        QTest::newRow("files and Qt's own options")
            << QStringList{"ombrix-desktop", "file.jpg", "-platform", "xcb",        "--style=Fusion",
                           "-session",       "1a2b",     "-reverse",  "--autostart"}
            << true << true << true;
    }
    void startHiddenOnlyFromAutostartWithATray()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, trayIconShown);
        QFETCH(bool, autostart);
        QFETCH(bool, hidden);
        const LaunchOptions options = LaunchOptions::parse(arguments);
        QCOMPARE(options.autostart, autostart);
        QCOMPARE(options.startHidden(trayIconShown), hidden);
    }

    void versionAndHelpOnlyPrint_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("printed"); // "version", "help" or empty: a start
        QTest::newRow("version") << QStringList{"ombrix-desktop", "--version"} << "version";
        QTest::newRow("help") << QStringList{"ombrix-desktop", "--help"} << "help";
        QTest::newRow("short help") << QStringList{"ombrix-desktop", "-h"} << "help";
        QTest::newRow("help wins") << QStringList{"ombrix-desktop", "--version", "--help"} << "help";
        QTest::newRow("among others") << QStringList{"ombrix-desktop", "--autostart", "--version"} << "version";
        QTest::newRow("a start") << QStringList{"ombrix-desktop", "--autostart", "file.jpg"} << "";
        QTest::newRow("an unknown option") << QStringList{"ombrix-desktop", "--bogus"} << "usage";
        QTest::newRow("an unknown short option") << QStringList{"ombrix-desktop", "-x", "--autostart"} << "usage";
    }
    void versionAndHelpOnlyPrint()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, printed);
        const LaunchOptions options = LaunchOptions::parse(arguments);
        QCOMPARE(options.exitCode, printed == "usage" ? 2 : 0);
        if (printed.isEmpty()) {
            QVERIFY(!options.printOnly);
        } else if (printed == "usage") {
            // What went wrong first, then the usage.
            QVERIFY(options.printOnly->startsWith("ombrix-desktop: unknown option '" + arguments[1] + "'"));
            QVERIFY(options.printOnly->endsWith(LaunchOptions::helpText()));
        } else {
            QCOMPARE(options.printOnly,
                     printed == "help" ? LaunchOptions::helpText() : LaunchOptions::versionText() + "\n");
        }
        QVERIFY(LaunchOptions::versionText().startsWith("Ombrix Desktop "));
        for (const char *option : {"--autostart", "--version", "--help"})
            QVERIFY(LaunchOptions::helpText().contains(option));
    }

    void hiddenStartSetsTheWindowUpWithoutShowingIt()
    {
        test::FakeWindowController controller;
        MainWindow::showWhenReady(controller, /*startHidden=*/true);
        controller.readyAction();
        const QStringList expected{"whenReady", "minimum 350x600", "maximum 350x600", "size 350x600",
                                   "title Ombrix Desktop"};
        QCOMPARE(controller.calls, expected);
    }
};

QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "test_launch_options.moc"
