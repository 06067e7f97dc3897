#pragma once

// Private to the store.

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <vector>

namespace ombrix::database {

// Which asset ids a scan in id order has met, without keeping the ids: 32
// bits of a hash of each id's UTF-8 and the id of the record that carried it
// first, 16 bytes an id at most. Equal hashes are confirmed by reading that
// record's asset id again, so a hash collision never merges two ids.
class SeenAssetIds {
public:
    // Reads the asset id of the record with the given id, as UTF-8.
    using ReadBack = std::function<QByteArray(qint64 recordId)>;

    SeenAssetIds(qsizetype expected, ReadBack readBack);

    // The record that carried `utf8` first: an earlier one, or else
    // `recordId`, which is then recorded as its first carrier.
    qint64 firstCarrier(QByteArrayView utf8, qint64 recordId);
    bool seenBefore(QByteArrayView utf8, qint64 recordId) { return firstCarrier(utf8, recordId) != recordId; }

private:
    // The hash chooses the slot as well, so the table can grow without the
    // ids.
    struct Slot {
        quint32 hash = 0;
        quint32 placePlusOne = 0; // in firstRecords_; 0: empty
    };

    void grow();

    ReadBack readBack_;
    std::vector<Slot> slots_;
    std::vector<qint64> firstRecords_;
};

} // namespace ombrix::database
