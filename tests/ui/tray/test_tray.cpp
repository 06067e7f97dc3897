#include "core/connection/shared_connect_data.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"
#include "ui/tray/close_to_tray.h"
#include "ui/tray/tray_icon.h"
#include "ui/tray/tray_watch.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace ombrix;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void closingHidesOnlyWhereATrayCanBringTheWindowBack_data()
    {
        QTest::addColumn<bool>("trayAtStart");
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true << true;
        QTest::newRow("no tray") << false << false;
        QTest::newRow("a tray that came later") << false << true;
    }

    void closingHidesOnlyWhereATrayCanBringTheWindowBack()
    {
        QFETCH(bool, trayAtStart);
        QFETCH(bool, trayAvailable);
        QWidget window;
        CloseToTray closing(window, trayAtStart);
        // The third row starts without a tray and learns of one afterwards; from then on it must
        // behave like the first.
        if (trayAvailable && !trayAtStart)
            closing.trayAppeared();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // With a tray the close is refused and the window only hidden, and the
        // program runs on until something else ends it. Without one, closing
        // the window ends the program.
        bool closed = true;
        QTimer::singleShot(0, &window, [&] { closed = window.close(); });
        // Only this timer gives exit code 2, so 2 means that the loop was still running 500 ms
        // later, and 0 that closing the window had ended it.
        QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(2); });
        QCOMPARE(QApplication::exec(), trayAvailable ? 2 : 0);
        QCOMPARE(closed, !trayAvailable);
        QVERIFY(!window.isVisible());

        // Holds for all three rows: the widget still exists after a real close too, and can be
        // shown again.
        MainWindow::bringToFront(window);
        QVERIFY(window.isVisible());
    }

    // A panel that starts after the program, or a tray turned on later: the
    // watch asks until there is one, says so once, and stops asking.
    void aTrayThatAppearsLaterIsFound()
    {
        constexpr auto interval = 20ms;
        bool tray = false;
        int looks = 0;
        TrayWatch watch(
            [&] {
                ++looks;
                return tray;
            },
            interval);
        QSignalSpy appeared(&watch, &TrayWatch::appeared);
        QVERIFY(!watch.available());
        QTRY_VERIFY(looks > 2);
        QVERIFY(appeared.isEmpty());
        tray = true;
        QTRY_COMPARE(appeared.size(), 1);
        QVERIFY(watch.available());
        // Nothing tells that the watch stopped: only looks that do not come
        // over several of its intervals show it.
        const int looked = looks;
        QTest::qWait(int(interval.count()) * 5);
        QCOMPARE(looks, looked);

        TrayWatch already([] { return true; }, 20ms);
        QVERIFY(already.available());
    }

    void quitEndsTheProgramThoughClosingOnlyHides()
    {
        QWidget window;
        CloseToTray closing(window, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Quitting closes every window first; a refused close would cancel it.
        QTimer::singleShot(0, &closing, &CloseToTray::quit);
        // A quit that was cancelled would leave exec() running for good; this ends it after 5 s
        // with 1 in place of the expected 0.
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
    }

    void menuAndTooltipFollowConnectionAndLanguage()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        SharedConnectData connection;
        int shown = 0;
        int quits = 0;
        TrayIcon tray(language, connection, {[&] { ++shown; }, [] {}, [&] { ++quits; }});

        // Entries added later (start at login) come before "Quit".
        tray.addEntry(new QAction(u"Later"_s, &tray));
        QStringList texts;
        for (QAction *action : tray.menu().actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{u"Show Ombrix Desktop"_s, u"Open Library"_s, u"Later"_s, QString(), u"Quit"_s}));
        QCOMPARE(tray.icon().toolTip(), u"Ombrix Desktop — No Phone Connected"_s);

        // The earliest connected phone, as in the side bar.
        connection.setConnectedDevice(u"uuid-1"_s, u"Pixel 8"_s);
        connection.setConnectedDevice(u"uuid-2"_s, u"Galaxy"_s);
        QCOMPARE(tray.icon().toolTip(), u"Ombrix Desktop — \u2068Pixel 8\u2069 connected"_s);

        language.changeLocale(LanguageUtils::simplifiedChinese);
        QCOMPARE(tray.quitAction()->text(), u"退出"_s);
        QCOMPARE(tray.icon().toolTip(), u"Ombrix Desktop — 已连接 \u2068Pixel 8\u2069"_s);
        connection.removeConnectedDevice(u"uuid-1"_s);
        connection.removeConnectedDevice(u"uuid-2"_s);
        QCOMPARE(tray.icon().toolTip(), u"Ombrix Desktop — 未连接手机"_s);

        tray.menu().actions().first()->trigger();
        emit tray.icon().activated(QSystemTrayIcon::Trigger);
        tray.quitAction()->trigger();
        QCOMPARE(shown, 2);
        QCOMPARE(quits, 1);
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
