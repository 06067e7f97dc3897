#pragma once

// Private to the store: the only header that brings SQLiteCpp in.

#include <SQLiteCpp/Database.h>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace ombrix::database {

// The one thread that owns the SQLite connection. Every store operation is a
// job posted to it; jobs run one at a time in the order they were posted, and
// each one's result (or exception) comes back through a QFuture.
class StoreThread {
public:
    // `openLazily`, if given, opens the connection for the first job that
    // finds none (and again after a job found it failing to open).
    explicit StoreThread(std::function<std::unique_ptr<SQLite::Database>()> openLazily = {});
    // Runs the jobs already posted, closes the connection on its own thread
    // and joins it.
    ~StoreThread();
    StoreThread(const StoreThread &) = delete;
    StoreThread &operator=(const StoreThread &) = delete;

    // Replaces the connection with what `open` returns; on failure the thread
    // keeps none, so a later call can try again.
    QFuture<void> open(std::function<std::unique_ptr<SQLite::Database>()> open);

    // The result travels boxed: see takeResult.
    template <typename Job>
    auto run(Job job) -> QFuture<std::shared_ptr<std::invoke_result_t<Job &, SQLite::Database &>>>
    {
        using Result = std::invoke_result_t<Job &, SQLite::Database &>;
        return post<std::shared_ptr<Result>>([this, job = std::move(job)]() mutable {
            if (!connection_ && openLazily_)
                connection_ = openLazily_();
            if (!connection_)
                throw std::runtime_error("the store is not open");
            return std::make_shared<Result>(job(*connection_));
        });
    }

    // A write job that commits together with the others waiting when the
    // thread gets to them: every grouped job queued by then runs in one
    // transaction, each in a savepoint of its own, and one commit (one flush
    // of the log) makes them all durable. A job that throws fails alone; a
    // commit that fails fails every job of the group, and none of them is
    // stored. A job may write several records: they are stored together or
    // not at all. Safe to call from any thread. The result is small (an id)
    // and travels unboxed.
    template <typename Job> auto runGrouped(Job job) -> QFuture<std::invoke_result_t<Job &, SQLite::Database &>>
    {
        using Result = std::invoke_result_t<Job &, SQLite::Database &>;
        auto promise = std::make_shared<QPromise<Result>>();
        auto result = std::make_shared<Result>();
        QFuture<Result> future = promise->future();
        promise->start();
        GroupedWrite write;
        write.run = [job = std::move(job), result](SQLite::Database &db) mutable { *result = job(db); };
        write.settle = [promise, result](std::exception_ptr error) {
            if (error)
                promise->setException(error);
            else
                promise->addResult(std::move(*result));
            promise->finish();
        };
        enqueueGrouped(std::move(write));
        return future;
    }

private:
    struct GroupedWrite {
        std::function<void(SQLite::Database &)> run;
        std::function<void(std::exception_ptr)> settle; // null: stored
    };

    void enqueueGrouped(GroupedWrite write);
    void commitGroup(); // on the thread

    template <typename Result, typename Body>
    QFuture<Result> post(Body body)
    {
        // QPromise is move-only and the queued call wants a copyable functor.
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        QMetaObject::invokeMethod(
            context_,
            [promise, body = std::move(body)]() mutable {
                promise->start();
                try {
                    if constexpr (std::is_void_v<Result>)
                        body();
                    else
                        promise->addResult(body());
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            Qt::QueuedConnection);
        return future;
    }

    std::function<std::unique_ptr<SQLite::Database>()> openLazily_; // called by jobs only
    QThread thread_;
    QObject *context_; // lives on thread_: the receiver of the queued jobs
    std::unique_ptr<SQLite::Database> connection_; // touched only by jobs

    std::mutex groupMutex_;
    std::vector<GroupedWrite> grouped_; // queued, not yet taken by a commit
    bool groupPosted_ = false;          // a commit job is queued that will take them
};

// Waits on the main loop for a store job and moves its result out of the
// box, rather than copying it (an id list can hold a million entries).
// QFuture::takeResult would do that too, but it resets the future's state
// while the job's QPromise may still be winding down on the store thread.
// Rethrows the job's exception.
template <typename T>
QCoro::Task<T> takeResult(QFuture<std::shared_ptr<T>> future)
{
    const std::shared_ptr<T> boxed = co_await future;
    co_return std::move(*boxed);
}

} // namespace ombrix::database
