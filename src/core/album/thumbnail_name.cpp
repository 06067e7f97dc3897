#include "core/album/thumbnail_name.h"

#include "core/album/image_limits.h"

#include <QStringView>

#include <xxhash.h>

namespace ombrix {
namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QString lastComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && isSeparator(path.at(end - 1)))
        --end;
    qsizetype begin = end;
    while (begin > 0 && !isSeparator(path.at(begin - 1)))
        --begin;
    return path.mid(begin, end - begin);
}

// The longest beginning of `text` that takes at most `bytes` bytes of UTF-8,
// never splitting a character (a surrogate pair counts as one).
QString utf8Prefix(const QString &text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const ushort unit = text.at(end).unicode();
        const qsizetype width = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (used + width > bytes)
            break;
        used += width;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

// "~" and the first twelve hex digits of the text's XXH3.
QString hashTag(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return QLatin1Char('~') + QString::number(XXH3_64bits(utf8.constData(), size_t(utf8.size())), 16)
                                  .rightJustified(16, QLatin1Char('0'))
                                  .left(12);
}

} // namespace

QString thumbnailFileName(const QString &savedPath, const QString &place)
{
    const QString name = lastComponent(savedPath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = (dot < 0 ? name : name.left(dot)) + (place.isEmpty() ? QString() : hashTag(place));
    const QString extension = dot < 0 ? name : name.mid(dot + 1);
    const QString middle = QStringLiteral("_thumbnail.");
    const QString whole = stem + middle + extension;
    const QByteArray wholeUtf8 = whole.toUtf8();
    if (wholeUtf8.size() <= image_limits::kMaxFileNameBytes)
        return whole;

    const QString tag = hashTag(whole);
    const qsizetype room = image_limits::kMaxFileNameBytes - tag.size() - middle.size();
    const qsizetype extensionBytes = extension.toUtf8().size();
    // Only a name without a full stop, or a dot very near its start, has an
    // "extension" too long to keep: it is cut as well.
    if (extensionBytes <= room)
        return utf8Prefix(stem, room - extensionBytes) + tag + middle + extension;
    return tag + middle + utf8Prefix(extension, room);
}

} // namespace ombrix
