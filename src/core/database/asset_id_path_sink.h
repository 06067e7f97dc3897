#pragma once

#include "core/database/asset_id_path_map.h"

#include <QByteArrayView>
#include <QString>

namespace ombrix::database {

// Receives the pairs of a streamed id list scan, on the thread that reads
// them, in the order of the list.
class AssetIdPathSink {
public:
    virtual ~AssetIdPathSink() = default;
    // The scan begins, before its snapshot is taken: records committed from
    // now on may be missing from the list.
    virtual void begin() {}
    // Valid UTF-8, viewed only for the duration of the call.
    virtual void add(QByteArrayView assetId, QByteArrayView savedPath) = 0;
    // After the last pair; not called when the scan fails.
    virtual void finish() = 0;
    // Instead of finish, when the scan stops short (a failure of the store,
    // or an exception thrown by add).
    virtual void fail(const QString &reason) { Q_UNUSED(reason); }
};

// Keeps every pair in memory: the list as one value, for callers that want
// it whole. Read it once the scan has ended.
class AssetIdPathCollector : public AssetIdPathSink {
public:
    void add(QByteArrayView assetId, QByteArrayView savedPath) override
    {
        paths_.assetIds.append(assetId);
        paths_.savedPaths.append(savedPath);
    }
    void finish() override {}

    AssetIdPathMap take() { return std::move(paths_); }

private:
    AssetIdPathMap paths_;
};

} // namespace ombrix::database
