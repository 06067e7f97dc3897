#include "ui/tray/system_notifier.h"

#include "core/log/xlog.h"
#include "ui/desktop/app_id.h"

#ifdef OMBRIX_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace ombrix {

SystemNotifier::SystemNotifier(QString busAddress)
    : busAddress_(std::move(busAddress))
{
}

void SystemNotifier::showThrough(QSystemTrayIcon &icon)
{
    tray_ = &icon;
}

void SystemNotifier::notify(const QString &title, const QString &message)
{
    if (tray_)
        tray_->showMessage(title, message, QSystemTrayIcon::Information, kShownMilliseconds);
    else
        notifyOverDBus(title, message);
}

void SystemNotifier::notifyOverDBus(const QString &title, const QString &message)
{
#ifdef OMBRIX_HAVE_DBUS
    QDBusConnection bus = busAddress_.isEmpty()
                              ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(busAddress_, QStringLiteral("ombrix-notices"));
    if (bus.isConnected()) {
        QDBusMessage notice = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // The application's name, no notice to replace, its icon by the theme
        // name, the texts, no actions, the desktop entry as a hint (so the
        // notice is grouped under the program), and how long to show it.
        notice << QStringLiteral("Ombrix Desktop") << uint(0) << appId() << title << message << QStringList()
               << QVariantMap{{QStringLiteral("desktop-entry"), appId()}} << kShownMilliseconds;
        // Nobody waits for the answer (the notice's id): a missing service
        // costs one error reply, which is dropped.
        bus.send(notice);
        return;
    }
#endif
    XLog::d(QStringLiteral("no notification service for: ") + title, QStringLiteral("SystemNotifier"));
}

} // namespace ombrix
