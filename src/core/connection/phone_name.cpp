#include "core/connection/phone_name.h"

#include <QTextBoundaryFinder>

namespace ombrix {

namespace {

constexpr char16_t kFirstStrongIsolate = u'\u2068';
constexpr char16_t kPopDirectionalIsolate = u'\u2069';

// Code points in cleaned text, which holds no lone surrogate.
qsizetype codePoints(QStringView text)
{
    qsizetype count = 0;
    for (const QChar unit : text)
        count += unit.isLowSurrogate() ? 0 : 1;
    return count;
}

bool isDropped(char32_t c)
{
    return QChar::category(c) == QChar::Other_Control || c == 0x2028 || c == 0x2029 || isDirectionControl(c);
}

// The longest start of `text` made of whole user-perceived characters that
// holds at most `budget` code points; code points alone where even the first
// such character is longer.
QString leftGraphemes(const QString &text, qsizetype budget)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype points = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        points += codePoints(QStringView(text).mid(end, next - end));
        if (points > budget)
            break;
        end = next;
    }
    if (end > 0)
        return text.left(end);
    // Cleaned text holds no lone surrogate: a pair is two units, all else one.
    for (points = 0; end < text.size() && points < budget; ++points)
        end += text.at(end).isHighSurrogate() ? 2 : 1;
    return text.left(end);
}

} // namespace

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString cleanedPhoneText(const QString &sent)
{
    QString kept;
    kept.reserve(sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const QChar unit = sent.at(i);
        if (unit.isHighSurrogate() && i + 1 < sent.size() && sent.at(i + 1).isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(unit, sent.at(i + 1));
            if (!isDropped(c))
                kept.append(QStringView(sent).mid(i, 2));
            ++i;
        } else if (!unit.isSurrogate() && !isDropped(unit.unicode())) {
            kept.append(unit);
        }
    }
    return kept;
}

QString shownPhoneName(const QString &sent)
{
    const QString kept = cleanedPhoneText(sent);
    if (codePoints(kept) <= kMaxShownPhoneNameLength)
        return kept;
    return leftGraphemes(kept, kMaxShownPhoneNameLength - 1) + QChar(0x2026);
}

QString isolatedPhoneText(const QString &shown)
{
    return QChar(kFirstStrongIsolate) + shown + QChar(kPopDirectionalIsolate);
}

} // namespace ombrix
