#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace ombrix {

// Ends a question before the user answers it: the phone stopped asking (its
// connection went), or nobody answered in time. Made by whoever asks, and
// kept alive until the prompt's answer comes back.
class PromptWithdrawal : public QObject {
    Q_OBJECT
public:
    bool isWithdrawn() const { return withdrawn_; }
    // Once; later calls change nothing.
    void withdraw();

    // The asker's word that the question's address asks faster than a phone
    // retries: a standing allowance must not go to it.
    void setFromFloodingAddress(bool flooding) { flooding_ = flooding; }
    bool fromFloodingAddress() const { return flooding_; }

signals:
    void withdrawn();

private:
    bool withdrawn_ = false;
    bool flooding_ = false;
};

// Asks the desktop user whether a phone may pair. The window implements it
// with a dialog, the headless program with questions answered over its
// control socket (PairingDesk); tests answer for the user.
class ConfirmationPrompt {
public:
    virtual ~ConfirmationPrompt() = default;

    // True only when the user allowed the connection; refusing, closing the
    // dialog or any other way out is false. Several questions may be open at
    // once, each answering for itself; waiting blocks nothing else.
    // `deviceName` is already fit to show (one short line, see
    // ConnectRequest::shownName); `address` is the phone's network address as
    // text, so the user can tell a stranger's request from their own phone's.
    // When `withdrawal` fires, the question closes by itself and the answer
    // is false; a question asked withdrawn already is not shown.
    virtual QCoro::Task<bool> showConnectConfirmDialog(QString deviceName, QString address,
                                                       const PromptWithdrawal &withdrawal) = 0;
};

} // namespace ombrix
