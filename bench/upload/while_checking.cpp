// Uploads while a full check of the backup runs: N photos of 3 MB sent one
// after another over one kept-alive connection, as a phone backs up, to the
// real upload route (its flushes, renames and commits), while a full pass
// re-reads a folder of large files at idle I/O priority and waits whenever an
// upload is in flight, as the program runs it; against the same uploads with
// no pass running. Rounds alternate, the order rotating. Everything runs in
// one process on 127.0.0.1.
//
//   bench_upload_while_checking [PHOTOS [FOLDER_GIB [ROUNDS]]]   (default 1000 20 3)
//
// The folders are made in $OMBRIX_BENCH_DIR, else in the temporary folder.

#include "../raw_socket.h"
#include "../bench_common.h"
#include "core/api/api_upload.h"
#include "core/check/backup_checker.h"
#include "core/check/transfer_watch.h"
#include "core/connection/backup_activity.h"
#include "core/database/check_records.h"
#include "core/database/my_database.h"
#include "core/http/http_transport.h"
#include "upload_form.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ombrix;

using ombrix::bench::connectTo;
using ombrix::bench::sendAll;

namespace {

// One answer on a kept-alive connection: its head, then Content-Length bytes.
QByteArray readAnswer(int fd, QByteArray &pending)
{
    char buffer[16 * 1024];
    for (;;) {
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = pending.left(end);
            const qsizetype at = head.toLower().indexOf("content-length:");
            const qsizetype length = at < 0 ? 0 : head.mid(at + 15).split('\r').first().trimmed().toLongLong();
            if (pending.size() >= end + 4 + length) {
                const QByteArray body = pending.mid(end + 4, length);
                pending.remove(0, end + 4 + length);
                return body;
            }
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            throw std::runtime_error("the connection ended");
        pending.append(buffer, n);
    }
}

// The folder the full pass reads: large files, flushed and dropped from the
// page cache, so the pass reads the disk as it would a real library.
void makeBigFolder(const QString &storeFolder, const QString &folder, qint64 gib)
{
    QDir().mkpath(folder);
    database::MyDataBase db(storeFolder);
    QCoro::waitFor(db.database());
    SQLite::Database file(db.filePath().toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(file);
    QByteArray block = ombrix::bench::randomBytes(64 << 20, 11);
    for (qint64 i = 0; i < gib * 16; ++i) {
        const QString path = folder + QStringLiteral("/VID_%1.MOV").arg(i);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        block[0] = char(i);
        if (fd < 0 || ::write(fd, block.constData(), size_t(block.size())) != block.size())
            qFatal("cannot write %s", qPrintable(path));
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        SQLite::Statement asset(file, "INSERT INTO Asset (savedPath, assetId) VALUES (?1, ?2)");
        asset.bind(1, path.toStdString());
        const QByteArray id = "v" + QByteArray::number(i);
        asset.bind(2, id.constData());
        asset.exec();
    }
    transaction.commit();
}

using ombrix::bench::median;

} // namespace

int main(int argc, char **argv)
{
    ombrix::bench::silenceProgramLog();
    QCoreApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const qint64 gib = argc > 2 ? std::max(1LL, atoll(argv[2])) : 20;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const QByteArray where = qgetenv("OMBRIX_BENCH_DIR");
    QTemporaryDir root(where.isEmpty() ? QDir::tempPath() + QStringLiteral("/ombrix-checking-XXXXXX")
                                       : QString::fromLocal8Bit(where) + QStringLiteral("/ombrix-checking-XXXXXX"));
    const QString storeFolder = root.path() + QStringLiteral("/store");
    const QString big = root.path() + QStringLiteral("/library");
    const QString backup = root.path() + QStringLiteral("/backup");
    QDir().mkpath(backup);
    std::printf("load average at the start: %s\n", ombrix::bench::loadAverage().constData());
    QElapsedTimer timer;
    timer.start();
    makeBigFolder(storeFolder, big, gib);
    std::printf("made a folder of %lld GiB in %.0f s\n", static_cast<long long>(gib), double(timer.elapsed()) / 1000);
    std::fflush(stdout);

    database::MyDataBase db(storeFolder);
    QCoro::waitFor(db.database());
    // As the program has it: the activity record watches the bodies, and the
    // pass waits while any is in flight.
    BackupActivity activity;
    check::TransferWatch transfers;
    QObject::connect(&activity, &BackupActivity::changed, &activity,
                     [&] { transfers.setUploads(int(activity.uploads().size())); });
    UploadApi upload(backup, db);
    http::Router router;
    router.add({QStringLiteral("/upload"), http::MethodRule::Any, &upload, http::BodyPolicy::upload(),
                http::fixedFolder(backup), false, &activity});
    http::HttpTransport transport(router);
    QString error;
    if (!transport.listen(QHostAddress::LocalHost, 0, &error))
        qFatal("listen: %s", qPrintable(error));

    QByteArray photo = ombrix::bench::randomBytes(3000000, 3);

    std::printf("%d photos of 3 MB, one after another, with and without a full pass over %lld GiB;"
                " %d rounds each:\n",
                photos, static_cast<long long>(gib), rounds);
    std::vector<double> quiet, checking;
    int sent = 0;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool withPass = (round % 2 == 0) == (round / 2 % 2 == 0);
        std::unique_ptr<check::BackupChecker> checker;
        if (withPass) {
            {
                // From the start of the folder each round, whatever the last one read.
                auto records = db.checkRecords();
                records->setProgress("full cursor", std::nullopt);
            }
            checker = std::make_unique<check::BackupChecker>(
                [&db] { return db.checkRecords(); },
                check::CheckFolders{[big] { return QStringList{big}; }, [](const QString &) { return true; }},
                [&transfers] { return transfers.running(); });
            checker->start(); // a quick pass first, then the full one it finds due
            while (!checker->health().running || *checker->health().running != check::PassKind::Full)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        std::atomic<bool> done = false;
        double seconds = 0;
        std::thread phone([&] {
            const int fd = connectTo(transport.port());
            QByteArray pending;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < photos; ++i) {
                const QByteArray name = "IMG_" + QByteArray::number(sent + i) + ".JPG";
                photo[0] = char(sent + i);
                photo[1] = char((sent + i) >> 8);
                const QByteArray request = test::UploadForm::photo(name, photo)
                                               .without("assetId")
                                               .text("assetId", "p" + QByteArray::number(sent + i))
                                               .request(true);
                sendAll(fd, request);
                if (!readAnswer(fd, pending).contains("\"success\""))
                    qFatal("an upload failed");
            }
            seconds = double(clock.nsecsElapsed()) / 1e9;
            ::close(fd);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        phone.join();
        sent += photos;
        const double progress = checker && checker->health().running ? checker->health().percent : 100;
        checker.reset(); // stops the pass at its next piece
        (withPass ? checking : quiet).push_back(seconds);
        std::printf("  round %d %-8s %.1f s (%.1f photos/s)%s\n", round + 1, withPass ? "checking" : "quiet", seconds,
                    photos / seconds,
                    withPass ? qPrintable(QStringLiteral("; the pass had reached %1 %").arg(progress)) : "");
        std::fflush(stdout);
        // The photos go; the folder and its marker stay.
        for (const QString &name : QDir(backup).entryList({QStringLiteral("IMG_*")}, QDir::Files))
            QFile::remove(backup + QLatin1Char('/') + name);
    }
    std::printf("median: quiet %.1f s, checking %.1f s, ratio %.2f (target: at most 1.10)\n", median(quiet),
                median(checking), median(checking) / median(quiet));
    std::printf("load average at the end: %s\n", ombrix::bench::loadAverage().constData());
    return 0;
}
