#include "app/route_handlers.h"

#include "app/download_notice.h"
#include "core/api/api_albums_name_count_cover_id.h"
#include "core/api/api_asset_id_list.h"
#include "core/api/api_asset_info.h"
#include "core/api/api_connect.h"
#include "core/api/api_file.h"
#include "core/api/api_ping.h"
#include "core/api/api_post.h"
#include "core/api/api_thumbnail.h"
#include "core/api/api_upload.h"
#include "core/pairing/paired_phones.h"
#include "core/connection/backup_activity.h"
#include "core/connection/connection_manager.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "core/database/my_database.h"

#include <optional>
#include <utility>

namespace ombrix {

namespace {

// Which phone an upload came from: the one whose trust its address holds, by
// the name the side bar shows. Empty texts when that is not known any more.
std::pair<QString, QString> uploadingPhone(const TrustedPeers &peers, const SharedConnectData &connected,
                                           const QHostAddress &peer)
{
    const std::optional<QString> uuid = peers.phoneAt(peer);
    if (!uuid)
        return {};
    QString name;
    for (const ConnectedDevice &device : connected.connectedDevices())
        if (device.uuid == *uuid)
            name = device.name;
    return {*uuid, name};
}

} // namespace

ApiHandlers makeApiHandlers(const RouteParts &parts)
{
    ConnectionManager &monitor = parts.monitor;
    ApiHandlers handlers;
    handlers.ping = std::make_unique<PingApi>(
        [&monitor, &phones = parts.phones, &peers = parts.peers](const std::optional<QString> &uuid) {
            monitor.onHeartbeatReceived(uuid);
            // Only paired phones: anyone can send a heartbeat with a made-up UUID.
            if (uuid && peers.isTrustedPhone(*uuid))
                phones.heard(*uuid);
        },
        &parts.devices, &parts.peers);
    handlers.connect = std::make_unique<ConnectApi>(parts.devices, parts.prompt, monitor, parts.peers, parts.pause);
    handlers.upload =
        std::make_unique<UploadApi>(parts.location, parts.database,
                                    [&activity = parts.activity, &peers = parts.peers,
                                     &connected = parts.connected](const QString &savedPath, const QHostAddress &peer) {
                                        const auto [uuid, name] = uploadingPhone(peers, connected, peer);
                                        activity.uploadCommitted(savedPath, uuid, name);
                                    });
    handlers.post = std::make_unique<PostApi>();
    handlers.assetIdList = std::make_unique<AssetIdListApi>(parts.catalogue);
    handlers.assetInfo = std::make_unique<AssetInfoApi>(parts.files);
    handlers.albumsNameCountCoverId = std::make_unique<AlbumsNameCountCoverIdApi>(parts.catalogue);
    handlers.file =
        std::make_unique<NoticedDownload>(std::make_unique<FileApi>(parts.files, parts.catalogue), parts.downloadAsked);
    handlers.thumbnailFile =
        std::make_unique<NoticedDownload>(std::make_unique<ThumbnailFileApi>(parts.thumbnails), parts.downloadAsked);
    return handlers;
}

} // namespace ombrix
