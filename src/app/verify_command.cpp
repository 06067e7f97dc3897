#include "app/verify_command.h"

#include "app/verify_report.h"
#include "core/check/backup_checker.h"
#include "core/database/check_records.h"
#include "core/database/my_database.h"
#include "core/platform/user_folders.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"
#include "core/control/app_id.h"
#include "core/control/single_instance.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace ombrix {
namespace {

// The conversation, one line each way: "progress <percent>", "line <text>"
// for each line of the report, then "exit <code>".
const QByteArray kProgress = QByteArrayLiteral("progress ");
const QByteArray kLine = QByteArrayLiteral("line ");
const QByteArray kExit = QByteArrayLiteral("exit ");
// The store opens within moments of the start; longer means it cannot.
constexpr std::chrono::seconds kStartWait{30};

void print(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void printProgress(int percent)
{
    std::fprintf(stderr, "Checking… %d %%\n", percent);
}

int finish(const VerifyReport &report)
{
    for (const QString &line : report.lines)
        print(line);
    return report.exitCode;
}

// std::nullopt: no program answered on the socket.
std::optional<int> askRunningProgram(bool full)
{
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::defaultServerName());
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    socket.write(SingleInstance::verifyRequest(full));
    if (!socket.waitForBytesWritten(1000))
        return std::nullopt;
    std::fputs("Asking the running Ombrix Desktop to check the backup.\n", stderr);
    QByteArray pending;
    int lastPercent = -1;
    // A command-line tool with nothing else to do: it may wait on its socket.
    // A full check of a large backup takes hours, so no time limit: the
    // program's going away ends the wait.
    while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
        if (!socket.canReadLine() && !socket.waitForReadyRead(-1) && !socket.canReadLine()) {
            if (socket.state() != QLocalSocket::ConnectedState)
                break;
            continue;
        }
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine().chopped(1);
            if (line.startsWith(kProgress)) {
                const int percent = line.mid(kProgress.size()).toInt();
                if (percent != lastPercent)
                    printProgress(percent);
                lastPercent = percent;
            } else if (line.startsWith(kLine)) {
                print(QString::fromUtf8(line.mid(kLine.size())));
            } else if (line.startsWith(kExit)) {
                return line.mid(kExit.size()).toInt();
            }
        }
    }
    print(QStringLiteral("Could not check the backup: the running program stopped answering."));
    return 2;
}

QCoro::Task<QStringList> knownFolders(StorageUtils &storage, BackupLocation &location)
{
    try {
        co_await storage.init();
        location.load(storage);
    } catch (const std::exception &) {
        location.loadDefaults();
    }
    co_return location.knownFolders();
}

int checkWithoutProgram(bool full)
{
    const QString storeFile = database::MyDataBase::filePathIn();
    if (!QFileInfo::exists(storeFile)) {
        print(QStringLiteral("No photos or videos are recorded yet: nothing to check."));
        return 0;
    }
    const std::optional<QString> documents = UserFolders::documents();
    if (!documents)
        return finish(VerifyReport::failed(QStringLiteral("there is no documents folder")));
    StorageUtils storage(documents);
    BackupLocation location(UserFolders::backupFolder(*documents), UserFolders::thumbnailsFolder(*documents), true);
    QCoro::waitFor(knownFolders(storage, location));

    std::unique_ptr<database::CheckRecords> records;
    try {
        records = database::CheckRecords::openFile(storeFile);
    } catch (const std::exception &error) {
        return finish(VerifyReport::failed(QString::fromUtf8(error.what())));
    }
    const check::CheckFolders folders{
        [&location] { return location.knownFolders(); },
        [&location](const QString &folder) { return location.markAndCheckFolder(folder); }};
    check::CheckControl control;
    int lastPercent = -1;
    control.progress = [&lastPercent](qint64 done, qint64 total) {
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (percent != lastPercent)
            printProgress(percent);
        lastPercent = percent;
    };
    try {
        const check::PassReport pass =
            check::CheckPass::run(*records, folders, full ? check::PassKind::Full : check::PassKind::Quick, control);
        return finish(VerifyReport::of(pass, records->summary(), records->affected(1000)));
    } catch (const std::exception &error) {
        return finish(VerifyReport::failed(QString::fromUtf8(error.what())));
    }
}

} // namespace

int runVerifyCommand(int argc, char **argv, bool full)
{
    QCoreApplication app(argc, argv);
    nameApplication();
    if (const std::optional<int> answered = askRunningProgram(full))
        return *answered;
    return checkWithoutProgram(full);
}

VerifyAnswers::VerifyAnswers(SingleInstance &instance, check::BackupChecker &checker)
    : checker_(checker)
{
    connect(&instance, &SingleInstance::verifyRequested, this, &VerifyAnswers::_answer);
}

void VerifyAnswers::_answer(QLocalSocket *socket, bool full)
{
    const QPointer<QLocalSocket> peer(socket);
    const auto send = [peer](const QByteArray &line) {
        if (peer)
            peer->write(line + '\n');
    };
    const auto end = [peer, send](const VerifyReport &report) {
        for (const QString &line : report.lines)
            send(kLine + line.toUtf8());
        send(kExit + QByteArray::number(report.exitCode));
        if (peer)
            peer->disconnectFromServer();
    };
    const check::PassKind asked = full ? check::PassKind::Full : check::PassKind::Quick;
    // One connection's worth of listening: it ends with the pass it waits for.
    auto *listening = new QObject(this);
    connect(socket, &QObject::destroyed, listening, &QObject::deleteLater);
    if (!checker_.started()) {
        // Asked right after the program started: its first (quick) pass
        // answers, or a full one asked to follow it.
        connect(&checker_, &check::BackupChecker::checkingBegan, listening,
                [this, asked] { checker_.checkNow(asked); });
        QTimer::singleShot(kStartWait, listening, [listening, end] {
            listening->deleteLater();
            end(VerifyReport::failed(QStringLiteral("the program could not open its store")));
        });
    }
    connect(&checker_, &check::BackupChecker::healthChanged, listening, [this, send] {
        if (checker_.health().running)
            send(kProgress + QByteArray::number(checker_.health().percent));
    });
    connect(&checker_, &check::BackupChecker::passFinished, listening,
            [this, asked, end, listening](const check::PassReport &report) {
                // A full pass answers a quick question too, not the other way round.
                if (asked == check::PassKind::Full && report.kind != check::PassKind::Full)
                    return;
                disconnect(&checker_, nullptr, listening, nullptr);
                listening->deleteLater(); // its start-up wait too
                checker_.verdict().then(this, [report, end](const check::BackupChecker::Verdict &verdict) {
                    end(VerifyReport::of(report, verdict.summary, verdict.affected));
                });
            });
    checker_.checkNow(asked);
}

} // namespace ombrix
