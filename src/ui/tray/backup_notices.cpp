#include "ui/tray/backup_notices.h"

#include "core/connection/backup_activity.h"
#include "core/connection/phone_name.h"
#include "core/i18n/language_utils.h"
#include "ui/activity/folder_notice.h"
#include "ui/widgets/phone_text.h"

#include <algorithm>
#include <tuple>

namespace ombrix {

BackupNotices::BackupNotices(const BackupActivity &activity, const LanguageUtils &language, Notifier &notifier,
                             std::function<bool()> windowHidden, Clock clock, QObject *parent)
    : QObject(parent)
    , language_(language)
    , notifier_(notifier)
    , windowHidden_(std::move(windowHidden))
    , clock_(std::move(clock))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &BackupNotices::endQuietBursts);
    connect(&activity, &BackupActivity::backupFolderFullChanged, this, [this, &activity](bool full) {
        if (full)
            folderNotice(activity);
    });
    connect(&activity, &BackupActivity::backupFolderStateChanged, this,
            [this, &activity](const FolderAvailability &state) {
                if (!state.available())
                    folderNotice(activity);
            });
    connect(&activity, &BackupActivity::committed, this,
            [this](const BackupActivity::Commit &commit) { _committed(commit.phoneUuid, commit.phoneName); });
}

QString BackupNotices::noticeName(const QString &name)
{
    // Some notification services read the text as markup.
    return markupProofText(isolatedPhoneText(shownPhoneName(name)));
}

void BackupNotices::folderNotice(const BackupActivity &activity)
{
    const std::optional<FolderNotice> notice = FolderNotice::of(activity, language_);
    if (!notice)
        return;
    // Paths may hold anything, and some notification services read markup.
    const QString message = markupProofText(
        notice->folder.isEmpty() ? notice->reason : notice->folder + QLatin1Char('\n') + notice->reason);
    notifier_.notify(notice->title, message, NoticeAction::OpenSettings,
                     language_.text(QStringLiteral("notify_open_settings")));
}

void BackupNotices::pairingRequested(const QString &deviceName)
{
    if (!windowHidden_())
        return;
    notifier_.notify(language_.text(QStringLiteral("connect_request_dialog_title")),
                     language_.text(QStringLiteral("connect_request_dialog_content"),
                                    {{QStringLiteral("deviceName"), noticeName(deviceName)}}));
}

void BackupNotices::_committed(const QString &phoneUuid, const QString &phoneName)
{
    // The first upload of a burst creates the entry with a count of 0. Uploads with an empty UUID
    // share one entry and are counted together.
    Burst &burst = bursts_[phoneUuid];
    ++burst.count;
    // A later upload without a name does not wipe out a name already known for this burst.
    if (!phoneName.isEmpty())
        burst.phoneName = phoneName;
    burst.last = clock_();
    _arm();
}

void BackupNotices::endQuietBursts()
{
    const auto now = clock_();
    QList<Burst> ended;
    for (auto burst = bursts_.begin(); burst != bursts_.end();) {
        if (now - burst->last < kQuiet) {
            ++burst;
            continue;
        }
        ended << *burst;
        burst = bursts_.erase(burst);
    }
    // In the order they went quiet, whatever the table's order.
    std::stable_sort(ended.begin(), ended.end(), [](const Burst &a, const Burst &b) {
        return std::tie(a.last, a.phoneName) < std::tie(b.last, b.phoneName);
    });
    // Whether anyone is looking is decided when the burst ends.
    if (windowHidden_()) {
        for (const Burst &burst : ended) {
            const QString message =
                burst.phoneName.isEmpty()
                    ? language_.plural(QStringLiteral("notify_backed_up_no_phone"), burst.count)
                    : language_.plural(QStringLiteral("notify_backed_up"), burst.count,
                                       {{QStringLiteral("deviceName"), noticeName(burst.phoneName)}});
            notifier_.notify(QStringLiteral("Ombrix Desktop"), message, NoticeAction::OpenFolder,
                             language_.text(QStringLiteral("notify_open_folder")));
        }
    }
    _arm();
}

std::optional<std::chrono::milliseconds> BackupNotices::nextCheck() const
{
    if (!timer_.isActive())
        return std::nullopt;
    // This is the interval the timer was last started with, not the time remaining.
    return timer_.intervalAsDuration();
}

void BackupNotices::_arm()
{
    timer_.stop();
    if (bursts_.isEmpty())
        return;
    auto quietest = bursts_.cbegin()->last;
    for (const Burst &burst : bursts_)
        quietest = std::min(quietest, burst.last);
    // With the quietest burst last active at 100 s and the clock at 103.2 s, 6.8 s remain and the
    // timer gets 6800 ms. Rounding up avoids waking a fraction of a millisecond too soon; an
    // overdue burst gives a negative value, which is raised to 0.
    const auto due = quietest + kQuiet - clock_();
    timer_.start(std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(due)));
}

NoticedPrompt::NoticedPrompt(ConfirmationPrompt &prompt, BackupNotices &notices)
    : prompt_(prompt)
    , notices_(notices)
{
}

QCoro::Task<bool> NoticedPrompt::showConnectConfirmDialog(QString deviceName, QString address,
                                                          const PromptWithdrawal &withdrawal)
{
    // Before the question raises the window.
    notices_.pairingRequested(deviceName);
    co_return co_await prompt_.showConnectConfirmDialog(std::move(deviceName), std::move(address), withdrawal);
}

} // namespace ombrix
