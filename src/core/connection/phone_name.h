#pragma once

#include <QString>

namespace ombrix {

// A phone names itself; the desktop shows that name in the pairing dialog,
// the side bar, the tray and notifications. Longer names are cut there.
inline constexpr qsizetype kMaxShownPhoneNameLength = 64;

// The name as the desktop shows it: whatever the phone sent, it stays one
// short line that cannot pose as the program's own text. Control and format
// characters (line breaks, direction overrides, zero-width marks) are
// removed, and a name longer than kMaxShownPhoneNameLength characters (code
// points) is cut to that length, its last one an ellipsis. Cleaning a name
// already cleaned changes nothing.
QString shownPhoneName(const QString &sent);

} // namespace ombrix
