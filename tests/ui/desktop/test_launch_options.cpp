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

    // The commands without a window: their time, given or not, and a time
    // that is not one refused before anything starts.
    void commandsWithoutAWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<bool>("pairing");
        QTest::addColumn<int>("allowSeconds"); // 0: not asked
        QTest::addColumn<int>("exitCode");
        QTest::newRow("headless") << QStringList{"ombrix-desktop", "--headless"} << true << false << 0 << 0;
        QTest::newRow("pairing") << QStringList{"ombrix-desktop", "--pairing"} << false << true << 0 << 0;
        QTest::newRow("allow, default time") << QStringList{"ombrix-desktop", "--allow-next-phone"} << false << false
                                             << LaunchOptions::kAllowNextPhoneSeconds << 0;
        QTest::newRow("allow, 30 s") << QStringList{"ombrix-desktop", "--allow-next-phone", "30"} << false << false
                                     << 30 << 0;
        QTest::newRow("allow, no number") << QStringList{"ombrix-desktop", "--allow-next-phone", "soon"} << false
                                          << false << LaunchOptions::kAllowNextPhoneSeconds << 2;
        QTest::newRow("allow, zero") << QStringList{"ombrix-desktop", "--allow-next-phone", "0"} << false << false
                                     << LaunchOptions::kAllowNextPhoneSeconds << 2;
    }
    void commandsWithoutAWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, headless);
        QFETCH(bool, pairing);
        QFETCH(int, allowSeconds);
        QFETCH(int, exitCode);
        const LaunchOptions options = LaunchOptions::parse(arguments);
        QCOMPARE(options.headless, headless);
        QCOMPARE(options.pairing, pairing);
        QCOMPARE(options.allowNextPhone.value_or(0), allowSeconds);
        QCOMPARE(options.exitCode, exitCode);
        QCOMPARE(options.printOnly.has_value(), exitCode != 0);
    }

    // The commands that tell or change the state take their values; a missing
    // value or two commands at once is a usage error before anything runs.
    void stateCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("forget");
        QTest::newRow("status") << QStringList{"ombrix-desktop", "--status"} << 0 << ""
                                << "";
        QTest::newRow("set") << QStringList{"ombrix-desktop", "--set", "month-folders=on"} << 0 << "month-folders=on"
                             << "";
        QTest::newRow("set with =") << QStringList{"ombrix-desktop", "--set=language=zh"} << 0 << "language=zh"
                                    << "";
        QTest::newRow("forget") << QStringList{"ombrix-desktop", "--forget", "Pixel 8"} << 0 << ""
                                << "Pixel 8";
        QTest::newRow("set alone") << QStringList{"ombrix-desktop", "--set"} << 2 << ""
                                   << "";
        QTest::newRow("two at once") << QStringList{"ombrix-desktop", "--status", "--forget", "x"} << 2 << ""
                                     << "x";
    }
    void stateCommands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, set);
        QFETCH(QString, forget);
        const LaunchOptions options = LaunchOptions::parse(arguments);
        QCOMPARE(options.exitCode, exitCode);
        QCOMPARE(options.printOnly.has_value(), exitCode != 0);
        QCOMPARE(options.set.value_or(QString()), set);
        QCOMPARE(options.forget.value_or(QString()), forget);
    }

    void hiddenStartSetsTheWindowUpWithoutShowingIt()
    {
        test::FakeWindowController controller;
        MainWindow::showWhenReady(controller, /*startHidden=*/true);
        // Nothing is set up until the window reports ready. The fake keeps the action it was
        // given, and the test runs it by hand in place of that event.
        controller.readyAction();
        // The whole list is compared, so one more recorded call, such as one that shows the
        // window, would fail the test. Equal minimum and maximum pin the size at 350x600.
        const QStringList expected{"whenReady", "minimum 350x600", "maximum 350x600", "size 350x600",
                                   "title Ombrix Desktop"};
        QCOMPARE(controller.calls, expected);
    }
};

// Without a GUI application no widget or window may be created here, which is why the window is a
// fake that records calls.
QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "test_launch_options.moc"
