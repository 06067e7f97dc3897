#include "ui/widgets/phone_text.h"

#include <QAbstractButton>
#include <QKeySequence>

namespace ombrix {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString markupProofText(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('<'), QChar(0x2039));
    shown.replace(QLatin1Char('>'), QChar(0x203A));
    shown.replace(QLatin1Char('&'), QChar(0xFF06));
    return shown;
}

void showPhoneText(QAbstractButton &button, const QString &text)
{
    button.setText(text);
    // setText made a shortcut of the letter after the first "&".
    button.setShortcut(QKeySequence());
    button.setAccessibleName(text);
}

} // namespace ombrix
