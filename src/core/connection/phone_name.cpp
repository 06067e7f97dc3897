/*
 * Filters a string by Unicode category and caps its length, working on whole code points so that a
 * character stored as a surrogate pair is neither split nor counted twice.
 */
#include "core/connection/phone_name.h"

#include <QList>

namespace ombrix {

QString shownPhoneName(const QString &sent)
{
    QList<char32_t> kept;
    for (const char32_t c : sent.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            continue;
        default:
            kept.append(c);
        }
    }
    if (kept.size() > kMaxShownPhoneNameLength) {
        // One place is left for the ellipsis: 70 kept characters become 63 plus the ellipsis, 64
        // in all.
        kept.resize(kMaxShownPhoneNameLength - 1);
        kept.append(U'\u2026');
    }
    return QString::fromUcs4(kept.constData(), kept.size());
}

} // namespace ombrix
