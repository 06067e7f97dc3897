#pragma once

// A documents folder with the backup and thumbnails folders, a store, and an
// thumbnails over them, for tests that ask for thumbnails as a phone does.

#include "../database/store_fixture.h"
#include "core/album/stored_files.h"
#include "core/album/thumbnail_service.h"
#include "log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace ombrix::test {

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline int countGenerations(const LogCapture &log)
{
    int count = 0;
    for (const QString &line : log.lines())
        count += line.startsWith(QStringLiteral("[AlbumService] Input size = ")) ? 1 : 0;
    return count;
}

// The folders, the store and the service; the documents folder is removed with it.
struct Library {
    QTemporaryDir documents;
    StoreFixture store;
    QString backup = documents.path() + QStringLiteral("/Ombrix Desktop");
    QString thumbnails = documents.path() + QStringLiteral("/Amber Lens/Thumbnails/");
    StoredFiles files{store.database(), {backup}};
    ThumbnailService service{files, thumbnails};

    // Stores `bytes` as `name` in the backup folder under the asset id `id`.
    QString add(const QString &id, const QString &name, const QByteArray &bytes)
    {
        const QString path = backup + QLatin1Char('/') + name;
        writeFile(path, bytes);
        store.insert(asset(text("Camera"), id, path));
        return path;
    }
    std::optional<QString> thumbnail(const QString &id) { return await(service.getThumbnailPathByAssetId(id)); }
    QStringList thumbnailFolderEntries() const
    {
        return QDir(thumbnails).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

} // namespace ombrix::test
