#pragma once

// Private to the store.

#include "database/utf8_text_list.h"

#include <QByteArrayView>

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

} // namespace ombrix::database
