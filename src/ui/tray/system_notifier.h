#pragma once

#include "ui/tray/backup_notices.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QDBusMessage;

namespace ombrix {

// Shows a notice through the desktop's notification service
// (org.freedesktop.Notifications on the session bus) whenever it answers,
// tray or no tray, with the notice's action as a button ("Open folder",
// "Open settings"). Where no service answers, the tray icon shows it as a
// balloon, a click on which runs the action; with neither, the notice is
// only logged. Nothing waits for the service: its answer, or its absence,
// arrives later on the event loop.
class SystemNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    static constexpr int kShownMilliseconds = 8000;

    // `busAddress`: the D-Bus to use instead of the session bus (tests).
    explicit SystemNotifier(QString busAddress = {}, QObject *parent = nullptr);

    // The fallback: a balloon of `icon`, from now on.
    void showThrough(QSystemTrayIcon &icon);
    // The fallback as a function (tests); empty: none.
    using Balloon = std::function<void(const QString &title, const QString &message)>;
    void setBalloon(Balloon balloon) { balloon_ = std::move(balloon); }

    // What the actions do.
    void setActions(std::function<void()> openFolder, std::function<void()> openSettings);

    void notify(const QString &title, const QString &message, NoticeAction action = NoticeAction::None,
                const QString &actionLabel = {}) override;

    // The action's key on the bus and its button's text.
    static QString actionKey(NoticeAction action);

private slots:
    void actionInvoked(uint id, const QString &key);
    void notificationClosed(uint id, uint reason);

private:
    void inBalloon(const QString &title, const QString &message, NoticeAction action);
    void run(NoticeAction action) const;

    QString busAddress_;
    bool listening_ = false;
    Balloon balloon_;
    QPointer<QSystemTrayIcon> tray_;
    NoticeAction balloonAction_ = NoticeAction::None;
    // The service's ids of the notices on show that carry an action.
    QHash<uint, NoticeAction> shown_;
    std::function<void()> openFolder_;
    std::function<void()> openSettings_;
};

} // namespace ombrix
