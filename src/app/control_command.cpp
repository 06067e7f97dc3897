#include "app/control_command.h"

#include "app/control_verbs.h"
#include "core/pairing/phone_address_book.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "core/database/check_records.h"
#include "core/database/my_database.h"
#include "core/i18n/language_utils.h"
#include "core/platform/user_folders.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"
#include "core/control/app_id.h"
#include "core/control/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <cstdio>
#include <exception>
#include <optional>

namespace ombrix {
namespace {

void print(const QString &text, FILE *stream = stdout)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
}

int finish(const QJsonObject &answer)
{
    if (answer.contains(QStringLiteral("error"))) {
        print(QStringLiteral("ombrix-desktop: ") + answer.value(QStringLiteral("error")).toString(), stderr);
        return 2;
    }
    if (answer.contains(QStringLiteral("said")))
        print(answer.value(QStringLiteral("said")).toString());
    else
        print(control::statusLines(answer).join(QLatin1Char('\n')));
    return 0;
}

QByteArray verbOf(const ControlRequest &request, QJsonObject &arguments)
{
    switch (request.kind) {
    case ControlRequest::Kind::Status:
        return "status";
    case ControlRequest::Kind::Set:
        arguments = {{QStringLiteral("key"), request.key}, {QStringLiteral("value"), request.value}};
        return "set";
    case ControlRequest::Kind::Forget:
        arguments = {{QStringLiteral("phone"), request.value}};
        return "forget";
    }
    return {};
}

// std::nullopt: no program answered on the socket.
std::optional<QJsonObject> askRunningProgram(const ControlRequest &request)
{
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::defaultServerName());
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    QJsonObject arguments;
    const QByteArray verb = verbOf(request, arguments);
    socket.write(SingleInstance::request(verb, arguments));
    if (!socket.waitForBytesWritten(1000))
        return std::nullopt;
    // A folder on a slow share takes its time to be checked, but an
    // instance that never answers (one from before these requests, which
    // ignores them) must not hold the terminal for ever.
    const QDeadlineTimer deadline(std::chrono::minutes(2));
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || (!socket.waitForReadyRead(int(deadline.remainingTime())) &&
                                      socket.state() != QLocalSocket::ConnectedState && !socket.canReadLine()))
            return control::error(QStringLiteral("the running program did not answer; if it is an older version, "
                                                 "restart it"));
    }
    const QJsonDocument answer = QJsonDocument::fromJson(socket.readLine());
    if (!answer.isObject())
        return control::error(QStringLiteral("the running program's answer was not understood"));
    return answer.object();
}

QCoro::Task<QJsonObject> onOwn(const ControlRequest &request)
{
    const std::optional<QString> documents = UserFolders::documents();
    if (!documents)
        co_return control::error(QStringLiteral("there is no documents folder"));
    StorageUtils preferences(documents);
    BackupLocation location(UserFolders::backupFolder(*documents), UserFolders::thumbnailsFolder(*documents), true);
    // No co_return inside a catch block, and every await in a statement of
    // its own (see docs/hacking.md).
    QString unreadable;
    try {
        auto loading = preferences.init();
        co_await loading;
        location.load(preferences);
    } catch (const std::exception &failure) {
        unreadable = QString::fromUtf8(failure.what());
    }
    if (!unreadable.isEmpty()) {
        // Nothing is written to a store that could not be read.
        if (request.kind == ControlRequest::Kind::Set)
            co_return control::error(QStringLiteral("the preferences could not be read: ") + unreadable);
        location.loadDefaults();
    }

    if (request.kind == ControlRequest::Kind::Set) {
        auto setting = control::applySetting(request.key, request.value, location, preferences, nullptr);
        const QJsonObject answer = co_await setting;
        co_return answer;
    }

    const QString storeFile = database::MyDataBase::filePathIn();
    const bool stored = QFileInfo::exists(storeFile);
    if (request.kind == ControlRequest::Kind::Forget) {
        if (!stored)
            co_return control::error(QStringLiteral("no phone has paired yet"));
        database::MyDataBase database;
        TrustedPeers peers;
        PhoneAddressBook addresses(database, peers);
        SharedConnectData nothingConnected;
        PairedPhones phones(database, peers, nothingConnected, nullptr);
        QString forgotten;
        QObject::connect(&phones, &PairedPhones::forgotten, [&forgotten](const QString &uuid) { forgotten = uuid; });
        auto forgetting = control::forgetPhone(phones, request.value);
        const QJsonObject answer = co_await forgetting;
        // The addresses it spoke from go too, as when the program forgets it.
        if (!forgotten.isEmpty()) {
            auto unlisting = addresses.forget(forgotten);
            co_await unlisting;
        }
        co_return answer;
    }

    QJsonObject status{{QStringLiteral("ok"), true}, {QStringLiteral("running"), false}};
    check::BackupChecker::Health health;
    if (stored) {
        database::MyDataBase database;
        TrustedPeers peers;
        SharedConnectData nothingConnected;
        PairedPhones phones(database, peers, nothingConnected, nullptr);
        auto listing = control::insertPhones(status, phones);
        co_await listing;
        try {
            health.summary = database::CheckRecords::openFile(storeFile)->summary();
            health.known = true;
        } catch (const std::exception &) {
        }
    }
    status.insert(QStringLiteral("folder"),
                  control::folderJson(location.markAndCheckAvailability(), location.sortByDate()));
    status.insert(QStringLiteral("lastBackup"), control::lastBackupJson(storeFile));
    status.insert(QStringLiteral("check"), control::checkJson(health));
    status.insert(QStringLiteral("language"), preferences.read(LanguageUtils::localeKey).value_or(QString()));
    co_await preferences.saved();
    co_return QJsonObject(status);
}

} // namespace

int runControlCommand(int argc, char **argv, const ControlRequest &request)
{
    QCoreApplication app(argc, argv);
    nameApplication();
    if (const std::optional<QJsonObject> answered = askRunningProgram(request))
        return finish(*answered);
    return finish(QCoro::waitFor(onOwn(request)));
}

} // namespace ombrix
