#pragma once

#include "ui/tray/backup_notices.h"

#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

namespace ombrix {

// Shows a notice where this desktop shows them: through the tray icon while
// there is one (Qt hands it on to the notification service or draws a
// balloon), else straight to the desktop's notification service,
// org.freedesktop.Notifications on the session bus. Sent without waiting for
// an answer; with neither, the notice is only logged.
class SystemNotifier : public Notifier {
public:
    static constexpr int kShownMilliseconds = 8000;

    // `busAddress`: the D-Bus to use instead of the session bus (tests).
    explicit SystemNotifier(QString busAddress = {});

    // From now on notices go through `icon`.
    void showThrough(QSystemTrayIcon &icon);

    void notify(const QString &title, const QString &message) override;

private:
    void notifyOverDBus(const QString &title, const QString &message);

    QString busAddress_;
    QPointer<QSystemTrayIcon> tray_;
};

} // namespace ombrix
