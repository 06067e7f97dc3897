#include "core/check/backup_checker.h"

#include "core/log/xlog.h"

#include <QDateTime>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace ombrix::check {
namespace {

const QString kTag = QStringLiteral("BackupChecker");

QString kindName(PassKind kind)
{
    return kind == PassKind::Full ? QStringLiteral("full") : QStringLiteral("quick");
}

} // namespace

BackupChecker::BackupChecker(OpenRecords openRecords, CheckFolders folders, std::function<bool()> transfersRunning,
                             QObject *parent)
    : QObject(parent)
    , openRecords_(std::move(openRecords))
    , folders_(std::move(folders))
    , transfersRunning_(std::move(transfersRunning))
{
    summaryPool_.setMaxThreadCount(1);
    quickTimer_.setInterval(kQuickEvery);
    connect(&quickTimer_, &QTimer::timeout, this, [this] { checkNow(PassKind::Quick); });
}

BackupChecker::~BackupChecker()
{
    if (control_)
        control_->stop = true;
    if (worker_.joinable())
        worker_.join();
    summaryPool_.waitForDone();
}

void BackupChecker::start()
{
    if (started())
        return;
    passRecords_ = openRecords_();
    summaryRecords_ = openRecords_();
    quickTimer_.start();
    refreshSummary();
    _run(PassKind::Quick);
    emit checkingBegan();
}

void BackupChecker::checkNow(PassKind kind)
{
    if (!started())
        return;
    if (health_.running) {
        // A full pass covers a quick one; a quick one does not cover a full.
        if (kind == PassKind::Full && *health_.running == PassKind::Quick)
            queued_ = PassKind::Full;
        return;
    }
    _run(kind);
}

void BackupChecker::_run(PassKind kind)
{
    if (worker_.joinable())
        worker_.join(); // ended already: its last act was to post its report
    control_ = std::make_shared<CheckControl>();
    control_->transfersRunning = transfersRunning_;
    control_->progress = [this](qint64 done, qint64 total) {
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        QMetaObject::invokeMethod(
            this,
            [this, percent] {
                if (health_.running && percent != health_.percent) {
                    health_.percent = percent;
                    emit healthChanged();
                }
            },
            Qt::QueuedConnection);
    };
    health_.running = kind;
    health_.percent = 0;
    emit healthChanged();
    XLog::d(QStringLiteral("%1 check started").arg(kindName(kind)), kTag);
    worker_ = std::thread([this, kind, control = control_, records = passRecords_.get(), folders = folders_] {
        PassReport report;
        report.kind = kind;
        try {
            report = CheckPass::run(*records, folders, kind, *control);
        } catch (const std::exception &error) {
            XLog::d(QStringLiteral("check failed: ") + QString::fromUtf8(error.what()), kTag);
        }
        if (control->stop)
            return; // going away: nobody to tell
        QMetaObject::invokeMethod(
            this, [this, report] { _finished(report); }, Qt::QueuedConnection);
    });
}

void BackupChecker::_finished(PassReport report)
{
    XLog::d(QStringLiteral("%1 check %2: %3 records, %4 missing, %5 damaged, %6 edited, %7 not judged")
                .arg(kindName(report.kind), report.completed ? QStringLiteral("done") : QStringLiteral("stopped"))
                .arg(report.records)
                .arg(report.missing)
                .arg(report.damaged)
                .arg(report.edited)
                .arg(report.notJudged),
            kTag);
    health_.running.reset();
    health_.percent = 0;
    lastReport_ = report;
    refreshSummary();
    emit healthChanged();
    emit passFinished(report);
    if (report.newlyHeld > 0)
        emit problemsFound(report.newlyHeld);
    if (queued_) {
        const PassKind next = *queued_;
        queued_.reset();
        _run(next);
        return;
    }
    if (report.kind == PassKind::Quick)
        _fullIfDue();
}

void BackupChecker::_fullIfDue()
{
    // Off the main thread, like every read of the store: two point reads of a small table.
    QtConcurrent::run(&summaryPool_, [records = summaryRecords_.get()] {
        const std::optional<qint64> cursor = records->progress(database::CheckRecords::kFullCursor);
        const std::optional<qint64> last = records->progress(database::CheckRecords::kFullDone);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 every = std::chrono::duration_cast<std::chrono::milliseconds>(kFullEvery).count();
        // A store that was never read whole starts its first full pass
        // after a quick one, at idle priority.
        return cursor.has_value() || !last || now - *last >= every;
    }).then(this, [this](bool due) {
        if (due && !health_.running)
            _run(PassKind::Full);
    });
}

void BackupChecker::refreshSummary()
{
    if (!summaryRecords_)
        return;
    QtConcurrent::run(&summaryPool_, [records = summaryRecords_.get()] {
        try {
            return std::optional(records->summary());
        } catch (const std::exception &error) {
            XLog::d(QStringLiteral("check summary not read: ") + QString::fromUtf8(error.what()), kTag);
            return std::optional<database::CheckRecords::Summary>();
        }
    }).then(this, [this](std::optional<database::CheckRecords::Summary> summary) {
        if (!summary)
            return;
        health_.summary = *summary;
        health_.known = true;
        emit healthChanged();
    });
}

QFuture<std::vector<database::CheckRecords::Affected>> BackupChecker::affected(int limit)
{
    if (!summaryRecords_)
        return QtFuture::makeReadyFuture(std::vector<database::CheckRecords::Affected>());
    return QtConcurrent::run(&summaryPool_, [records = summaryRecords_.get(), limit] {
        try {
            return records->affected(limit);
        } catch (const std::exception &) {
            return std::vector<database::CheckRecords::Affected>();
        }
    });
}

} // namespace ombrix::check

namespace ombrix::check {

QFuture<BackupChecker::Verdict> BackupChecker::verdict(int limit)
{
    if (!summaryRecords_)
        return QtFuture::makeReadyFuture(Verdict{});
    return QtConcurrent::run(&summaryPool_, [records = summaryRecords_.get(), limit] {
        return Verdict{records->summary(), records->affected(limit)};
    });
}

} // namespace ombrix::check
