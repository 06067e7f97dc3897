#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ombrix {

// Asks the desktop user whether a phone may pair. The window implements it
// with a dialog; tests answer for the user.
class ConfirmationPrompt {
public:
    virtual ~ConfirmationPrompt() = default;

    // True only when the user allowed the connection; refusing, closing the
    // dialog or any other way out is false. Several questions may be open at
    // once, each answering for itself; waiting blocks nothing else.
    // `deviceName` is already fit to show (one short line, see
    // ConnectRequest::shownName); `address` is the phone's network address as
    // text, so the user can tell a stranger's request from their own phone's.
    virtual QCoro::Task<bool> showConnectConfirmDialog(QString deviceName, QString address) = 0;
};

} // namespace ombrix
