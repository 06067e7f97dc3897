#pragma once

// The upload route over a real socket, and small helpers for the files it
// leaves, shared by the upload tests.

#include "core/album/album_catalogue.h"
#include "core/common/backup_folder_files.h"
#include "core/api/api_asset_id_list.h"
#include "core/api/api_upload.h"
#include "core/http/http_transport.h"
#include "raw_http.h"
#include "upload_form.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace ombrix::test {

inline const QByteArray kFail = R"({"result":"fail","id":null})";

// Bytes that differ for every seed.
inline QByteArray bytes(qsizetype size, quint64 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint64 x = seed * 2654435761u + 88172645463325252ull;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = char(x);
    }
    return out;
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry of a folder, hidden ones included, sorted; all but the marker
// that makes it a backup folder.
inline QStringList entries(const QString &folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(kBackupFolderMarkerName);
    return names;
}

inline int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The upload route and the catalogue route that lists what it stored, over a
// real socket, with the backup folder inside a folder of the test's own.
struct UploadServer {
    UploadServer(const QString &documents, database::MyDataBase &database, http::BodyGate *gate = nullptr)
        : folder(documents.isEmpty() ? QString() : documents + QStringLiteral("/Ombrix Desktop"))
        , catalogue(database)
        , upload(folder, database, [this](const QString &path) { committed << path; })
        , idList(catalogue)
    {
        router.add({QStringLiteral("/upload"), http::MethodRule::Any, &upload, http::BodyPolicy::upload(),
                    http::fixedFolder(folder), false, nullptr, gate});
        router.add({QStringLiteral("/assetIdList"), http::MethodRule::Any, &idList, {}});
        transport = std::make_unique<http::HttpTransport>(router);
        QString error;
        if (transport->listen(QHostAddress::LocalHost, 0, &error))
            http = std::make_unique<RawHttp>(transport->port());
        else
            qWarning("listen: %s", qPrintable(error));
    }

    // Large bodies want more than the default time-out under ThreadSanitizer
    // on a busy machine.
    QByteArray send(const UploadForm &form, int timeoutMs = 20000)
    {
        return http->exchange(form.request(), 1, timeoutMs).value(0).body;
    }

    QString folder;
    QStringList committed;
    AlbumCatalogue catalogue;
    UploadApi upload;
    AssetIdListApi idList;
    http::Router router;
    std::unique_ptr<http::HttpTransport> transport;
    std::unique_ptr<RawHttp> http;
};

} // namespace ombrix::test
