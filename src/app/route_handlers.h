#pragma once

#include "core/api/http_server.h"

#include <functional>

namespace ombrix {

class BackupActivity;
class BackupLocation;
class ConfirmationPrompt;
class PairedDevices;
class PairedPhones;
class PairingPause;
class TrustedPeers;
class SharedConnectData;
class AlbumCatalogue;
class StoredFiles;
class ThumbnailService;
class ConnectionManager;
namespace database {
class MyDataBase;
}

// What the routes are made with: the folder uploads land in, where each
// committed upload is reported, and the pairing and heartbeat collaborators.
struct RouteParts {
    BackupLocation &location;
    BackupActivity &activity;
    PairedDevices &devices;
    ConfirmationPrompt &prompt;
    TrustedPeers &peers;
    // Told of every heartbeat, for "last seen".
    PairedPhones &phones;
    // Holds new phones' questions back after several refusals.
    PairingPause &pause;
    // The phones connected now, by the names the side bar shows.
    const SharedConnectData &connected;
    AlbumCatalogue &catalogue;
    StoredFiles &files;
    ThumbnailService &thumbnails;
    ConnectionManager &monitor;
    database::MyDataBase &database;
    // Told each time a phone asks for a file or a thumbnail.
    std::function<void()> downloadAsked = {};
};

// One handler object per route, as the route table wants them.
ApiHandlers makeApiHandlers(const RouteParts &parts);

} // namespace ombrix
