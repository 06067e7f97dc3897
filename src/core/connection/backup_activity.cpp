#include "core/connection/backup_activity.h"

#include "core/connection/phone_name.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>

namespace ombrix {

namespace {

std::atomic<quint64> nextUploadId{1};

// The phone may send a path; only its last component names the file, shown
// as a phone's text is (the upload stores it without direction controls too).
QString lastComponent(const QString &sent)
{
    const QString fileName = cleanedPhoneText(sent);
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return fileName.mid(slash + 1);
}

} // namespace

// One upload's reports on the I/O thread. Every report crosses to the record
// as a queued call; progress is thinned out here first, so a fast network
// cannot flood the main thread.
class BackupActivity::Progress final : public http::TransferProgress {
public:
    Progress(BackupActivity &record, quint64 id)
        : record_(record)
        , id_(id)
        , lastReport_(record.steadyClock_())
    {
    }

    ~Progress() override
    {
        // The connection went away without a word.
        if (!ended_)
            report([id = id_](BackupActivity &record) { record._ended(id); });
    }

    void fileNamed(const std::optional<QString> &fileName) override
    {
        // Once per upload, and what the line shows first: never held back.
        // Nor does it hold back the bytes of the piece that named it, which
        // follow at once: a piece of an upload to disk is a whole MiB, and
        // the next one may be seconds away on a slow link.
        report([id = id_, fileName = lastComponent(fileName.value_or(QString())),
                received = received_](BackupActivity &record) { record._progressed(id, fileName, received); });
    }

    void received(std::uint64_t bytes) override
    {
        received_ += bytes;
        if (record_.steadyClock_() - lastReport_ >= BackupActivity::kProgressInterval)
            reportProgress();
    }

    void ended(http::TransferEnd) override
    {
        // However it ended, the upload is no longer arriving: a complete one
        // is counted when the upload route commits it, not here.
        ended_ = true;
        report([id = id_](BackupActivity &record) { record._ended(id); });
    }

private:
    void reportProgress()
    {
        lastReport_ = record_.steadyClock_();
        report([id = id_, received = received_](BackupActivity &record) {
            record._progressed(id, std::nullopt, received);
        });
    }

    template <typename Apply> void report(Apply apply)
    {
        BackupActivity *record = &record_;
        QMetaObject::invokeMethod(
            record, [record, apply = std::move(apply)] { apply(*record); }, Qt::QueuedConnection);
    }

    BackupActivity &record_;
    const quint64 id_;
    std::chrono::steady_clock::time_point lastReport_;
    std::uint64_t received_ = 0;
    bool ended_ = false;
};

std::optional<int> BackupActivity::Upload::percent() const
{
    if (!totalBytes)
        return std::nullopt;
    if (*totalBytes == 0 || receivedBytes >= *totalBytes)
        return 100;
    return int(receivedBytes * 100 / *totalBytes);
}

BackupActivity::BackupActivity(SteadyClock steadyClock, WallClock wallClock, QObject *parent)
    : QObject(parent)
    , steadyClock_(std::move(steadyClock))
    , wallClock_(std::move(wallClock))
{
}

std::optional<BackupActivity::PhoneSummary> BackupActivity::phoneSummary(const QString &phoneUuid) const
{
    const auto phone = phones_.constFind(phoneUuid);
    if (phone == phones_.cend())
        return std::nullopt;
    // The count belongs to the day of its commits: after midnight it is none.
    return PhoneSummary{phone->lastCommit, phone->day == wallClock_().date() ? phone->count : 0};
}

void BackupActivity::uploadCommitted(const QString &savedPath, const QString &phoneUuid, const QString &phoneName)
{
    const QDateTime now = wallClock_();
    ++committedCount_;
    lastCommitTime_ = now;
    if (!phoneUuid.isEmpty()) {
        PhoneDay &phone = phones_[phoneUuid];
        if (phone.day != now.date()) {
            phone.day = now.date();
            phone.count = 0;
        }
        ++phone.count;
        phone.lastCommit = now;
    }
    emit committed(Commit{savedPath, phoneUuid, phoneName, now});
    emit changed();
}

std::unique_ptr<http::TransferProgress> BackupActivity::bodyStarted(const QString &,
                                                                    std::optional<std::uint64_t> contentLength)
{
    const quint64 id = nextUploadId++;
    QMetaObject::invokeMethod(
        this, [this, id, contentLength] { _started(id, contentLength); }, Qt::QueuedConnection);
    return std::make_unique<Progress>(*this, id);
}

void BackupActivity::_started(quint64 id, std::optional<std::uint64_t> totalBytes)
{
    uploads_.append({id, QString(), totalBytes, 0});
    emit changed();
}

void BackupActivity::_progressed(quint64 id, std::optional<QString> fileName, std::uint64_t receivedBytes)
{
    const auto it =
        std::find_if(uploads_.begin(), uploads_.end(), [id](const Upload &upload) { return upload.id == id; });
    if (it == uploads_.end())
        return;
    if (fileName)
        it->fileName = *fileName;
    it->receivedBytes = receivedBytes;
    emit changed();
}

void BackupActivity::_ended(quint64 id)
{
    if (uploads_.removeIf([id](const Upload &upload) { return upload.id == id; }) > 0)
        emit changed();
}

void BackupActivity::setBackupFolderFull(bool full)
{
    if (full == backupFolderFull_)
        return;
    backupFolderFull_ = full;
    emit backupFolderFullChanged(full);
    emit changed();
}

void BackupActivity::setFreeBytes(std::optional<std::uint64_t> bytes)
{
    if (bytes == freeBytes_)
        return;
    freeBytes_ = bytes;
    emit changed();
}

void BackupActivity::setBackupFolderState(const FolderAvailability &state)
{
    if (state == folderState_)
        return;
    // Only a new reason is news; the path alone changing while available is not.
    const bool news = state.problem != folderState_.problem || state.mountPoint != folderState_.mountPoint ||
                      (state.problem && state.folder != folderState_.folder);
    folderState_ = state;
    if (news)
        emit backupFolderStateChanged(state);
    emit changed();
}

} // namespace ombrix
