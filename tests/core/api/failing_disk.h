#pragma once

// Disk steps that fail like a real disk: the Nth call of one step returns an
// errno's error without touching anything, and one call of a step can be
// held until the test lets it go. Installed for the lifetime of the object.

#include "core/platform/disk_commit.h"

#include <QSemaphore>

#include <array>
#include <atomic>
#include <cstring>

namespace ombrix::test {

class FailingDisk : public DiskCommit {
public:
    enum Step { Write, FlushFile, Rename, FlushFolder, Remove, StepCount };

    FailingDisk() { DiskCommit::install(this); }
    ~FailingDisk() override { DiskCommit::install(nullptr); }

    // The `nth` call of `step` from now fails with `code` (an errno).
    void failAt(Step step, int nth, int code)
    {
        calls_[step] = 0;
        failStep_ = step;
        failAt_ = nth;
        failCode_ = code;
    }
    // The `nth` call of `step` from now waits in `held` until `letGo`.
    void holdAt(Step step, int nth)
    {
        calls_[step] = 0;
        holdStep_ = step;
        holdAt_ = nth;
    }
    QSemaphore held;
    QSemaphore letGo;

    bool write(QFileDevice &file, const char *data, qint64 size, QString *error) override
    {
        return step(Write, error) && DiskCommit::write(file, data, size, error);
    }
    RenameOutcome renameNoReplace(const QString &from, const QString &to, QString *error) override
    {
        return step(Rename, error) ? DiskCommit::renameNoReplace(from, to, error) : RenameOutcome::Failed;
    }
    bool flushFile(const QString &path, QString *error) override
    {
        return step(FlushFile, error) && DiskCommit::flushFile(path, error);
    }
    bool flushFolder(const QString &path, QString *error) override
    {
        return step(FlushFolder, error) && DiskCommit::flushFolder(path, error);
    }
    bool remove(const QString &path, QString *error) override
    {
        return step(Remove, error) && DiskCommit::remove(path, error);
    }

private:
    // Steps run on the transport's thread and on workers.
    bool step(Step which, QString *error)
    {
        const int call = ++calls_[which];
        if (which == holdStep_ && call == holdAt_) {
            held.release();
            letGo.acquire();
        }
        if (which == failStep_ && call == failAt_) {
            *error = QString::fromLocal8Bit(std::strerror(failCode_));
            return false;
        }
        return true;
    }

    std::array<std::atomic<int>, StepCount> calls_{};
    std::atomic<int> failStep_{StepCount};
    std::atomic<int> failAt_{0};
    std::atomic<int> failCode_{0};
    std::atomic<int> holdStep_{StepCount};
    std::atomic<int> holdAt_{0};
};

} // namespace ombrix::test
