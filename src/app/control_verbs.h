#pragma once

#include "core/pairing/paired_phones.h"
#include "core/check/backup_checker.h"
#include "core/common/folder_problem.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace ombrix {

class BackupLocation;
class LanguageUtils;
class PairingDesk;
class SingleInstance;
class StorageUtils;
struct ProgramCore;

// The running program's side of the control socket: every verb a later
// `ombrix-desktop` may send, beside the built-in "show" and "verify". Each
// answers with one line, a JSON object: {"ok": true, ...} or
// {"error": "<why>"}, then closes; "pairing" and "allow-next-phone" hold a
// longer conversation (docs/architecture.md, "The control socket"). `desk`
// is the headless program's pairing question; null in the window's program,
// whose question is the dialog.
void installControlVerbs(SingleInstance &instance, ProgramCore &core, PairingDesk *desk = nullptr);

// The pieces of `--status`, the same whether the running program or the
// command on its own (from the stored state) gathers them.
namespace control {

// Puts the list of `phones` in `status` as "phones", or why it could not be
// read as "phonesError". `status` must outlive the task (await it at once).
QCoro::Task<> insertPhones(QJsonObject &status, PairedPhones &phones);
QJsonObject folderJson(const FolderAvailability &state, bool monthFolders);
QJsonObject checkJson(const check::BackupChecker::Health &health);
// The newest photo or video recorded in the store file `storeFile` (read
// only): its name and when its file was put in place. Empty when none.
QJsonObject lastBackupJson(const QString &storeFile);
// The status as lines for the terminal.
QStringList statusLines(const QJsonObject &status);

// `--set KEY=VALUE` on `location` and `preferences` (the language through
// `language` when there is one, else written to the preferences). A backup
// folder is checked and given its marker as the settings page does; it
// touches the disk, so the check runs on a worker.
QCoro::Task<QJsonObject> applySetting(QString key, QString value, BackupLocation &location, StorageUtils &preferences,
                                      LanguageUtils *language);
// `--forget PHONE`: by UUID, or by name when no UUID matches; a name that
// fits several phones forgets none and lists them.
QCoro::Task<QJsonObject> forgetPhone(PairedPhones &phones, QString phone);

QJsonObject error(const QString &why);

} // namespace control

} // namespace ombrix
