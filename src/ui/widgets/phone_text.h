#pragma once

#include <QString>

class QAbstractButton;

namespace ombrix {

// How the window hands text from a phone (its name, a file's name; cleaned
// and cut by core/connection/phone_name) to whatever shows it, so that
// nothing reads it as markup, a mnemonic or an entity, and a screen reader
// gets it whole. A label needs only Qt::PlainText (ElidedLabel, IconTextRow).

// A tooltip that Qt shows as exactly `text`. QToolTip guesses whether its
// text is rich (Qt::mightBeRichText: a known tag, or "&lt;", on the first
// line) whatever the widget's own text format, and a guessed image tag is
// loaded from the file it names. So the text is escaped and wrapped in a
// paragraph of our own that keeps its spaces and does not wrap: always rich,
// never anything but this text.
QString plainToolTip(const QString &text);

// For texts that another program shows and may read as markup: the
// desktop's notification service, the tray's tooltip (a StatusNotifierItem
// host, or Qt's own tooltip guessing rich text on an XEmbed tray). Which one
// is not known here, so "<", ">" and "&" become look-alikes: readable and
// inert whichever way the text is read.
QString markupProofText(const QString &text);

// A button named by text from a phone: the text without a mnemonic (an "&"
// would make Alt and the next letter press it), and the whole text as its
// accessible name (a button's own name drops every "&" too).
void showPhoneText(QAbstractButton &button, const QString &text);

} // namespace ombrix
