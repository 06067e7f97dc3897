// Checking the backup: the quick pass over 1M records (a stat each) against
// a bare loop of the same stats, measured in the same run; XXH3-128 over a
// file in memory against a plain read of it; and a full pass that must wait
// while an upload runs (the time it paused, the bytes it read meanwhile).
//
//   bench_check [RECORDS]      (default 1000000)
//
// The files are made in $OMBRIX_BENCH_DIR, else in the temporary folder.

#include "../bench_common.h"
#include "core/check/check_pass.h"
#include "core/check/file_hasher.h"
#include "core/database/check_records.h"
#include "core/database/my_database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ombrix;

namespace {

QString pathOf(const QString &folder, qint64 i)
{
    return folder + QStringLiteral("/%1/IMG_%2.JPG").arg(i / 1000, 4, 10, QLatin1Char('0')).arg(i);
}

qint64 mtimeNs(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Empty files (a stat does not look at the bytes), one folder per thousand as
// month folders hold them, and their records with what arrived, in one
// transaction: the upload path's commit per record would take hours.
void fill(const QString &storeFolder, const QString &folder, qint64 records)
{
    database::MyDataBase db(storeFolder);
    QCoro::waitFor(db.database());
    SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(file);
    SQLite::Statement asset(file,
                            "INSERT INTO Asset (id, savedPath, assetId, albumName) VALUES (?1, ?2, ?3, 'Camera')");
    SQLite::Statement kept(file,
                           "INSERT INTO AssetCheck (asset, size, mtimeNs, hash, state) VALUES (?1, 0, ?2, ?3, 0)");
    const QByteArray hash(16, 'h');
    for (qint64 i = 0; i < records; ++i) {
        if (i % 1000 == 0)
            QDir().mkpath(folder + QStringLiteral("/%1").arg(i / 1000, 4, 10, QLatin1Char('0')));
        const QByteArray path = QFile::encodeName(pathOf(folder, i));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        struct stat info {};
        ::fstat(fd, &info);
        ::close(fd);
        asset.bind(1, int64_t(i + 1));
        asset.bind(2, path.toStdString());
        // A QByteArray: GCC 12 warns falsely (-Wrestrict) on "a" + std::to_string(i).
        const QByteArray id = "a" + QByteArray::number(i);
        asset.bind(3, id.constData());
        asset.exec();
        asset.reset();
        kept.bind(1, int64_t(i + 1));
        kept.bind(2, int64_t(mtimeNs(info)));
        kept.bind(3, hash.constData(), int(hash.size()));
        kept.exec();
        kept.reset();
    }
    transaction.commit();
}

// Bytes this process has read with read() and its kin so far.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return 0;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void quickPass(const QString &root, qint64 records)
{
    const QString storeFolder = root + QStringLiteral("/store");
    const QString folder = root + QStringLiteral("/backup");
    QElapsedTimer timer;
    timer.start();
    fill(storeFolder, folder, records);
    std::printf("filled %lld records and files in %.1f s\n", static_cast<long long>(records), seconds(timer));

    database::MyDataBase db(storeFolder);
    QCoro::waitFor(db.database());
    const check::CheckFolders folders{[folder] { return QStringList{folder}; }, [](const QString &) { return true; }};
    for (int round = 1; round <= 2; ++round) {
        // The baseline: the same stats in a bare loop, on the same cache state.
        timer.restart();
        qint64 found = 0;
        for (qint64 i = 0; i < records; ++i) {
            struct stat info {};
            found += ::stat(QFile::encodeName(pathOf(folder, i)).constData(), &info) == 0;
        }
        const double bare = seconds(timer);
        auto view = db.checkRecords();
        check::CheckControl control;
        timer.restart();
        const check::PassReport report = check::CheckPass::run(*view, folders, check::PassKind::Quick, control);
        const double pass = seconds(timer);
        std::printf("quick pass, round %d: %.2f s for %lld records (%lld intact); bare stat loop %.2f s; ratio %.2f"
                    " (target: under 10 s)\n",
                    round, pass, static_cast<long long>(report.records), static_cast<long long>(report.intact), bare,
                    pass / bare);
        if (found != records)
            std::printf("  (only %lld files found by the bare loop)\n", static_cast<long long>(found));
    }
}

void hashingSpeed(const QString &root)
{
    // tmpfs keeps its pages whatever the hasher advises: what a file in the
    // page cache costs.
    const QString folder = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : root;
    const QString path = folder + QStringLiteral("/ombrix-bench-hash-%1").arg(::getpid());
    constexpr qint64 size = qint64(1) << 30;
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char(i * 2654435761u >> 13);
        for (qint64 written = 0; written < size; written += block.size())
            file.write(block);
    }
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::vector<char> buffer(1 << 20);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
        const double read = seconds(timer);
        timer.restart();
        qint64 bytes = 0;
        check::FileHasher::hash(path, {}, &bytes);
        const double hashed = seconds(timer);
        std::printf("hashing 1 GiB in memory, round %d: %.2f GB/s on one core (plain read %.2f GB/s; target: 1 GB/s)\n",
                    round, double(bytes) / hashed / 1e9, double(size) / read / 1e9);
    }
    QFile::remove(path);
}

