#include "http/temp_file_writer.h"

#include <QDir>
#include <QRandomGenerator>

#include <xxhash.h>

namespace ombrix::http {

TempFileWriter::TempFileWriter()
    : state_(XXH3_createState())
{
    XXH3_64bits_reset(state_);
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
    // A leading dot keeps the unfinished file out of the user's sight; the
    // random part keeps two uploads of the same name apart.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = dir + QStringLiteral("/.ombrix-upload-")
                             + QString::number(QRandomGenerator::global()->generate64(), 16)
                             + QStringLiteral(".part");
        file_.setFileName(path);
        if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            owner_ = std::make_shared<TempFile>(path);
            return true;
        }
        if (!QFile::exists(path))
            break; // failed for another reason than a name clash
    }
    *error = QStringLiteral("cannot create a file in ") + dir + QStringLiteral(": ") + file_.errorString();
    return false;
}

bool TempFileWriter::write(const char *data, std::size_t size, QString *error)
{
    while (size > 0) {
        const qint64 written = file_.write(data, qint64(size));
        if (written <= 0) {
            *error = QStringLiteral("cannot write ") + file_.fileName() + QStringLiteral(": ") + file_.errorString();
            return false;
        }
        XXH3_64bits_update(state_, data, std::size_t(written));
        size_ += written;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool TempFileWriter::close(QString *error)
{
    // A full disk may only show when the last bytes are handed over.
    const bool flushed = file_.flush();
    file_.close();
    if (!flushed || file_.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot finish ") + file_.fileName() + QStringLiteral(": ") + file_.errorString();
        return false;
    }
    return true;
}

quint64 TempFileWriter::hash() const
{
    return XXH3_64bits_digest(state_);
}

} // namespace ombrix::http
