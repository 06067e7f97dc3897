// Without a tray, notices reach the desktop's notification service over
// D-Bus: a private bus, with a stand-in for the service, takes them here.
#include "ui/desktop/app_id.h"
#include "ui/tray/system_notifier.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace ombrix;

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
    // Exported as a D-Bus method, whose signature Qt derives from these parameter types. Changing
    // one of them would stop the calls of a standard client from matching this slot.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        received << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                        .arg(app)
                        .arg(replaces)
                        .arg(icon, summary, body, actions.join(','), hints.value("desktop-entry").toString())
                        .arg(timeout);
        // The list has already grown by this call, so the ids start at 1; the notification
        // protocol does not allow 0 as an id.
        return uint(received.size());
    }
};

} // namespace

class TestSystemNotifier : public QObject {
    Q_OBJECT
private slots:
    void noticesGoToTheNotificationService()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            QSKIP("needs dbus-daemon for a private bus");
        QProcess bus;
        // With --nofork the daemon remains the process that QProcess started, so terminate() below
        // reaches it. It prints its address to standard output, which is what readLine() reads.
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        QVERIFY(bus.waitForStarted());
        QVERIFY(bus.waitForReadyRead(5000));
        // trimmed() takes off the line end, which is no part of the address.
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();

        QDBusConnection service = QDBusConnection::connectToBus(address, "notification-service");
        QVERIFY(service.isConnected());
        FakeNotifications notifications;
        // The object is exported before the name is claimed, so whoever finds the name also finds
        // the object behind it.
        QVERIFY(
            service.registerObject("/org/freedesktop/Notifications", &notifications, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService("org.freedesktop.Notifications"));

        SystemNotifier notifier(address);
        notifier.notify("Ombrix Desktop", "3 photos and videos backed up from Pixel 8");
        // The call arrives through the event loop, hence the repeated check. The 0 means that no
        // earlier notice is replaced, the empty field after the body is the action list, and 8000
        // is the timeout in milliseconds.
        QTRY_COMPARE(notifications.received, QStringList{"Ombrix Desktop|0|" + appId() +
                                                         "|Ombrix Desktop|3 photos and videos backed up from "
                                                         "Pixel 8||" +
                                                         appId() + "|8000"});

        // Qt keeps a named connection open until it is dropped by name; that is done while the
        // daemon is still running.
        QDBusConnection::disconnectFromBus("notification-service");
        bus.terminate();
        bus.waitForFinished(5000);
    }
};

QTEST_MAIN(TestSystemNotifier)
#include "test_system_notifier.moc"
