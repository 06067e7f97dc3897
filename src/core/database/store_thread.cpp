#include "core/database/store_thread.h"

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

} // namespace ombrix::database
