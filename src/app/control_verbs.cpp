#include "app/control_verbs.h"

#include "app/program_core.h"
#include "core/i18n/language_utils.h"
#include "core/log/xlog.h"
#include "core/storage/backup_folder_check.h"
#include "core/storage/backup_location.h"
#include "core/storage/storage_utils.h"
#include "core/control/pairing_desk.h"
#include "core/control/single_instance.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>

namespace ombrix {

namespace {

const QString kTag = QStringLiteral("Control");

void reply(const QPointer<QLocalSocket> &socket, const QJsonObject &answer)
{
    if (!socket)
        return;
    socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    socket->disconnectFromServer();
}

QString isoTime(const QDateTime &time)
{
    return time.toString(Qt::ISODate);
}

QJsonObject phonesJson(const QList<PairedPhones::Phone> &phones)
{
    QJsonArray list;
    for (const PairedPhones::Phone &phone : phones) {
        QJsonObject entry{{QStringLiteral("uuid"), phone.uuid},
                          {QStringLiteral("name"), phone.name},
                          {QStringLiteral("connected"), phone.connected}};
        if (phone.lastSeen)
            entry.insert(QStringLiteral("lastSeen"), isoTime(*phone.lastSeen));
        list.append(entry);
    }
    return {{QStringLiteral("list"), list}};
}

QCoro::Task<> answerStatus(QPointer<QLocalSocket> socket, ProgramCore &core)
{
    // Every await stands in a statement of its own (see docs/hacking.md on
    // GCC 12's coroutines).
    QJsonObject status{{QStringLiteral("ok"), true}, {QStringLiteral("running"), true}};
    status.insert(QStringLiteral("address"), core.addressWatch.address());
    status.insert(QStringLiteral("port"), int(HttpServerConfig{}.port));
    auto listing = control::insertPhones(status, core.pairedPhones);
    co_await listing;
    // Looking at the folder can stall on a dead share: on a worker.
    auto looking = QtConcurrent::run([&location = core.location] { return location.markAndCheckAvailability(); });
    const FolderAvailability state = co_await looking;
    status.insert(QStringLiteral("folder"), control::folderJson(state, core.location.sortByDate()));
    auto reading = QtConcurrent::run([file = core.database.filePath()] { return control::lastBackupJson(file); });
    const QJsonObject last = co_await reading;
    status.insert(QStringLiteral("lastBackup"), last);
    status.insert(QStringLiteral("check"), control::checkJson(core.checker.health()));
    status.insert(QStringLiteral("language"), core.language.locale());
    reply(socket, status);
}

QCoro::Task<> answerSet(QPointer<QLocalSocket> socket, QJsonObject arguments, ProgramCore &core)
{
    const QString key = arguments.value(QStringLiteral("key")).toString();
    const QString value = arguments.value(QStringLiteral("value")).toString();
    auto setting = control::applySetting(key, value, core.location, core.storage, &core.language);
    const QJsonObject answer = co_await setting;
    reply(socket, answer);
}

QCoro::Task<> answerForget(QPointer<QLocalSocket> socket, QJsonObject arguments, ProgramCore &core)
{
    const QString phone = arguments.value(QStringLiteral("phone")).toString();
    auto forgetting = control::forgetPhone(core.pairedPhones, phone);
    const QJsonObject answer = co_await forgetting;
    reply(socket, answer);
}

QString problemText(const QJsonObject &folder)
{
    const QString problem = folder.value(QStringLiteral("problem")).toString();
    if (problem == u"missing")
        return QStringLiteral("not available: there is no folder at this path");
    if (problem == u"drive-not-mounted")
        return QStringLiteral("not available: the drive of %1 is not mounted")
            .arg(folder.value(QStringLiteral("mountPoint")).toString());
    if (problem == u"no-marker")
        return QStringLiteral("not available: this folder is not the one used before (it holds no marker); "
                              "choose it again with --set backup-folder=PATH to use it");
    if (problem == u"other-marker")
        return QStringLiteral("not available: this folder holds another backup folder's marker");
    if (problem == u"not-writable")
        return QStringLiteral("not available: no file can be written to it");
    return QStringLiteral("available");
}

// Names and file names come from phones: nothing of theirs may steer the terminal.
QString printable(QString text)
{
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'?';
    }
    return text;
}

QString localTime(const QJsonValue &iso)
{
    const QDateTime time = QDateTime::fromString(iso.toString(), Qt::ISODate);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

QString localTimeMs(const QJsonValue &ms)
{
    return ms.isDouble()
               ? QDateTime::fromMSecsSinceEpoch(qint64(ms.toDouble())).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
               : QString();
}

} // namespace

namespace {

// The pairing verbs speak in lines of JSON, the conversation being longer
// than one answer.
using json = nlohmann::json;

void sendLine(QLocalSocket *socket, const json &message)
{
    socket->write(QByteArray::fromStdString(message.dump()) + '\n');
}

void endWith(QLocalSocket *socket, const json &message)
{
    sendLine(socket, message);
    socket->disconnectFromServer();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Only the headless program has the desk.
bool hasDesk(QLocalSocket *socket, PairingDesk *desk)
{
    if (desk)
        return true;
    endWith(socket, {{"error", "this program asks in its window"}});
    return false;
}

// "pairing": the questions waiting, as one line, then one answer line per
// question the user answers ({"id":N,"allow":bool}), each acknowledged.
void answerPairing(QLocalSocket *socket, PairingDesk *deskOrNull)
{
    if (!hasDesk(socket, deskOrNull))
        return;
    PairingDesk &desk = *deskOrNull;
    const auto now = std::chrono::steady_clock::now();
    json waiting = json::array();
    for (const PairingDesk::Question &question : desk.waiting())
        waiting.push_back(
            {{"id", question.id},
             {"name", utf8(question.name)},
             {"address", utf8(question.address)},
             {"secondsAgo", std::chrono::duration_cast<std::chrono::seconds>(now - question.askedAt).count()}});
    sendLine(socket, {{"waiting", waiting}});
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &desk] {
        while (socket->canReadLine()) {
            const json answer =
                json::parse(socket->readLine(SingleInstance::kMaxRequestBytes).toStdString(), nullptr, false);
            if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_number_unsigned() ||
                !answer.contains("allow") || !answer["allow"].is_boolean()) {
                socket->abort();
                return;
            }
            const quint64 id = answer["id"].get<quint64>();
            sendLine(socket, {{"id", id}, {"answered", desk.answer(id, answer["allow"].get<bool>())}});
        }
        if (socket->bytesAvailable() > SingleInstance::kMaxRequestBytes)
            socket->abort();
    });
}

