/*
 * Maps a path to a media type by its extension alone: the file is never opened, so a wrongly named
 * file gets the type of its name. The lookup cuts the extension from the path, lowers its case and
 * searches one constant hash that all calls share. An unknown extension gives no value rather than
 * a default, which leaves the choice of a fallback to the caller.
 */
#include "core/http/media_types.h"

#include <QHash>

namespace ombrix::http {
namespace {

// What a phone backs up (photos, videos, their sidecars) and the usual web types.
const QHash<QString, QByteArray> &table()
{
    // Built on the first call and then only read; C++ makes that first initialisation safe across
    // threads. Keys must be lower case and without the dot, or the lookup can never match them.
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("jpe"), "image/jpeg"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("bmp"), "image/bmp"},
        {QStringLiteral("tif"), "image/tiff"},
        {QStringLiteral("tiff"), "image/tiff"},
        {QStringLiteral("heic"), "image/heic"},
        {QStringLiteral("heif"), "image/heif"},
        {QStringLiteral("avif"), "image/avif"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("psd"), "image/vnd.adobe.photoshop"},
        {QStringLiteral("dng"), "image/x-adobe-dng"},
        {QStringLiteral("mp4"), "video/mp4"},
        {QStringLiteral("m4v"), "video/x-m4v"},
        {QStringLiteral("mov"), "video/quicktime"},
        {QStringLiteral("qt"), "video/quicktime"},
        {QStringLiteral("3gp"), "video/3gpp"},
        {QStringLiteral("3g2"), "video/3gpp2"},
        {QStringLiteral("mkv"), "video/x-matroska"},
        {QStringLiteral("webm"), "video/webm"},
        {QStringLiteral("avi"), "video/x-msvideo"},
        {QStringLiteral("mpg"), "video/mpeg"},
        {QStringLiteral("mpeg"), "video/mpeg"},
        {QStringLiteral("ts"), "video/mp2t"},
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("aac"), "audio/aac"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("flac"), "audio/flac"},
        {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("csv"), "text/csv"},
        {QStringLiteral("xml"), "application/xml"},
        {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("pdf"), "application/pdf"},
        {QStringLiteral("zip"), "application/zip"},
    };
    return types;
}

} // namespace

std::optional<QByteArray> mediaTypeForPath(const QString &path)
{
    // Searches the whole path, not just the file name: "a.b/c" yields "b/c", which matches no key
    // and so ends as absent. For "x.tar.zip" only "zip" counts.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    // A name ending in a dot gives an empty extension here, which is not in the table either.
    const auto it = table().constFind(path.mid(dot + 1).toLower());
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

} // namespace ombrix::http
