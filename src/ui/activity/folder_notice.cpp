#include "ui/activity/folder_notice.h"

#include "core/upload/upload_space_gate.h"
#include "core/connection/backup_activity.h"
#include "core/i18n/language_utils.h"

#include <QDir>
#include <QLocale>

namespace ombrix {

namespace {

QString bytes(std::uint64_t count)
{
    // Binary units, as the reserve is reckoned; a decimal only where it tells.
    const int decimals = count < 10ull * 1024 * 1024 ? 1 : 0;
    return QLocale().formattedDataSize(qint64(count), decimals, QLocale::DataSizeIecFormat);
}

} // namespace

std::optional<FolderNotice> FolderNotice::of(const BackupActivity &activity, const LanguageUtils &language)
{
    const FolderAvailability &state = activity.backupFolderState();
    FolderNotice notice;
    notice.folder = QDir::toNativeSeparators(state.folder);
    if (state.problem) {
        notice.title = language.text(QStringLiteral("activity_folder_missing"));
        switch (*state.problem) {
        case FolderProblem::Missing:
            notice.reason = language.text(QStringLiteral("folder_reason_missing"));
            notice.actions = {Action::ChooseAnother};
            break;
        case FolderProblem::DriveNotMounted:
            notice.reason = language.text(QStringLiteral("folder_reason_drive"),
                                          {{QStringLiteral("mountPoint"), QDir::toNativeSeparators(state.mountPoint)}});
            // Nothing to do but plug it in, or go elsewhere.
            notice.actions = {Action::ChooseAnother};
            break;
        case FolderProblem::NoMarker:
            notice.reason = language.text(QStringLiteral("folder_reason_no_marker"));
            notice.actions = {Action::UseThisFolder, Action::ChooseAnother};
            break;
        case FolderProblem::OtherMarker:
            notice.reason = language.text(QStringLiteral("folder_reason_other_marker"));
            notice.actions = {Action::UseThisFolder, Action::ChooseAnother};
            break;
        case FolderProblem::NotWritable:
            notice.reason = language.text(QStringLiteral("folder_reason_not_writable"));
            notice.actions = {Action::ChooseAnother};
            break;
        }
        return notice;
    }
    if (!activity.backupFolderFull())
        return std::nullopt;
    notice.title = language.text(QStringLiteral("activity_folder_full"));
    const QString reserve = bytes(UploadSpaceGate::kReserveBytes);
    notice.reason = activity.freeBytes() ? language.text(QStringLiteral("folder_reason_full"),
                                                         {{QStringLiteral("free"), bytes(*activity.freeBytes())},
                                                          {QStringLiteral("reserve"), reserve}})
                                         : language.text(QStringLiteral("folder_reason_full_unknown"),
                                                         {{QStringLiteral("reserve"), reserve}});
    notice.actions = {Action::ChooseAnother};
    return notice;
}

QString FolderNotice::actionText(Action action, const LanguageUtils &language)
{
    return language.text(action == Action::UseThisFolder ? QStringLiteral("folder_use_this")
                                                         : QStringLiteral("folder_choose_another"));
}

} // namespace ombrix
