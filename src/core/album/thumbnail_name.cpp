#include "album/thumbnail_name.h"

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

} // namespace

QString thumbnailFileName(const QString &savedPath)
{
    const QString name = lastComponent(savedPath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? name : name.mid(dot + 1);
    return stem + QStringLiteral("_thumbnail.") + extension;
}

} // namespace ombrix
