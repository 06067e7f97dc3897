#include "core/http/temp_file_writer.h"

#include "core/platform/disk_commit.h"

#include <QDir>
#include <QRandomGenerator>

#include <xxhash.h>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace ombrix::http {

namespace {

// The upload route flushes a finished file to disk before it answers. Asking
// the kernel to start writing every MiB while the body still streams keeps
// that final flush short (and the dirty pages of a large video few); the call
// only queues the write-back, it does not wait for it.
constexpr qint64 kWriteBackBytes = 1024 * 1024;

} // namespace

TempFileWriter::TempFileWriter()
    : state_(XXH3_createState())
{
    XXH3_128bits_reset(state_);
}

TempFileWriter::~TempFileWriter()
{
    XXH3_freeState(state_);
}

bool TempFileWriter::open(const QString &folder, QString *error)
{
    const QString dir = folder.isEmpty() ? QDir::tempPath() : folder;
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create folder ") + dir;
        return false;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = newFileName();
        // Reserved before the file exists, so the start-up clean-up, which
        // may be looking at the folder right now, never takes it for an
        // earlier run's.
        if (!TempFile::reserveName(name))
            continue;
        const QString path = dir + QLatin1Char('/') + name;
        file_.setFileName(path);
        if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            owner_ = std::make_shared<TempFile>(path);
            return true;
        }
        TempFile::releaseName(name);
        if (!QFile::exists(path))
            break; // failed for another reason than a name clash
    }
    *error = QStringLiteral("cannot create a file in ") + dir + QStringLiteral(": ") + file_.errorString();
    return false;
}

QString TempFileWriter::newFileName()
{
    // A leading dot keeps the unfinished file out of the user's sight; the
    // random part keeps two uploads of the same name apart.
    return QStringLiteral(".ombrix-upload-") + QString::number(QRandomGenerator::global()->generate64(), 16) +
           QStringLiteral(".part");
}

bool TempFileWriter::write(const char *data, std::size_t size, QString *error)
{
    QString reason;
    if (!DiskCommit::steps().write(file_, data, qint64(size), &reason)) {
        *error = QStringLiteral("cannot write ") + file_.fileName() + QStringLiteral(": ") + reason;
        return false;
    }
    XXH3_128bits_update(state_, data, size);
    size_ += qint64(size);
    if (size_ - writeBackFrom_ >= kWriteBackBytes)
        startWriteBack();
    return true;
}

void TempFileWriter::startWriteBack()
{
#ifdef __linux__
    // Advice only: a file system that does not support it still gets its
    // data flushed when the upload finishes.
    ::sync_file_range(file_.handle(), writeBackFrom_, size_ - writeBackFrom_, SYNC_FILE_RANGE_WRITE);
#endif
    writeBackFrom_ = size_;
}

bool TempFileWriter::close(QString *error)
{
    // A full disk may only show when the last bytes are handed over.
    const bool flushed = file_.flush();
    // The tail too, while the request is on its way to its handler.
    if (flushed && size_ > writeBackFrom_)
        startWriteBack();
    file_.close();
    if (!flushed || file_.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot finish ") + file_.fileName() + QStringLiteral(": ") + file_.errorString();
        return false;
    }
    return true;
}

ContentHash TempFileWriter::hash() const
{
    const XXH128_hash_t digest = XXH3_128bits_digest(state_);
    return {digest.high64, digest.low64};
}

} // namespace ombrix::http