// "allow-next-phone {"seconds":N}": acknowledged at once; then one line when
// a phone was let in ({"paired":{...}}) or the time ran out ({"expired":true}).
// The allowance ends with the connection: nobody is left waiting for it.
void answerAllowNextPhone(QLocalSocket *socket, const QJsonObject &arguments, PairingDesk *deskOrNull)
{
    if (!hasDesk(socket, deskOrNull))
        return;
    const QJsonValue seconds = arguments.value(QStringLiteral("seconds"));
    const qint64 asked = seconds.isDouble() ? seconds.toInteger(-1) : -1;
    if (asked < 1 || asked > 24 * 3600) {
        endWith(socket, {{"error", "seconds: 1 to 86400"}});
        return;
    }
    PairingDesk &desk = *deskOrNull;
    const std::chrono::seconds lasting(asked);
    const quint64 allowance = desk.allowNext(lasting);
    sendLine(socket, {{"allowing", lasting.count()}});
    auto *expiry = new QTimer(socket);
    expiry->setSingleShot(true);
    QObject::connect(expiry, &QTimer::timeout, socket, [socket, &desk, allowance] {
        desk.stopAllowing(allowance);
        endWith(socket, {{"expired", true}});
    });
    expiry->start(lasting);
    QObject::connect(&desk, &PairingDesk::allowedWithoutQuestion, socket,
                     [socket, expiry, allowance](quint64 used, const QString &name, const QString &address) {
                         if (used != allowance)
                             return;
                         expiry->stop();
                         endWith(socket, {{"paired", {{"name", utf8(name)}, {"address", utf8(address)}}}});
                     });
    QObject::connect(socket, &QLocalSocket::disconnected, &desk,
                     [&desk, allowance, expiry = QPointer<QTimer>(expiry)] {
                         if (expiry && expiry->isActive())
                             desk.stopAllowing(allowance);
                     });
}

} // namespace

