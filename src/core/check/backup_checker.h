#pragma once

#include "core/check/check_pass.h"
#include "core/database/check_records.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace ombrix::check {

// Keeps the backup checked while the program runs: a quick pass at start and
// every 6 hours, a full pass when the last one is 30 days old (or one was
// stopped half way: it goes on from its place), and either at the user's
// word. Passes run one at a time on a thread of their own; this object and
// its signals live on the main thread.
class BackupChecker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::hours kQuickEvery{6};
    static constexpr std::chrono::hours kFullEvery{24 * 30};

    // What the window shows.
    struct Health {
        std::optional<PassKind> running;
        int percent = 0;    // of the running pass
        bool known = false; // the summary below has been read
        database::CheckRecords::Summary summary;
    };

    // `openRecords` gives a view of an opened store; it is called twice (the
    // passes' and the summaries'), on the main thread.
    using OpenRecords = std::function<std::unique_ptr<database::CheckRecords>()>;
    BackupChecker(OpenRecords openRecords, CheckFolders folders, std::function<bool()> transfersRunning,
                  QObject *parent = nullptr);
    // Stops a running pass at its next piece (a full one keeps its place).
    ~BackupChecker() override;

    // Once the store is open: the first quick pass, then the schedule.
    void start();
    bool started() const { return passRecords_ != nullptr; }
    // The user asked; a full pass asked while a quick one runs follows it.
    void checkNow(PassKind kind);
    // The summary read again (after an upload that may heal a record).
    void refreshSummary();

    const Health &health() const { return health_; }
    std::optional<PassReport> lastReport() const { return lastReport_; }
    // The records held back, and those a phone has sent again.
    QFuture<std::vector<database::CheckRecords::Affected>> affected(int limit = 1000);
    // The summary and the affected records as the store holds them now.
    struct Verdict {
        database::CheckRecords::Summary summary;
        std::vector<database::CheckRecords::Affected> affected;
    };
    QFuture<Verdict> verdict(int limit = 1000);

signals:
    // The first pass has begun: the store is open.
    void checkingBegan();
    void healthChanged();
    // A pass found files missing or damaged that were not before.
    void problemsFound(qint64 count);
    void passFinished(const ombrix::check::PassReport &report);

private:
    void _run(PassKind kind);
    void _finished(PassReport report);
    void _fullIfDue();

    OpenRecords openRecords_;
    CheckFolders folders_;
    std::function<bool()> transfersRunning_;
    std::unique_ptr<database::CheckRecords> passRecords_;    // the pass thread's
    std::unique_ptr<database::CheckRecords> summaryRecords_; // the summary pool's
    QThreadPool summaryPool_;
    std::shared_ptr<CheckControl> control_;
    std::thread worker_;
    std::optional<PassKind> queued_;
    QTimer quickTimer_;
    Health health_;
    std::optional<PassReport> lastReport_;
};

} // namespace ombrix::check
