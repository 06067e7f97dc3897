/*
 * Shows a button while the firewall hint is on and hides the whole widget while it is off,
 * rebuilding at construction and on each FirewallHint::shownChanged.
 */
#include "ui/sidebar/firewall_hint_row.h"

#include "core/i18n/language_utils.h"
#include "ui/desktop/firewall_help.h"
#include "ui/desktop/firewall_hint.h"
#include "ui/widgets/normal_button.h"

#include <QVBoxLayout>

namespace ombrix {

FirewallHintRow::FirewallHintRow(const LanguageUtils &language, const FirewallHint &hint, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , hint_(hint)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&hint_, &FirewallHint::shownChanged, this, &FirewallHintRow::build);
    build();
}

void FirewallHintRow::build()
{
    // Later, not now: the hint may go while its own button is being tapped.
    if (button_) {
        button_->hide();
        button_->deleteLater();
    }
    // A hidden widget gets no space from its parent's layout, so hiding only the button would not
    // be enough to close the gap.
    setVisible(hint_.shown());
    if (!hint_.shown())
        return;
    // The window and the firewall are asked for at the tap, not when the button is made.
    button_ = new NormalButton(
        language_.text(QStringLiteral("firewall_hint")), false, QStringLiteral("assets/images/ic_info.png"),
        [this] { showFirewallHelp(window(), language_, hint_.firewall()); }, this);
    layout()->addWidget(button_);
    button_->show();
}

} // namespace ombrix
