/*
 * Builds a large asset store quickly by letting the program's own database class create the file
 * and then inserting all rows over a direct SQLite connection in one transaction. A random draw
 * per row mixes in repeated, missing and empty values, while a fixed stride feeds the probe
 * albums. The result carries the file path, album names and a sample of stored ids, so that
 * callers can query for rows that exist.
 */
#include "store_filler.h"

#include "core/database/my_database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoro/QCoroTask>
#include <QRandomGenerator>

#include <stdexcept>
#include <vector>

namespace ombrix::bench {
namespace {

QCoro::Task<bool> createSchema(database::MyDataBase &db)
{
    co_await db.database();
    co_return true;
}

QString albumName(int index)
{
    return QStringLiteral("Album %1").arg(index, 4, 10, QLatin1Char('0'));
}

// Shaped like a phone's photo identifier ("…/L0/001"), about 44 characters.
QString newAssetId(QRandomGenerator &random)
{
    // The mask keeps 48 bits, which fit the 12 hex digits of the last group; an unmasked 64-bit
    // value could make the id longer.
    return QStringLiteral("%1-%2-4%3-A%4-%5/L0/001")
        .arg(random.generate(), 8, 16, QLatin1Char('0'))
        .arg(random.bounded(0x10000), 4, 16, QLatin1Char('0'))
        .arg(random.bounded(0x1000), 3, 16, QLatin1Char('0'))
        .arg(random.bounded(0x1000), 3, 16, QLatin1Char('0'))
        .arg(random.generate64() & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'))
        .toUpper();
}

void bindText(SQLite::Statement &statement, int index, const QString &value, bool absent)
{
    // The one-argument bind stores NULL, which SQL treats differently from the empty text that an
    // empty `value` would store.
    if (absent)
        statement.bind(index);
    else
        statement.bind(index, value.toStdString());
}

} // namespace

FilledStore fillStore(const QString &folder, qint64 records)
{
    FilledStore filled;
    {
        database::MyDataBase db(folder);
        QCoro::waitFor(createSchema(db));
        filled.filePath = db.filePath();
    }
    // The fixed seed makes each fill of a given size produce the same rows, so runs can be
    // compared.
    QRandomGenerator random(20240601);
    SQLite::Database file(filled.filePath.toStdString(), SQLite::OPEN_READWRITE);
    file.exec("PRAGMA synchronous = OFF");
    SQLite::Transaction transaction(file);
    SQLite::Statement insert(file,
        "INSERT INTO Asset (savedPath, assetId, title, albumName, mimeType, createdTime, modifiedTime)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");

    // Every probeStep-th record goes to a probe album, in turn: with a step of 4, records 0, 4 and
    // 8 go to albums 0, 1 and 2. Rounding down gives each at least kProbeAlbumSize records.
    const qint64 probeStep = records / (kProbeAlbums * kProbeAlbumSize);
    if (probeStep < 2)
        throw std::invalid_argument("too few records for the probe albums");
    for (int p = 0; p < kProbeAlbums; ++p)
        filled.probeAlbums << albumName(p);
    filled.largeAlbum = albumName(kAlbums - 1);

    std::vector<QString> ids;
    ids.reserve(size_t(records));
    for (qint64 i = 0; i < records; ++i) {
        // Out of 1000 draws, about 20 repeat an id, 10 have no id, 5 an empty one, 10 no album and
        // 30 no path. The ranges do not overlap, so a roll of 32 gives an empty id but keeps album
        // and path.
        const int roll = random.bounded(1000);
        QString assetId;
        if (roll < 20 && !ids.empty())
            assetId = ids[random.bounded(quint64(ids.size()))]; // the phone sent this photo again
        else
            assetId = newAssetId(random);
        const bool absentId = roll >= 20 && roll < 30;
        if (roll >= 30 && roll < 35)
            assetId.clear();
        // Only ids that really reach the table are kept, since both the repeats and the final
        // sample draw from this list.
        if (!absentId && !assetId.isEmpty())
            ids.push_back(assetId);

        QString album;
        bool absentAlbum = false;
        // Tested before the roll for a missing album, so that chance never takes a record from a
        // probe album.
        if (i % probeStep == 0) {
            album = albumName(int((i / probeStep) % kProbeAlbums));
        } else if (roll >= 35 && roll < 45) {
            absentAlbum = true;
        } else {
            album = albumName(kProbeAlbums + random.bounded(kAlbums - kProbeAlbums));
        }
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 7, 10, QLatin1Char('0'));
        const bool absentPath = roll >= 45 && roll < 75;

        bindText(insert, 1, QStringLiteral("/home/user/Documents/Ombrix Desktop/") + name, absentPath);
        bindText(insert, 2, assetId, absentId);
        bindText(insert, 3, name, false);
        bindText(insert, 4, album, absentAlbum);
        bindText(insert, 5, QStringLiteral("image/jpeg"), false);
        insert.bind(6, int64_t(1600000000000 + i * 1000));
        insert.bind(7, int64_t(1600000000000 + i * 1000 + 7));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    file.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    filled.records = records;
    for (int i = 0; i < 1000; ++i)
        filled.assetIds << ids[random.bounded(quint64(ids.size()))];
    return filled;
}

} // namespace ombrix::bench
