#pragma once

#include "core/platform/confirmation_prompt.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ombrix {

class BackupActivity;
class LanguageUtils;

// What a click on a notice (or its button) does.
enum class NoticeAction {
    None,
    OpenFolder,   // the backup folder in the file browser
    OpenSettings, // the window, at its settings
};

// Where a notice goes: the desktop's notification service or the tray icon
// (`SystemNotifier`); tests keep what they are given.
class Notifier {
public:
    virtual ~Notifier() = default;
    // `actionLabel` is the action's button text.
    virtual void notify(const QString &title, const QString &message, NoticeAction action = NoticeAction::None,
                        const QString &actionLabel = {}) = 0;
};

// What the user hears of. While the window is hidden (in the tray, or
// minimised): one notice when a phone's burst of uploads is over (none from
// it for kQuiet after at least one), which opens the backup folder, and one
// when a phone asks to pair; the window on show says those itself. Always,
// since uploads stop until the user acts: one when the backup folder becomes
// unavailable (or for another reason) and one when it fills up, each opening
// the settings.
class BackupNotices : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds kQuiet{10};

    BackupNotices(const BackupActivity &activity, const LanguageUtils &language, Notifier &notifier,
                  std::function<bool()> windowHidden, Clock clock = std::chrono::steady_clock::now,
                  QObject *parent = nullptr);

    // A phone asks to pair; `deviceName` is as the dialog shows it.
    void pairingRequested(const QString &deviceName);

    // Ends the bursts that have been quiet for kQuiet: runs when the timer
    // fires, and by hand in tests whose clock is their own.
    void endQuietBursts();
    // When the timer fires next; absent while no burst is under way.
    std::optional<std::chrono::milliseconds> nextCheck() const;

    // A phone's name as a notice shows it: cleaned like the dialog's, and with
    // no character that a notification service could read as markup.
    static QString noticeName(const QString &name);

private:
    struct Burst {
        int count = 0;
        QString phoneName;
        std::chrono::steady_clock::time_point last;
    };

    void _committed(const QString &phoneUuid, const QString &phoneName);
    void folderNotice(const BackupActivity &activity);
    void _arm();

    const LanguageUtils &language_;
    Notifier &notifier_;
    std::function<bool()> windowHidden_;
    Clock clock_;
    QTimer timer_;
    QHash<QString, Burst> bursts_; // by phone UUID; empty for uploads whose phone is not known
};

// The pairing question, with a notice first when the window is hidden (the
// question then raises it).
class NoticedPrompt : public ConfirmationPrompt {
public:
    NoticedPrompt(ConfirmationPrompt &prompt, BackupNotices &notices);
    QCoro::Task<bool> showConnectConfirmDialog(QString deviceName, QString address,
                                               const PromptWithdrawal &withdrawal) override;

private:
    ConfirmationPrompt &prompt_;
    BackupNotices &notices_;
};

} // namespace ombrix
