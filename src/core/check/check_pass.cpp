#include "core/check/check_pass.h"

#include "core/check/file_hasher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace ombrix::check {
namespace {

using database::CheckRecords;
using database::CheckState;

// A full pass writes its place this often, so a restart repeats little.
constexpr int kQuickBatch = 2048;
constexpr int kFullBatch = 64;

struct Stat {
    qint64 size = 0;
    qint64 mtimeNs = 0;
};

// Absent: nothing at the path, or not a plain file (a folder, a socket).
std::optional<Stat> statFile(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Stat{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The folders of this pass, each asked once whether it is there; asked
// again before a file in it is called missing, since a drive may go while
// the pass runs.
class Folders {
public:
    explicit Folders(const CheckFolders &folders)
        : folders_(folders)
    {
        for (const QString &folder : folders.known ? folders.known() : QStringList())
            clean_ << QDir::cleanPath(folder) + QLatin1Char('/');
        // The longest first: a folder inside another belongs to itself.
        std::sort(clean_.begin(), clean_.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    }

    // The known folder holding `path`, or empty.
    QString holding(const QString &path) const
    {
        for (const QString &folder : clean_) {
            if (path.startsWith(folder))
                return folder;
        }
        return QString();
    }

    bool available(const QString &folder)
    {
        auto found = available_.find(folder);
        if (found == available_.end())
            found = available_.insert(folder, askNow(folder));
        return *found;
    }

    bool stillAvailable(const QString &folder)
    {
        const bool now = askNow(folder);
        available_[folder] = now;
        return now;
    }

private:
    bool askNow(const QString &folder) const { return folders_.isAvailable && folders_.isAvailable(folder.chopped(1)); }

    const CheckFolders &folders_;
    QStringList clean_;
    QHash<QString, bool> available_;
};

class Pass {
public:
    Pass(CheckRecords &records, const CheckFolders &folders, PassKind kind, CheckControl &control)
        : records_(records)
        , folders_(folders)
        , kind_(kind)
        , control_(control)
    {
        report_.kind = kind;
    }

    PassReport run()
    {
        std::optional<IdleIoPriority> idle;
        if (kind_ == PassKind::Full)
            idle.emplace();
        const qint64 total = records_.recordCount();
        qint64 cursor = kind_ == PassKind::Full ? records_.progress(CheckRecords::kFullCursor).value_or(0) : 0;
        // Where a full pass that was stopped left off: the records before it count as done.
        qint64 done = 0;
        if (cursor > 0)
            done = std::min(total, cursor);
        const int batch = kind_ == PassKind::Full ? kFullBatch : kQuickBatch;
        for (;;) {
            if (control_.stop)
                return report_;
            const std::vector<CheckRecords::Row> rows = records_.rowsAfter(cursor, batch);
            if (rows.empty())
                break;
            std::vector<CheckRecords::Finding> findings;
            for (const CheckRecords::Row &row : rows) {
                if (control_.stop)
                    break;
                std::optional<CheckRecords::Finding> finding = judge(row);
                // A file whose read was cut short is looked at again next time.
                if (control_.stop)
                    break;
                if (finding)
                    findings.push_back(std::move(*finding));
                cursor = row.id;
                ++done;
                // A full pass may spend minutes on one batch of videos.
                if (kind_ == PassKind::Full && control_.progress)
                    control_.progress(std::min(done, total), total);
            }
            records_.write(findings);
            if (kind_ == PassKind::Full)
                records_.setProgress(CheckRecords::kFullCursor, cursor);
            if (control_.progress)
                control_.progress(std::min(done, total), total);
            if (control_.stop)
                return report_;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // With every folder away nothing was looked at: the last check stays
        // the one that was, and the window does not say all were checked now.
        const bool judgedNone = report_.notJudged > 0 && report_.intact + report_.missing + report_.damaged == 0;
        if (!judgedNone) {
            records_.setProgress(CheckRecords::kQuickDone, now); // a full pass looks at everything a quick one does
            // So the window does not say "all" of a check that left a drive out.
            records_.setProgress(CheckRecords::kNotJudged, report_.notJudged);
            if (kind_ == PassKind::Full)
                records_.setProgress(CheckRecords::kFullDone, now);
        }
        if (kind_ == PassKind::Full)
            records_.setProgress(CheckRecords::kFullCursor, std::nullopt);
        report_.completed = true;
        return report_;
    }

private:
    // What changed about `row`, if anything.
    std::optional<CheckRecords::Finding> judge(const CheckRecords::Row &row)
    {
        ++report_.records;
        // The copy a phone sent again stands for it; its own file may hold
        // that copy now, under the same name.
        if (row.resent)
            return std::nullopt;
        const QString folder = folders_.holding(row.savedPath);
        if (folder.isEmpty() || !folders_.available(folder)) {
            ++report_.notJudged;
            return std::nullopt;
        }
        CheckRecords::Finding kept{row.id, row.size, row.mtimeNs, row.hash, row.state.value_or(CheckState::Intact)};
        const std::optional<Stat> found = statFile(row.savedPath);
        if (!found) {
            if (!folders_.stillAvailable(folder)) {
                ++report_.notJudged;
                return std::nullopt;
            }
            return becomes(row, kept, CheckState::Missing);
        }
        if (!row.state || !row.size || !row.mtimeNs) {
            // A record of an earlier version: what is there now is all it
            // can be held to; a full pass reads its bytes.
            CheckRecords::Finding adopted{row.id, found->size, found->mtimeNs, std::nullopt, CheckState::Intact};
            if (kind_ == PassKind::Full && !(adopted.hash = hashOf(row.savedPath)))
                return unreadable(row, adopted);
            ++report_.intact;
            return adopted;
        }
        if (found->mtimeNs != *row.mtimeNs) {
            // Edited on this computer (turned in a viewer, retouched): not
            // damage. Its new size, time and bytes become the record's.
            CheckRecords::Finding edited{row.id, found->size, found->mtimeNs, hashOf(row.savedPath),
                                         CheckState::Intact};
            if (!edited.hash)
                return unreadable(row, kept);
            ++report_.edited;
            ++report_.intact;
            return edited;
        }
        if (found->size != *row.size)
            return becomes(row, kept, CheckState::Damaged);
        const bool mustRead = kind_ == PassKind::Full || (*row.state == CheckState::Missing && row.hash);
        if (!mustRead) {
            // Size and time as kept. A file found damaged stays so until a
            // full pass reads it again; one that was missing is back.
            return becomes(row, kept, *row.state == CheckState::Damaged ? CheckState::Damaged : CheckState::Intact);
        }
        const std::optional<ContentHash> bytes = hashOf(row.savedPath);
        if (!bytes)
            return unreadable(row, kept);
        if (!row.hash) {
            kept.hash = bytes;
            ++report_.intact;
            kept.state = CheckState::Intact;
            return kept;
        }
        return becomes(row, kept, *bytes == *row.hash ? CheckState::Intact : CheckState::Damaged);
    }

    // A file that is there but cannot be read (permissions, an I/O error)
    // counts as damaged: the phone should not free its copy on its account.
    std::optional<CheckRecords::Finding> unreadable(const CheckRecords::Row &row, CheckRecords::Finding kept)
    {
        if (control_.stop)
            return std::nullopt; // interrupted, not unreadable
        return becomes(row, std::move(kept), CheckState::Damaged);
    }

    std::optional<CheckRecords::Finding> becomes(const CheckRecords::Row &row, CheckRecords::Finding kept,
                                                 CheckState state)
    {
        switch (state) {
        case CheckState::Intact:
            ++report_.intact;
            break;
        case CheckState::Missing:
            ++report_.missing;
            break;
        case CheckState::Damaged:
            ++report_.damaged;
            break;
        }
        const CheckState before = row.state.value_or(CheckState::Intact);
        if (state != CheckState::Intact && before != state)
            ++report_.newlyHeld;
        if (row.state && before == state)
            return std::nullopt;
        kept.state = state;
        return kept;
    }

    std::optional<ContentHash> hashOf(const QString &path)
    {
        qint64 read = 0;
        const auto interrupt = [this] {
            waitWhileTransfersRun();
            return control_.stop.load();
        };
        std::optional<ContentHash> hash = FileHasher::hash(path, interrupt, &read);
        report_.hashedBytes += read;
        return hash;
    }

    // Only a full pass yields: a quick one is over in seconds.
    void waitWhileTransfersRun()
    {
        if (kind_ != PassKind::Full || !control_.transfersRunning)
            return;
        const auto began = std::chrono::steady_clock::now();
        bool waited = false;
        while (!control_.stop && control_.transfersRunning()) {
            waited = true;
            std::this_thread::sleep_for(control_.pauseStep);
        }
        if (waited)
            report_.paused +=
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    }

    CheckRecords &records_;
    Folders folders_;
    PassKind kind_;
    CheckControl &control_;
    PassReport report_;
};

} // namespace

PassReport CheckPass::run(CheckRecords &records, const CheckFolders &folders, PassKind kind, CheckControl &control)
{
    return Pass(records, folders, kind, control).run();
}

} // namespace ombrix::check
