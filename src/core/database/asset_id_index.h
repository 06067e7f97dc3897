#pragma once

// Private to the store.

#include "core/database/utf8_text_list.h"

#include <QByteArrayView>

#include <functional>
#include <vector>

namespace ombrix::database {

// Finds an asset id among those already placed in a list, keyed by a 64-bit
// hash of its UTF-8 bytes as they come from SQLite. Equal hashes are
// confirmed against the listed id, so a hash collision never merges two ids.
class AssetIdIndex {
public:
    // `expected`: about how many ids will be added, so the table is sized
    // once instead of growing through every power of two.
    AssetIdIndex(const Utf8TextList &ids, qsizetype expected);

    // The place of `utf8` in the list, or -1 after recording that it will be
    // appended at the list's current end (the caller appends it).
    qsizetype findOrReserve(QByteArrayView utf8);

private:
    // Eight bytes, so the table of a million ids stays small enough to
    // miss the cache less: the place in the list (plus one; 0 is empty) and
    // the upper half of the hash, whose lower bits chose the slot.
    struct Slot {
        quint32 placePlusOne = 0;
        quint32 tag = 0;
    };

    void grow();

    const Utf8TextList &ids_;
    std::vector<Slot> slots_;
    qsizetype used_ = 0;
};

// Which asset ids a scan in id order has met, without keeping the ids: 32
// bits of a hash of each id's UTF-8 and the id of the record that carried it
// first, 16 bytes an id at most. Equal hashes are confirmed by reading that
// record's asset id again, so a hash collision never merges two ids.
class SeenAssetIds {
public:
    // Reads the asset id of the record with the given id, as UTF-8.
    using ReadBack = std::function<QByteArray(qint64 recordId)>;

    SeenAssetIds(qsizetype expected, ReadBack readBack);

    // True when an earlier record carried `utf8`; otherwise records that
    // `recordId` carries it first and returns false.
    bool seenBefore(QByteArrayView utf8, qint64 recordId);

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
