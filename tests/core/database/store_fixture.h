#pragma once

// Helpers for tests that need a store on disk: a MyDataBase in a temporary
// folder, a way to wait for a task that may throw, and short record builders.

#include "core/database/asset_id_path_sink.h"
#include "core/database/my_database.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <exception>
#include <future>
#include <optional>
#include <utility>
#include <variant>

namespace ombrix::test {

namespace detail {
// No co_return inside the handler: the task would finish, and resume its
// awaiter, from within the catch block, which hangs with GCC 12.
template <typename T>
QCoro::Task<std::variant<std::exception_ptr, T>> capture(QCoro::Task<T> task)
{
    std::variant<std::exception_ptr, T> outcome;
    try {
        outcome = co_await std::move(task);
    } catch (...) {
        outcome = std::current_exception();
    }
    co_return outcome;
}
} // namespace detail

// Runs the event loop until `task` ends; rethrows what it threw (QCoro's own
// waitFor would wait forever on a task that throws).
template <typename T>
T await(QCoro::Task<T> task)
{
    auto outcome = QCoro::waitFor(detail::capture(std::move(task)));
    if (auto *error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    return std::get<T>(std::move(outcome));
}

inline std::optional<QString> text(const char *value)
{
    return QString::fromUtf8(value);
}

inline database::Asset asset(std::optional<QString> albumName, std::optional<QString> assetId,
                             std::optional<QString> savedPath = std::nullopt)
{
    database::Asset record;
    record.albumName = std::move(albumName);
    record.assetId = std::move(assetId);
    record.savedPath = std::move(savedPath);
    return record;
}

// A store in a folder of its own, removed with the fixture.
class StoreFixture {
public:
    StoreFixture() : database_(dir_.path() + QStringLiteral("/store")) {}

    database::MyDataBase &database() { return database_; }
    database::Store &store() { return *await(database_.database()); }
    QString filePath() const { return database_.filePath(); }

    qint64 insert(database::Asset record) { return await(store().assets().insert(std::move(record))); }
    void insertAll(const std::vector<database::Asset> &records)
    {
        for (const auto &record : records)
            insert(record);
    }

private:
    QTemporaryDir dir_;
    database::MyDataBase database_;
};

// A collecting sink that, given `release`, stops at its first record (after
// setting `entered`) until `release` is ready: it holds the store's reading
// connection, so that what is asked meanwhile waits in its queue or goes
// ahead on the store thread.
struct HeldSink : database::AssetIdPathCollector {
    std::promise<void> entered;
    std::shared_future<void> release;
    void add(QByteArrayView assetId, QByteArrayView savedPath) override
    {
        if (release.valid()) {
            entered.set_value();
            std::exchange(release, {}).wait();
        }
        AssetIdPathCollector::add(assetId, savedPath);
    }
};

} // namespace ombrix::test
