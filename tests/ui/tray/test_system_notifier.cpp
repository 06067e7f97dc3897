// Notices go to the desktop's notification service whenever it answers, tray
// or no tray, and fall back to the tray's balloon where none does. A private
// bus, with a stand-in for the service, takes them here.
#include "log_capture.h"
#include "core/control/app_id.h"
#include "ui/tray/system_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;

namespace {

// What a notification daemon is asked; answers each notice with an id.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One entry per Notify call, its eight fields joined by "|"; of the hints only desktop-entry
    // is kept.
    QStringList received;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        received << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                        .arg(app)
                        .arg(replaces)
                        .arg(icon, summary, body, actions.join(','), hints.value("desktop-entry").toString())
                        .arg(timeout);
        return uint(100 + received.size());
    }
};

// A session bus of the test's own, ended with the test.
struct PrivateBus {
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            return;
        process.start(daemon, {"--session", "--nofork", "--print-address=1"});
        if (process.waitForStarted() && process.waitForReadyRead(5000))
            address = QString::fromUtf8(process.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    QProcess process;
    QString address;
};

} // namespace

class TestSystemNotifier : public QObject {
    Q_OBJECT
private slots:
    void routing_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("tray");
        QTest::newRow("service, with a tray") << true << true;
        QTest::newRow("service, no tray") << true << false;
        QTest::newRow("no service, a tray") << false << true;
        QTest::newRow("no service, no tray") << false << false;
    }
    void routing()
    {
        QFETCH(bool, service);
        QFETCH(bool, tray);
        PrivateBus bus;
        if (bus.address.isEmpty())
            QSKIP("needs dbus-daemon for a private bus");
        const QString name = u"notification-service-%1-%2"_s.arg(service).arg(tray);
        QDBusConnection daemon = QDBusConnection::connectToBus(bus.address, name);
        QVERIFY(daemon.isConnected());
        FakeNotifications notifications;
        if (service) {
            QVERIFY(daemon.registerObject("/org/freedesktop/Notifications", &notifications,
                                          QDBusConnection::ExportAllSlots));
            QVERIFY(daemon.registerService("org.freedesktop.Notifications"));
        }

        test::LogCapture log;
        SystemNotifier notifier(bus.address);
        QStringList balloons;
        if (tray)
            notifier.setBalloon(
                [&](const QString &title, const QString &message) { balloons << title + "|" + message; });
        int openedFolder = 0;
        int openedSettings = 0;
        notifier.setActions([&] { ++openedFolder; }, [&] { ++openedSettings; });

        notifier.notify("Ombrix Desktop", "3 photos and videos backed up from Pixel 8", NoticeAction::OpenFolder,
                        "Open folder");
        notifier.notify("Backup folder not available", "The folder is not there.", NoticeAction::OpenSettings,
                        "Open settings");
        if (service) {
            const QString entry = appId();
            QTRY_COMPARE(notifications.received,
                         (QStringList{"Ombrix Desktop|0|" + entry +
                                          "|Ombrix Desktop|3 photos and videos backed up from Pixel 8|default,Open "
                                          "folder,open-folder,Open folder|" +
                                          entry + "|8000",
                                      "Ombrix Desktop|0|" + entry +
                                          "|Backup folder not available|The folder is not there.|default,Open "
                                          "settings,open-settings,Open settings|" +
                                          entry + "|8000"}));
            // The service tells which notice's button was pressed; another
            // program's notice (id 7) does nothing here.
            const auto invoke = [&](uint id, const QString &key) {
                QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                                 "org.freedesktop.Notifications", "ActionInvoked");
                signal << id << key;
                QVERIFY(daemon.send(signal));
            };
            invoke(7, "open-folder");
            invoke(102, "open-settings");
            // Signals arrive in order: the first had its turn, and did nothing.
            QTRY_COMPARE(openedSettings, 1);
            QCOMPARE(openedFolder, 0);
            invoke(101, "default");
            QTRY_COMPARE(openedFolder, 1);
            QVERIFY(balloons.isEmpty());
        } else if (tray) {
            QTRY_COMPARE(balloons, (QStringList{"Ombrix Desktop|3 photos and videos backed up from Pixel 8",
                                                "Backup folder not available|The folder is not there."}));
        } else {
            QTRY_VERIFY(log.contains("SystemNotifier", "no notification service for: Backup folder not available"));
            QVERIFY(balloons.isEmpty());
        }
        QDBusConnection::disconnectFromBus(name);
        QDBusConnection::disconnectFromBus("ombrix-notices");
    }
};

QTEST_MAIN(TestSystemNotifier)
#include "test_system_notifier.moc"
