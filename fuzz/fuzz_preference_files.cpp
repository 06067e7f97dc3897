// The preference container's two files as they are read at start: any bytes
// in the main file and in the backup, including a main file that is cut or
// corrupted and a backup that is too. Property: the reader never crashes,
// always hands back a JSON object, and asks for a save exactly when the main
// file could not be used as it is; every log line is clean (and none is
// printed: a recovery is logged once per input).
#include "log_check.h"

#include "core/storage/preference_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QString folder()
{
    // Memory-backed where there is one: every run writes two files.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/ombrix-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/ombrix-fuzz-XXXXXX"));
    return dir.path();
}

void put(const QString &path, const char *data, qsizetype size, bool present)
{
    QFile::remove(path);
    if (!present)
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data, size) != size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(ombrix::fuzzcheck::checkLogLine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: bit 0 and 1 say whether each file exists; the rest of the
    // bits pick where the input is cut into the main file and the backup.
    const char *text = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    const qsizetype cut = length * (data[0] >> 2) / 63;
    const ombrix::PreferenceFiles files(folder());
    put(files.mainPath(), text, cut, data[0] & 1);
    put(files.backupPath(), text + cut, length - cut, data[0] & 2);

    const ombrix::PreferenceFiles::Loaded loaded = files.load();
    if (!loaded.error.isEmpty())
        std::abort(); // both files are readable here
    const QByteArray main = (data[0] & 1) ? QByteArray(text, cut) : QByteArray();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(main, &error);
    const bool usable = !main.isEmpty() && error.error == QJsonParseError::NoError && document.isObject();
    if (loaded.mustSave == usable || (usable && loaded.values != document.object()))
        std::abort();
    return 0;
}