void installControlVerbs(SingleInstance &instance, ProgramCore &core, PairingDesk *desk)
{
    instance.answer("status", [&core](QLocalSocket *socket, const QJsonObject &) { answerStatus(socket, core); });
    instance.answer(
        "set", [&core](QLocalSocket *socket, const QJsonObject &arguments) { answerSet(socket, arguments, core); });
    instance.answer("forget", [&core](QLocalSocket *socket, const QJsonObject &arguments) {
        answerForget(socket, arguments, core);
    });
    // Without a window, the pairing question waits at the desk.
    instance.answer("pairing", [desk](QLocalSocket *socket, const QJsonObject &) { answerPairing(socket, desk); });
    instance.answer("allow-next-phone", [desk](QLocalSocket *socket, const QJsonObject &arguments) {
        answerAllowNextPhone(socket, arguments, desk);
    });
}

namespace control {

QJsonObject error(const QString &why)
{
    return {{QStringLiteral("error"), why}};
}

QCoro::Task<> insertPhones(QJsonObject &status, PairedPhones &phones)
{
    QList<PairedPhones::Phone> listed;
    QString failed;
    try {
        auto listing = phones.list();
        listed = co_await listing;
    } catch (const std::exception &failure) {
        failed = QString::fromUtf8(failure.what());
    }
    if (failed.isEmpty())
        status.insert(QStringLiteral("phones"), phonesJson(listed));
    else
        status.insert(QStringLiteral("phonesError"), failed);
}

QJsonObject folderJson(const FolderAvailability &state, bool monthFolders)
{
    QJsonObject folder{{QStringLiteral("path"), state.folder}, {QStringLiteral("monthFolders"), monthFolders}};
    if (state.problem) {
        static const char *const names[] = {"missing", "drive-not-mounted", "no-marker", "other-marker",
                                            "not-writable"};
        folder.insert(QStringLiteral("problem"), QLatin1String(names[int(*state.problem)]));
        if (!state.mountPoint.isEmpty())
            folder.insert(QStringLiteral("mountPoint"), state.mountPoint);
    }
    return folder;
}

QJsonObject checkJson(const check::BackupChecker::Health &health)
{
    QJsonObject check{{QStringLiteral("known"), health.known},
                      {QStringLiteral("records"), double(health.summary.records)},
                      {QStringLiteral("missing"), double(health.summary.missing)},
                      {QStringLiteral("damaged"), double(health.summary.damaged)}};
    if (health.running) {
        check.insert(QStringLiteral("running"),
                     *health.running == check::PassKind::Full ? QStringLiteral("full") : QStringLiteral("quick"));
        check.insert(QStringLiteral("percent"), health.percent);
    }
    if (health.summary.lastQuickMs)
        check.insert(QStringLiteral("lastQuickMs"), double(*health.summary.lastQuickMs));
    if (health.summary.lastFullMs)
        check.insert(QStringLiteral("lastFullMs"), double(*health.summary.lastFullMs));
    return check;
}

QJsonObject lastBackupJson(const QString &storeFile)
{
    if (!QFileInfo::exists(storeFile))
        return {};
    try {
        SQLite::Database store(storeFile.toStdString(), SQLite::OPEN_READONLY);
        store.setBusyTimeout(2000);
        SQLite::Statement newest(store, "SELECT title, savedPath FROM Asset ORDER BY id DESC LIMIT 1");
        if (!newest.executeStep())
            return {};
        const QString title = QString::fromStdString(newest.getColumn(0).getString());
        const QString path = QString::fromStdString(newest.getColumn(1).getString());
        QJsonObject last{{QStringLiteral("name"), title.isEmpty() ? QFileInfo(path).fileName() : title}};
        // The rename that put it in place is its last change of metadata.
        const QFileInfo file(path);
        if (file.exists())
            last.insert(QStringLiteral("time"), isoTime(file.metadataChangeTime()));
        return last;
    } catch (const std::exception &failure) {
        XLog::d(QStringLiteral("the store was not read: ") + QString::fromUtf8(failure.what()), kTag);
        return {};
    }
}

QStringList statusLines(const QJsonObject &status)
{
    QStringList lines;
    if (status.value(QStringLiteral("running")).toBool()) {
        const QString address = status.value(QStringLiteral("address")).toString();
        lines << (address.isEmpty() ? QStringLiteral("Serving: running, but on no address (no network)")
                                    : QStringLiteral("Serving: http://%1:%2")
                                          .arg(address)
                                          .arg(status.value(QStringLiteral("port")).toInt()));
    } else {
        lines << QStringLiteral("Serving: not running");
    }

    const QJsonArray phones = status.value(QStringLiteral("phones")).toObject().value(QStringLiteral("list")).toArray();
    if (status.contains(QStringLiteral("phonesError")))
        lines << QStringLiteral("Paired phones: not read (%1)")
                     .arg(status.value(QStringLiteral("phonesError")).toString());
    else if (phones.isEmpty())
        lines << QStringLiteral("Paired phones: none");
    else
        lines << QStringLiteral("Paired phones:");
    for (const QJsonValue &value : phones) {
        const QJsonObject phone = value.toObject();
        QString seen = phone.value(QStringLiteral("connected")).toBool() ? QStringLiteral("connected now")
                       : phone.contains(QStringLiteral("lastSeen"))
                           ? QStringLiteral("last seen ") + localTime(phone.value(QStringLiteral("lastSeen")))
                           : QStringLiteral("not seen lately");
        lines << QStringLiteral("  %1 (%2): %3")
                     .arg(printable(phone.value(QStringLiteral("name")).toString()),
                          printable(phone.value(QStringLiteral("uuid")).toString()), seen);
    }

    const QJsonObject folder = status.value(QStringLiteral("folder")).toObject();
    lines << QStringLiteral("Backup folder: ") + folder.value(QStringLiteral("path")).toString();
    lines << QStringLiteral("  State: ") + problemText(folder);
    lines << QStringLiteral("  Month folders: ") +
                 (folder.value(QStringLiteral("monthFolders")).toBool() ? QStringLiteral("on") : QStringLiteral("off"));

    const QString locale = status.value(QStringLiteral("language")).toString();
    lines << QStringLiteral("Language: ") + (locale == LanguageUtils::english             ? QStringLiteral("en")
                                             : locale == LanguageUtils::simplifiedChinese ? QStringLiteral("zh")
                                             : locale.isEmpty() ? QStringLiteral("as the system's")
                                                                : printable(locale));

    const QJsonObject last = status.value(QStringLiteral("lastBackup")).toObject();
    if (last.isEmpty()) {
        lines << QStringLiteral("Last backup: none yet");
    } else {
        QString line = QStringLiteral("Last backup: ") + printable(last.value(QStringLiteral("name")).toString());
        if (last.contains(QStringLiteral("time")))
            line += QStringLiteral(", ") + localTime(last.value(QStringLiteral("time")));
        lines << line;
    }

    const QJsonObject check = status.value(QStringLiteral("check")).toObject();
    QString checkLine = QStringLiteral("Backup check: ");
    if (check.contains(QStringLiteral("running"))) {
        checkLine += QStringLiteral("%1 check running, %2 %")
                         .arg(check.value(QStringLiteral("running")).toString())
                         .arg(check.value(QStringLiteral("percent")).toInt());
    } else if (!check.value(QStringLiteral("known")).toBool()) {
        checkLine += QStringLiteral("not known yet");
    } else {
        const qint64 missing = qint64(check.value(QStringLiteral("missing")).toDouble());
        const qint64 damaged = qint64(check.value(QStringLiteral("damaged")).toDouble());
        checkLine += QStringLiteral("%1 photos and videos, %2 missing, %3 damaged")
                         .arg(qint64(check.value(QStringLiteral("records")).toDouble()))
                         .arg(missing)
                         .arg(damaged);
        if (missing + damaged > 0)
            checkLine += QStringLiteral(" (ombrix-desktop --verify lists them)");
    }
    lines << checkLine;
    if (const QString quick = localTimeMs(check.value(QStringLiteral("lastQuickMs"))); !quick.isEmpty())
        lines << QStringLiteral("  Last quick check: ") + quick;
    if (const QString full = localTimeMs(check.value(QStringLiteral("lastFullMs"))); !full.isEmpty())
        lines << QStringLiteral("  Last full check: ") + full;
    return lines;
}

QCoro::Task<QJsonObject> applySetting(QString key, QString value, BackupLocation &location, StorageUtils &preferences,
                                      LanguageUtils *language)
{
    if (key == u"backup-folder") {
        // Only a plain absolute path to a folder that is there: a relative
        // one would depend on where the command ran.
        if (value.isEmpty() || !QDir::isAbsolutePath(value))
            co_return error(QStringLiteral("the backup folder must be an absolute path"));
        const QFileInfo info(value);
        if (!info.exists())
            co_return error(QStringLiteral("there is no folder at %1").arg(value));
        if (!info.isDir())
            co_return error(QStringLiteral("%1 is not a folder").arg(value));
        auto checking = QtConcurrent::run([value, thumbnails = location.thumbnailsFolder()] {
            return BackupFolderCheck::createAndMark(value, thumbnails);
        });
        const BackupFolderCheck::Checked checked = co_await checking;
        if (!checked.folder) {
            switch (checked.refusal.value_or(BackupFolderCheck::Refusal::NotWritable)) {
            case BackupFolderCheck::Refusal::CannotCreate:
                co_return error(QStringLiteral("the folder cannot be made"));
            case BackupFolderCheck::Refusal::NotWritable:
                co_return error(QStringLiteral("no file can be written to %1").arg(value));
            case BackupFolderCheck::Refusal::InsideThumbnails:
                co_return error(QStringLiteral("the folder is inside the thumbnails folder"));
            case BackupFolderCheck::Refusal::SystemFolder:
                co_return error(QStringLiteral("%1 is a system folder").arg(value));
            }
        }
        location.choose(*checked.folder, checked.markerId, preferences);
        co_await preferences.saved();
        const QJsonObject done{{QStringLiteral("ok"), true},
                               {QStringLiteral("said"), QStringLiteral("Backup folder: ") + *checked.folder}};
        co_return done;
    }
    if (key == u"month-folders") {
        if (value != u"on" && value != u"off")
            co_return error(QStringLiteral("month-folders is on or off"));
        location.setSortByDate(value == u"on", preferences);
        co_await preferences.saved();
        co_return QJsonObject{{QStringLiteral("ok"), true},
                              {QStringLiteral("said"), QStringLiteral("Month folders: ") + value}};
    }
    if (key == u"language") {
        QString locale;
        if (value == u"en")
            locale = LanguageUtils::english;
        else if (value == u"zh")
            locale = LanguageUtils::simplifiedChinese;
        else
            co_return error(QStringLiteral("language is en or zh"));
        if (language)
            language->changeLocale(locale);
        else
            preferences.write(LanguageUtils::localeKey, locale);
        co_await preferences.saved();
        co_return QJsonObject{{QStringLiteral("ok"), true},
                              {QStringLiteral("said"), QStringLiteral("Language: ") + value}};
    }
    co_return error(QStringLiteral("unknown setting '%1' (backup-folder, month-folders or language)").arg(key));
}

QCoro::Task<QJsonObject> forgetPhone(PairedPhones &phones, QString phone)
{
    if (phone.isEmpty())
        co_return error(QStringLiteral("name the phone to forget"));
    QList<PairedPhones::Phone> all;
    // No co_return inside a catch block (see docs/hacking.md).
    QString failed;
    try {
        auto listing = phones.list();
        all = co_await listing;
    } catch (const std::exception &failure) {
        failed = QString::fromUtf8(failure.what());
    }
    if (!failed.isEmpty())
        co_return error(QStringLiteral("the paired phones could not be read: ") + failed);
    QList<PairedPhones::Phone> matches;
    for (const PairedPhones::Phone &candidate : all) {
        if (candidate.uuid == phone)
            matches = {candidate};
    }
    if (matches.isEmpty()) {
        for (const PairedPhones::Phone &candidate : all) {
            if (candidate.name.compare(phone, Qt::CaseInsensitive) == 0)
                matches << candidate;
        }
    }
    if (matches.isEmpty())
        co_return error(QStringLiteral("no paired phone is called '%1'").arg(printable(phone)));
    if (matches.size() > 1) {
        QString list;
        for (const PairedPhones::Phone &candidate : matches)
            list += QStringLiteral("\n  %1 (%2)").arg(printable(candidate.name), printable(candidate.uuid));
        co_return error(
            QStringLiteral("several paired phones are called '%1'; name one by its UUID:").arg(printable(phone)) +
            list);
    }
    try {
        auto forgetting = phones.forget(matches.first().uuid);
        co_await forgetting;
    } catch (const std::exception &failure) {
        failed = QString::fromUtf8(failure.what());
    }
    if (!failed.isEmpty())
        co_return error(QStringLiteral("the phone could not be forgotten: ") + failed);
    const QJsonObject done{
        {QStringLiteral("ok"), true},
        {QStringLiteral("said"), QStringLiteral("Forgot %1 (%2): it must pair again to back up.")
                                     .arg(printable(matches.first().name), printable(matches.first().uuid))}};
    co_return done;
}

} // namespace control

} // namespace ombrix
