/*
 * Writes an album summary as JSON; `ordered_json` keeps insertion order, where nlohmann's default
 * type would sort the keys.
 */
#include "core/album/desktop_album_info.h"

namespace ombrix {

nlohmann::ordered_json DesktopAlbumInfo::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["albumName"] = albumName ? nlohmann::ordered_json(albumName->toStdString()) : nullptr;
    json["count"] = count;
    json["coverId"] = coverId.toStdString();
    return json;
}

} // namespace ombrix
