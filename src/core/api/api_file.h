#pragma once

#include "core/http/route_handler.h"

#include <optional>

namespace ombrix {

class AlbumCatalogue;
class StoredFiles;

// "/file": the stored file of the asset named by the "id" parameter.
class FileApi : public http::RouteHandler {
public:
    // `catalogue` tells a record held back from one that is not there.
    FileApi(StoredFiles &files, AlbumCatalogue &catalogue)
        : files_(&files)
        , catalogue_(&catalogue)
    {
    }

    QCoro::Task<http::HttpResponse> build(http::HttpRequest request) override;

private:
    struct Served {
        std::optional<QString> path;
        // Found missing or damaged on disk: answered as a file that is not
        // there, so the phone sends it again.
        bool heldBack = false;
    };
    QCoro::Task<Served> _handleFileRequest(http::HttpRequest request);
    // The file to send: the record's savedPath resolved inside the backup
    // folder; absent or empty as the record has it.
    QCoro::Task<Served> _servedPath(QString assetId);

    StoredFiles *files_;
    AlbumCatalogue *catalogue_;
};

} // namespace ombrix
