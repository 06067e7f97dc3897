#include "core/platform/backup_folder_opener.h"

#include "core/log/xlog.h"
#include "core/platform/uri_opener.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("OpenLibraryButton");

// The error's text, or nothing when the folder and its parents now exist. Runs
// on a worker: a documents folder on a slow or network disk must not stall the
// window.
std::optional<QString> createWithParents(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
    if (error)
        return QString::fromStdString(error.message());
    return std::nullopt;
}

} // namespace

BackupFolderOpener::BackupFolderOpener(DocumentsFolder documents, UriOpener &opener, ChosenFolder chosen)
    : documents_(std::move(documents))
    , chosen_(std::move(chosen))
    , opener_(opener)
{
}

QString BackupFolderOpener::folderPath(const QString &documents)
{
    const QChar separator = QDir::separator();
    return documents + separator + QStringLiteral("Ombrix Desktop") + separator;
}

QCoro::Task<> BackupFolderOpener::openFinder()
{
    if (const QString chosen = chosen_ ? chosen_() : QString(); !chosen.isEmpty()) {
        // A chosen folder that is gone (an unplugged drive) is not made
        // again where the drive used to be mounted.
        QFuture<bool> looking = QtConcurrent::run([chosen] { return QFileInfo(chosen).isDir(); });
        if (co_await looking)
            co_await launch(chosen + QDir::separator());
        else
            XLog::d(QStringLiteral("backup folder not available: ") + chosen, kTag);
        co_return;
    }
    const std::optional<QString> documents = documents_();
    if (!documents)
        co_return;
    const QString path = folderPath(*documents);
    XLog::d(QStringLiteral("_openFinder path: ") + path, kTag);

    if (QFileInfo(path).isDir()) {
        co_await launch(path);
        co_return;
    }
    XLog::d(QStringLiteral("dir don't exist, create new"), kTag);
    // The trailing separator would make the last component an empty name.
    // Awaited as a named future: g++ 12 frees temporaries of a full
    // expression that holds a co_await too early.
    QFuture<std::optional<QString>> creating = QtConcurrent::run(createWithParents, QDir::cleanPath(path));
    std::optional<QString> error = co_await creating;
    if (error) {
        XLog::d(QStringLiteral("create dir fail ") + *error, kTag);
        co_return;
    }
    co_await launch(path);
}

QCoro::Task<> BackupFolderOpener::launch(QString path)
{
    // From a local path rather than "file:" + path parsed as a URI: a "#" or
    // "?" in the documents path would otherwise start a fragment or a query
    // and open some other folder.
    const QUrl uri = QUrl::fromLocalFile(path);
    bool launched = false;
    try {
        launched = co_await opener_.open(uri);
    } catch (const std::exception &) {
        // An opening that ends in an error ends the run without a line.
        co_return;
    }
    XLog::d(QStringLiteral("launch result ") + (launched ? QStringLiteral("true") : QStringLiteral("false")), kTag);
}

} // namespace ombrix
