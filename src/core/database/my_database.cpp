#include "core/database/my_database.h"

#include "core/database/check_records.h"
#include "core/database/store_schema.h"
#include "core/database/store_thread.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace ombrix::database {

QString MyDataBase::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

MyDataBase::MyDataBase(QString folder)
    : folder_(std::move(folder))
    , thread_(std::make_unique<StoreThread>())
    , reader_(std::make_unique<StoreThread>([path = filePath()] { return openStoreFileForReading(path); }))
{
}

MyDataBase::~MyDataBase() = default;

QString MyDataBase::filePathIn(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("default.sqlite"));
}

QString MyDataBase::filePath() const
{
    return filePathIn(folder_);
}

std::unique_ptr<CheckRecords> MyDataBase::checkRecords()
{
    return std::make_unique<CheckRecords>(*thread_, filePath());
}

QCoro::Task<Store *> MyDataBase::database()
{
    if (store_)
        co_return store_.get();

    if (!opening_) {
        ++openingAttempt_;
        opening_ = thread_->open([folder = folder_, path = filePath()] {
            if (folder.isEmpty() || !QDir().mkpath(folder))
                throw std::runtime_error("cannot create the store folder " + folder.toStdString());
            return openStoreFile(path);
        });
    }
    const quint64 attempt = openingAttempt_;
    const QFuture<void> opening = *opening_;
    const std::weak_ptr<const bool> alive = alive_;
    try {
        co_await opening;
    } catch (...) {
        // Only the waiters of this attempt clear it; a newer one may be under way.
        if (!alive.expired() && attempt == openingAttempt_)
            opening_.reset();
        throw;
    }
    if (alive.expired())
        throw std::runtime_error("the store was closed while it opened");
    if (!store_) {
        store_ = std::make_unique<Store>(*thread_, *reader_);
        opening_.reset();
    }
    co_return store_.get();
}

} // namespace ombrix::database
