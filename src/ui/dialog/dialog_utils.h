#pragma once

#include "core/platform/confirmation_prompt.h"

#include <QPointer>
#include <QWidget>

namespace ombrix {

class LanguageUtils;

// The pairing question as a message box over the main window.
class DialogUtils : public ConfirmationPrompt {
public:
    // `window` is the main window: it is brought up when hidden or minimised,
    // so the user sees the question, and the dialog opens over it.
    DialogUtils(LanguageUtils &language, QWidget &window);

    // Opens without blocking (several may be open at once); the device name and
    // the address are shown as plain text. True only for the allowing button.
    QCoro::Task<bool> showConnectConfirmDialog(QString deviceName, QString address) override;

private:
    LanguageUtils &language_;
    QPointer<QWidget> window_;
};

} // namespace ombrix
