#pragma once

#include "core/platform/confirmation_prompt.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace ombrix {

class LanguageUtils;

// The pairing question as a message box over the main window.
class DialogUtils : public ConfirmationPrompt {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Questions that come one after another must not keep pulling the window
    // over whatever the user is doing: a stranger can ask again within a
    // second of each refusal. A question raises the window at most this often.
    static constexpr std::chrono::seconds kRaiseInterval{10};

    // `window` is the main window: it is brought up when hidden or minimised,
    // so the user sees the question, and the dialog opens over it.
    DialogUtils(LanguageUtils &language, QWidget &window, Clock clock = &std::chrono::steady_clock::now);

    // Opens without blocking (several may be open at once); the device name and
    // the address are shown as plain text. True only for the allowing button;
    // closes by itself, answering false, when the question is withdrawn.
    QCoro::Task<bool> showConnectConfirmDialog(QString deviceName, QString address,
                                               const PromptWithdrawal &withdrawal) override;

private:
    LanguageUtils &language_;
    QPointer<QWidget> window_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> lastRaised_;
};

} // namespace ombrix
