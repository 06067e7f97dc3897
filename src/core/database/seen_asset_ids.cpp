/*
 * Finds an asset id's first record in a hash table with linear probing. A lookup walks from the
 * slot its hash picks to a confirmed match or an empty slot, where the new id is entered. Growing
 * beforehand keeps half the slots empty, so the walk ends.
 */
#include "core/database/seen_asset_ids.h"

#include <xxhash.h>

namespace ombrix::database {

namespace {

size_t capacityFor(qsizetype expected)
{
    // A power of two lets hash & mask pick the slot; 600 expected ids give 2048.
    size_t capacity = 1024;
    while (capacity < size_t(2 * expected))
        capacity *= 2;
    return capacity;
}

} // namespace

SeenAssetIds::SeenAssetIds(qsizetype expected, ReadBack readBack)
    : readBack_(std::move(readBack))
    , slots_(capacityFor(expected))
{
    firstRecords_.reserve(size_t(expected));
}

qint64 SeenAssetIds::firstCarrier(QByteArrayView utf8, qint64 recordId)
{
    if (2 * (firstRecords_.size() + 1) > slots_.size())
        grow();
    const auto hash = quint32(XXH3_64bits(utf8.data(), size_t(utf8.size())) >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot &slot = slots_[at];
        if (slot.placePlusOne == 0) {
            firstRecords_.push_back(recordId);
            slot = {hash, quint32(firstRecords_.size())};
            return recordId;
        }
        if (slot.hash == hash) {
            const qint64 first = firstRecords_[slot.placePlusOne - 1];
            if (readBack_(first) == utf8)
                return first;
        }
    }
}

void SeenAssetIds::grow()
{
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(2 * slots_.size()));
    const size_t mask = slots_.size() - 1;
    // The old entries are distinct ids, so each takes the first empty slot without reading any
    // back.
    for (const Slot &slot : old) {
        if (slot.placePlusOne == 0)
            continue;
        size_t at = slot.hash & mask;
        while (slots_[at].placePlusOne != 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

} // namespace ombrix::database
