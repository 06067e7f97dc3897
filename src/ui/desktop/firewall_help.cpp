#include "ui/desktop/firewall_help.h"

#include "core/i18n/language_utils.h"

#include <QMessageBox>

namespace ombrix {

QMessageBox *showFirewallHelp(QWidget *parent, const LanguageUtils &language, Firewall firewall)
{
    // The package installs a ufw application profile and a firewalld service
    // under this name; either opens TCP 8999 (the announcements go out and
    // need no rule).
    const QString command =
        firewall == Firewall::Firewalld
            ? QStringLiteral("sudo firewall-cmd --permanent --add-service=ombrix-desktop && sudo firewall-cmd --reload")
            : QStringLiteral("sudo ufw allow ombrix-desktop");
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(language.text(QStringLiteral("firewall_help_title")));
    box->setTextFormat(Qt::PlainText);
    box->setText(language.text(QStringLiteral("firewall_help_text"), {{QStringLiteral("command"), command}}));
    // So the command can be copied.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setStandardButtons(QMessageBox::Close);
    box->open();
    return box;
}

} // namespace ombrix
