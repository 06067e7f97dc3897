#pragma once

#include "database/asset_collection.h"
#include "database/utf8_text_list.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QFile;

namespace ombrix {

// Answer of "/assetIdList": the asset ids and, element for element, the
// desktop paths of their files (empty where a record has none).
struct AssetIdListResponse {
    std::optional<QString> albumName;
    std::optional<qint64> curPage;   // never set: the list is never paged
    std::optional<qint64> totalPage; // never set
    database::Utf8TextList assetIdList;
    database::Utf8TextList savedPathList;

    // Keys in the order of the fields; absent values are null.
    nlohmann::ordered_json toJson() const;
    // The same JSON as toJson() gives when dumped compactly, written straight
    // from the lists' UTF-8: a list of a million ids costs several times more
    // through nlohmann::json than the answer is worth.
    QByteArray toJsonText() const;
};

// The same text as AssetIdListResponse::toJsonText, for a list that is never
// held in memory: each pair is written as the store's scan hands it over,
// into files without a name (the ids into the answer's file, the paths into
// a second one, appended at the end). Memory stays at two write buffers
// whatever the length of the list; the answer is sent from the file.
// Used on one thread at a time; opens its files on first use.
class AssetIdListJsonFile : public database::AssetIdPathSink {
public:
    // `folder`: where the files are made (they never get a name there).
    AssetIdListJsonFile(QString folder, std::optional<QString> albumName);
    ~AssetIdListJsonFile() override;

    // Throw std::runtime_error when a file cannot be made or written.
    void add(QByteArrayView assetId, QByteArrayView savedPath) override;
    void finish() override;

    // After finish: the complete answer, open for reading.
    std::shared_ptr<QFile> answer() const { return answer_; }
    qint64 listed() const { return listed_; }
    qint64 withoutPath() const { return withoutPath_; }

private:
    struct Output;

    void open();

    QString folder_;
    std::optional<QString> albumName_;
    std::unique_ptr<Output> ids_; // becomes the answer
    std::unique_ptr<Output> paths_;
    std::shared_ptr<QFile> answer_;
    qint64 listed_ = 0;
    qint64 withoutPath_ = 0;
};

} // namespace ombrix
