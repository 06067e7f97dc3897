#include "core/storage/storage_utils.h"

#include "core/log/xlog.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace ombrix {

namespace {
const QString kTag = QStringLiteral("StorageUtils");
}

StorageUtils::StorageUtils(std::optional<QString> documentsFolder)
{
    if (documentsFolder)
        files_.emplace(*documentsFolder);
    disk_.setMaxThreadCount(1);
    // Saves are short; a thread kept for the whole run is not worth it.
    disk_.setExpiryTimeout(1000);
}

StorageUtils::~StorageUtils()
{
    // A save already started completes, so no temporary file is left behind.
    disk_.waitForDone();
}

QCoro::Task<> StorageUtils::init()
{
    if (!files_)
        throw std::runtime_error("no documents folder");
    if (loaded_)
        co_return;
    // Named first: GCC 12 destroys a lambda temporary twice when it sits in
    // an expression that also holds a co_await.
    QFuture<PreferenceFiles::Loaded> loading = QtConcurrent::run(&disk_, [files = *files_] { return files.load(); });
    const PreferenceFiles::Loaded loaded = co_await loading;
    if (!loaded.error.isEmpty())
        throw std::runtime_error(loaded.error.toStdString());

    // Writes made while the files were read are newer than what they hold.
    QJsonObject values = loaded.values;
    for (const QString &key : std::as_const(writtenBeforeLoad_))
        values.insert(key, values_.value(key));
    values_ = values;
    loaded_ = true;
    if (loaded.mustSave || !writtenBeforeLoad_.isEmpty())
        _save();
    writtenBeforeLoad_.clear();
}

std::optional<QString> StorageUtils::read(const QString &key) const
{
    const QJsonValue value = values_.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void StorageUtils::write(const QString &key, const QString &value)
{
    values_.insert(key, value);
    if (!loaded_) {
        writtenBeforeLoad_.insert(key);
        return;
    }
    _scheduleSave();
}

QStringList StorageUtils::getKeys() const
{
    return values_.keys();
}

QCoro::Task<> StorageUtils::saved()
{
    if (saveScheduled_)
        _save();
    co_await lastSave_;
}

void StorageUtils::_scheduleSave()
{
    if (saveScheduled_)
        return;
    saveScheduled_ = true;
    QTimer::singleShot(0, &context_, [this] {
        if (saveScheduled_)
            _save();
    });
}

void StorageUtils::_save()
{
    saveScheduled_ = false;
    ++saveCount_;
    const QByteArray text = QJsonDocument(values_).toJson(QJsonDocument::Compact);
    lastSave_ = QtConcurrent::run(&disk_, [files = *files_, text] {
        if (const QString error = files.save(text); !error.isEmpty())
            XLog::d(QStringLiteral("preferences not saved: ") + error, kTag);
    });
}

std::optional<QString> StorageUtils::filePath() const
{
    if (!files_)
        return std::nullopt;
    return files_->mainPath();
}

} // namespace ombrix
