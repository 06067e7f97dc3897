#pragma once

#include "core/database/store.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace ombrix::database {

class CheckRecords;
class StoreThread;

// Opens the store on first use and hands out that one store for the rest of
// the process. The file is "<folder>/default.sqlite".
class MyDataBase {
public:
    // The application's data folder (QStandardPaths::AppDataLocation).
    static QString defaultFolder();
    // The store's file in `folder`: what a command that looks at the store
    // without opening it (does it exist yet?) asks for.
    static QString filePathIn(const QString &folder = defaultFolder());

    explicit MyDataBase(QString folder = defaultFolder());
    ~MyDataBase();
    MyDataBase(const MyDataBase &) = delete;
    MyDataBase &operator=(const MyDataBase &) = delete;

    // The opened store. Calls that arrive while the first opening runs wait
    // for that same opening; if it fails they all fail with its error, and
    // the next call tries again.
    QCoro::Task<Store *> database();

    QString filePath() const;

    // The store as a check of the backup reads and writes it, once
    // database() has opened it; it must not outlive this object.
    std::unique_ptr<CheckRecords> checkRecords();

private:
    QString folder_;
    std::unique_ptr<StoreThread> thread_;
    std::unique_ptr<StoreThread> reader_;   // opens its connection for its first job
    std::unique_ptr<Store> store_;          // set once an opening has succeeded
    std::optional<QFuture<void>> opening_;  // the opening in progress, if any
    quint64 openingAttempt_ = 0;
    // A waiter resumes when the opening's future finishes, whether or not
    // this object is still there (a window torn down while its first
    // question to the store was opening it); it looks here first.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace ombrix::database
