#pragma once

#include <QString>

namespace ombrix {

// A phone names itself; the desktop shows that name in the pairing dialog,
// the side bar, the tray and notifications. Longer names are cut there.
inline constexpr qsizetype kMaxShownPhoneNameLength = 64;

// The bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069). Text from a phone never carries them: an override turns
// "gpj.exe" into what reads as "exe.jpg", and an isolate of its own could
// close the run that holds the phone's text inside one of our sentences.
bool isDirectionControl(char32_t c);

// Text from a phone (its name, a file's or an album's name) as the desktop
// shows it: as sent, but without what could rearrange or break the line
// around it. Control characters (C0, DEL, C1), line and paragraph separators,
// the direction controls above and lone surrogates are dropped; joiners
// (ZWJ, ZWNJ, which emoji sequences and Persian names need) and every other
// character stay. Cleaning a text already cleaned changes nothing.
QString cleanedPhoneText(const QString &sent);

// The name as the desktop shows it: cleaned as above, one short line that
// cannot pose as the program's own text. A name longer than
// kMaxShownPhoneNameLength characters (code points) is cut between two
// user-perceived characters to fit that length with its last one an
// ellipsis, so an emoji sequence is never left half. Cleaning a name already
// cleaned changes nothing.
QString shownPhoneName(const QString &sent);

// Text from a phone inside one of our sentences: a run of its own (FIRST
// STRONG ISOLATE ... POP DIRECTIONAL ISOLATE), so a right-to-left name
// neither turns the sentence around nor is turned around by it, in either
// language.
QString isolatedPhoneText(const QString &shown);

} // namespace ombrix