void fullPassPauses(const QString &root)
{
    const QString storeFolder = root + QStringLiteral("/paused-store");
    const QString folder = root + QStringLiteral("/paused");
    QDir().mkpath(folder);
    constexpr int files = 64;
    const QByteArray bytes(16 << 20, 'p');
    {
        database::MyDataBase db(storeFolder);
        QCoro::waitFor(db.database());
        SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(file);
        for (int i = 0; i < files; ++i) {
            const QString path = folder + QStringLiteral("/V_%1.MOV").arg(i);
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            out.close();
            SQLite::Statement asset(file, "INSERT INTO Asset (savedPath, assetId) VALUES (?1, ?2)");
            asset.bind(1, path.toStdString());
            const QByteArray id = "v" + QByteArray::number(i);
            asset.bind(2, id.constData());
            asset.exec();
        }
        transaction.commit();
    }
    database::MyDataBase db(storeFolder);
    QCoro::waitFor(db.database());
    auto view = db.checkRecords();
    const check::CheckFolders folders{[folder] { return QStringList{folder}; }, [](const QString &) { return true; }};
    check::CheckControl control;
    std::atomic<bool> uploading = false;
    qint64 readAtStart = 0, readAtEnd = 0;
    control.transfersRunning = [&uploading] { return uploading.load(); };
    control.pauseStep = std::chrono::milliseconds(50);
    // An "upload" of 2 s starts 100 ms into the pass; what the process reads
    // meanwhile (every read() call, page cache or not) is what the pass did
    // not hold back.
    std::thread upload([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        uploading = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the pass reaches its next piece
        readAtStart = bytesRead();
        std::this_thread::sleep_for(std::chrono::milliseconds(1900));
        readAtEnd = bytesRead();
        uploading = false;
    });
    QElapsedTimer timer;
    timer.start();
    const check::PassReport report = check::CheckPass::run(*view, folders, check::PassKind::Full, control);
    upload.join();
    std::printf("full pass over %d files of 16 MiB with a 2 s upload 100 ms in: %.2f s, paused %.2f s,"
                " read while the upload ran: %.2f MiB (target: 0), %.0f MiB hashed in all\n",
                files, seconds(timer), double(report.paused.count()) / 1000.0,
                double(readAtEnd - readAtStart) / (1 << 20), double(report.hashedBytes) / (1 << 20));
}

} // namespace

int main(int argc, char **argv)
{
    ombrix::bench::silenceProgramLog();
    QCoreApplication app(argc, argv);
    const qint64 records = argc > 1 ? std::max(1LL, atoll(argv[1])) : 1000000;
    const QByteArray where = qgetenv("OMBRIX_BENCH_DIR");
    QTemporaryDir root(where.isEmpty() ? QDir::tempPath() + QStringLiteral("/ombrix-check-XXXXXX")
                                       : QString::fromLocal8Bit(where) + QStringLiteral("/ombrix-check-XXXXXX"));
    std::printf("load average at the start: %s\n", ombrix::bench::loadAverage().constData());
    hashingSpeed(root.path());
    fullPassPauses(root.path());
    quickPass(root.path(), records);
    std::printf("load average at the end: %s\n", ombrix::bench::loadAverage().constData());
    return 0;
}
