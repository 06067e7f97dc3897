#pragma once

#include <QString>
#include <QStringList>

namespace ombrix::bench {

// What the filled store holds, for the probes to pick from.
struct FilledStore {
    QString filePath;
    qint64 records = 0;
    // Albums of exactly kProbeAlbumSize records, spread over the whole id
    // range, so the per-album figures compare like with like across sizes.
    QStringList probeAlbums;
    QString largeAlbum;   // one of the ordinary albums, which grow with the store
    QStringList assetIds; // a random sample of stored ids
};

inline constexpr int kAlbums = 1000;
inline constexpr int kProbeAlbums = 50;
inline constexpr int kProbeAlbumSize = 200;

// Creates the store with the program's own schema (through MyDataBase) in
// `folder`, then fills it with `records` assets in one transaction: the
// program's insert path commits and syncs each record, which would take hours
// here. Repeated ids, absent album names, absent and empty ids and absent
// paths are sprinkled in.
FilledStore fillStore(const QString &folder, qint64 records);

} // namespace ombrix::bench
