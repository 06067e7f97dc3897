#include "core/database/store_thread.h"

#include "core/database/commit_fault.h"

#include <SQLiteCpp/Transaction.h>

namespace ombrix::database {

StoreThread::StoreThread(std::function<std::unique_ptr<SQLite::Database>()> openLazily)
    : openLazily_(std::move(openLazily))
    , context_(new QObject)
{
    thread_.setObjectName(QStringLiteral("store"));
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

StoreThread::~StoreThread()
{
    // Posted behind every pending job, so those still run against an open
    // connection; quitting from the thread itself keeps that order.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            connection_.reset();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    thread_.wait();
}

QFuture<void> StoreThread::open(std::function<std::unique_ptr<SQLite::Database>()> open)
{
    return post<void>([this, open = std::move(open)] {
        connection_.reset();
        connection_ = open();
    });
}

void StoreThread::enqueueGrouped(GroupedWrite write)
{
    bool post = false;
    {
        const std::lock_guard lock(groupMutex_);
        grouped_.push_back(std::move(write));
        post = !groupPosted_;
        groupPosted_ = true;
    }
    if (post)
        QMetaObject::invokeMethod(
            context_, [this] { commitGroup(); }, Qt::QueuedConnection);
}

void StoreThread::commitGroup()
{
    // Whatever queued while the last commit waited for the disk joins this
    // one: several phones finishing together pay for one flush.
    std::vector<GroupedWrite> group;
    {
        const std::lock_guard lock(groupMutex_);
        group.swap(grouped_);
        groupPosted_ = false;
    }
    std::vector<std::exception_ptr> failed(group.size());
    try {
        if (!connection_ && openLazily_)
            connection_ = openLazily_();
        if (!connection_)
            throw std::runtime_error("the store is not open");
        SQLite::Database &db = *connection_;
        SQLite::Transaction transaction(db);
        for (std::size_t i = 0; i < group.size(); ++i) {
            // One job's error (a constraint, a record refused) must not take
            // the others' records with it.
            db.exec("SAVEPOINT grouped_write");
            try {
                group[i].run(db);
                db.exec("RELEASE grouped_write");
            } catch (...) {
                failed[i] = std::current_exception();
                db.exec("ROLLBACK TO grouped_write");
                db.exec("RELEASE grouped_write");
            }
        }
        CommitFault::commit(transaction);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        for (std::exception_ptr &each : failed) {
            if (!each)
                each = error;
        }
    }
    for (std::size_t i = 0; i < group.size(); ++i)
        group[i].settle(failed[i]);
}

} // namespace ombrix::database
