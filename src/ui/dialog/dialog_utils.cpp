#include "ui/dialog/dialog_utils.h"

#include "core/connection/phone_name.h"
#include "core/i18n/language_utils.h"
#include "ui/window/main_window.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPushButton>

namespace ombrix {

DialogUtils::DialogUtils(LanguageUtils &language, QWidget &window, Clock clock)
    : language_(language)
    , window_(&window)
    , clock_(std::move(clock))
{
}

QCoro::Task<bool> DialogUtils::showConnectConfirmDialog(QString deviceName, QString address,
                                                        const PromptWithdrawal &withdrawal)
{
    if (withdrawal.isWithdrawn())
        co_return false;

    // The user must see the question, also with the window in the tray or
    // minimised; but one question after another takes the front only now and
    // then, and the ones in between open without taking the keyboard.
    const auto now = clock_();
    const bool raise = !lastRaised_ || now - *lastRaised_ >= kRaiseInterval;
    if (raise && window_) {
        MainWindow::bringToFront(*window_);
        lastRaised_ = now;
    }

    // Texts in the language in force now; a later language change leaves an
    // open dialog as it is.
    auto *box = new QMessageBox(window_);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(language_.text(QStringLiteral("connect_request_dialog_title")));
    // The name comes from the phone: never let it be read as markup, nor
    // turn the sentence around. The address goes on a line of its own, the
    // same in either language.
    box->setTextFormat(Qt::PlainText);
    box->setText(
        language_.text(QStringLiteral("connect_request_dialog_content"),
                       {{QStringLiteral("deviceName"), isolatedPhoneText(deviceName)}}) +
        QLatin1Char('\n') +
        language_.text(QStringLiteral("connect_request_dialog_address"), {{QStringLiteral("address"), address}}));
    const QPushButton *allow =
        box->addButton(language_.text(QStringLiteral("connect_request_dialog_allow_button")), QMessageBox::AcceptRole);
    QPushButton *refuse =
        box->addButton(language_.text(QStringLiteral("connect_request_dialog_refuse_button")), QMessageBox::RejectRole);
    if (!raise)
        box->setAttribute(Qt::WA_ShowWithoutActivating);
    // Escape and the window manager's close both end up here.
    box->setEscapeButton(refuse);
    // The question can pop up while the user is typing elsewhere: a stray
    // Enter must not let a stranger in.
    box->setDefaultButton(refuse);

    // The phone stopped asking, or nobody answered in time: the question
    // goes by itself, and an "Allow" that can no longer be clicked lets
    // nobody in.
    QObject::connect(&withdrawal, &PromptWithdrawal::withdrawn, box, [box] { box->done(QDialog::Rejected); });

    const QPointer<QMessageBox> guard(box);
    box->open();
    co_await qCoro(box, &QMessageBox::finished);
    // Read before deletion: the box goes once the coroutine is done with it.
    const bool allowed = guard && guard->clickedButton() == allow && !withdrawal.isWithdrawn();
    if (guard)
        guard->deleteLater();
    co_return allowed;
}

} // namespace ombrix
