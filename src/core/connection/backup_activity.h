#pragma once

#include "core/common/folder_problem.h"
#include "core/http/transfer_observer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace ombrix {

// What the window shows of the backup while the program runs: the uploads
// arriving right now, in the order they started, how many have been
// committed since start-up, and per phone when its latest one was and how
// many it sent today. Lives on the main thread; the transport reports
// to it from the I/O thread through the `TransferObserver` side, which
// throttles progress there and crosses to this object with queued calls.
// It must outlive the transport it observes.
class BackupActivity : public QObject, public http::TransferObserver {
    Q_OBJECT
public:
    struct Upload {
        quint64 id = 0;
        QString fileName;                        // empty until the file part has begun
        std::optional<std::uint64_t> totalBytes; // the body's Content-Length, absent when chunked
        std::uint64_t receivedBytes = 0;

        // 0–100, or absent when the length is unknown.
        std::optional<int> percent() const;
    };

    // One upload in place under its final name, and who sent it.
    struct Commit {
        QString savedPath;
        QString phoneUuid; // empty when the address no longer says which phone it was
        QString phoneName; // as the side bar shows it
        QDateTime time;    // local
    };

    // One phone's uploads in this run.
    struct PhoneSummary {
        QDateTime lastCommit; // local
        int today = 0;        // committed on the local calendar day of "now"
    };

    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<QDateTime()>;

    // Progress of one upload reaches this object at most this often; its start
    // and its end always do.
    static constexpr std::chrono::milliseconds kProgressInterval{100};

    explicit BackupActivity(SteadyClock steadyClock = std::chrono::steady_clock::now,
                            WallClock wallClock = QDateTime::currentDateTime, QObject *parent = nullptr);

    const QList<Upload> &uploads() const { return uploads_; }
    int committedCount() const { return committedCount_; }
    // Local time of the latest commit; absent before the first.
    std::optional<QDateTime> lastCommitTime() const { return lastCommitTime_; }

    // Uploads are being turned away because the backup folder's volume is
    // (nearly) full; false again once one fits.
    bool backupFolderFull() const { return backupFolderFull_; }
    void setBackupFolderFull(bool full);
    // The free bytes on the full folder's volume, when they were told.
    std::optional<std::uint64_t> freeBytes() const { return freeBytes_; }
    void setFreeBytes(std::optional<std::uint64_t> bytes);
    // The backup folder as last looked at: uploads are turned away while it
    // is not available (an unplugged drive, a folder that is not the one
    // used before), and the window says why.
    bool backupFolderMissing() const { return !folderState_.available(); }
    const FolderAvailability &backupFolderState() const { return folderState_; }
    void setBackupFolderState(const FolderAvailability &state);

    // Absent for a phone with no upload committed in this run.
    std::optional<PhoneSummary> phoneSummary(const QString &phoneUuid) const;

    // The upload route's listener: a file is in place under its final name,
    // sent by the phone `phoneUuid` (empty when unknown).
    void uploadCommitted(const QString &savedPath, const QString &phoneUuid = {}, const QString &phoneName = {});

    // I/O thread.
    std::unique_ptr<http::TransferProgress> bodyStarted(const QString &path,
                                                        std::optional<std::uint64_t> contentLength) override;

signals:
    // Any change of the list or the count.
    void changed();
    // Each commit, before the `changed` it causes.
    void committed(const ombrix::BackupActivity::Commit &commit);
    // The backup folder became full (true) or has room again (false).
    void backupFolderFullChanged(bool full);
    // The backup folder became unavailable, or unavailable for another
    // reason, or available again.
    void backupFolderStateChanged(const ombrix::FolderAvailability &state);

private:
    class Progress;

    void _started(quint64 id, std::optional<std::uint64_t> totalBytes);
    void _progressed(quint64 id, std::optional<QString> fileName, std::uint64_t receivedBytes);
    void _ended(quint64 id);

    SteadyClock steadyClock_;
    WallClock wallClock_;
    QList<Upload> uploads_;
    int committedCount_ = 0;
    std::optional<QDateTime> lastCommitTime_;
    bool backupFolderFull_ = false;
    std::optional<std::uint64_t> freeBytes_;
    FolderAvailability folderState_;

    struct PhoneDay {
        QDateTime lastCommit;
        QDate day; // of the count below
        int count = 0;
    };
    QHash<QString, PhoneDay> phones_; // by UUID
};

} // namespace ombrix
