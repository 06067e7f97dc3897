/*
 * Shows the computer's address as a line of text, read afresh from the watch and translated afresh
 * whenever either the address or the language changes.
 */
#include "ui/sidebar/address_line.h"

#include "core/i18n/language_utils.h"
#include "core/identity/local_address_watch.h"
#include "ui/app/app_theme.h"

namespace ombrix {

AddressLine::AddressLine(const LanguageUtils &language, const LocalAddressWatch &network, QWidget *parent)
    : QLabel(parent)
    , language_(language)
    , network_(network)
{
    setObjectName(QStringLiteral("addressLine"));
    setTextFormat(Qt::PlainText);
    // Selectable, so the address can be copied into a phone's settings.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppTheme::setTextColour(this, AppTheme::colours().rowText);
    setFont(AppTheme::scaled(font(), AppTheme::smallText));
    // Both signals lead to the same refresh(), which asks for the current values itself, so it
    // does not matter which one fires or in what order. The direct call below fills the line
    // before any signal has come.
    connect(&network_, &LocalAddressWatch::addressChanged, this, &AddressLine::refresh);
    connect(&language_, &LanguageUtils::rebuildRequested, this, &AddressLine::refresh);
    refresh();
}

void AddressLine::refresh()
{
    const QString address = network_.address();
    setText(address.isEmpty()
                ? language_.text(QStringLiteral("network_none"))
                : language_.text(QStringLiteral("network_this_computer"), {{QStringLiteral("address"), address}}));
}

} // namespace ombrix
