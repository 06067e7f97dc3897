/*
 * Two open-addressing hash tables with linear probing that tell whether an asset id has come up
 * before. Their slot count is a power of two, so a mask can wrap the probe, and the empty slots
 * left by the half-full limit are what ends it. AssetIdIndex compares candidates with the caller's
 * list, which must outlive it; SeenAssetIds reads them back through a callback.
 */
#include "core/database/asset_id_index.h"

#include <xxhash.h>

namespace ombrix::database {

AssetIdIndex::AssetIdIndex(const Utf8TextList &ids, qsizetype expected)
    : ids_(ids)
{
    size_t capacity = 1024;
    while (capacity < size_t(2 * expected))
        capacity *= 2;
    slots_.resize(capacity);
}

// A return of -1 has already claimed place ids_.size(), so the caller must append the id before
// the next call: later probes and grow() read the list at that place.
qsizetype AssetIdIndex::findOrReserve(QByteArrayView utf8)
{
    // At most half full, so probe runs stay short.
    if (2 * (used_ + 1) > qsizetype(slots_.size()))
        grow();
    const quint64 hash = XXH3_64bits(utf8.data(), size_t(utf8.size()));
    const auto tag = quint32(hash >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
        Slot &slot = slots_[at];
        if (slot.placePlusOne == 0) {
            slot = {quint32(ids_.size() + 1), tag};
            ++used_;
            return -1;
        }
        if (slot.tag == tag && ids_.utf8(slot.placePlusOne - 1) == utf8)
            return slot.placePlusOne - 1;
    }
}

void AssetIdIndex::grow()
{
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(2 * slots_.size()));
    const size_t mask = slots_.size() - 1;
    for (const Slot &slot : old) {
        if (slot.placePlusOne == 0)
            continue;
        // The slot's own hash is gone; the listed id gives it back.
        const QByteArrayView id = ids_.utf8(slot.placePlusOne - 1);
        size_t at = size_t(XXH3_64bits(id.data(), size_t(id.size()))) & mask;
        while (slots_[at].placePlusOne != 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

namespace {

// For 1000 expected ids the loop stops at 2048, the first power of two not below 2000; for 0 it
// stays at 1024.
size_t capacityFor(qsizetype expected)
{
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

bool SeenAssetIds::seenBefore(QByteArrayView utf8, qint64 recordId)
{
    // Runs before the lookup, so a repeated id can trigger growth too: with 1024 slots, a call
    // made while 512 ids are held doubles the table.
    if (2 * (firstRecords_.size() + 1) > slots_.size())
        grow();
    const auto hash = quint32(XXH3_64bits(utf8.data(), size_t(utf8.size())) >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot &slot = slots_[at];
        if (slot.placePlusOne == 0) {
            firstRecords_.push_back(recordId);
            slot = {hash, quint32(firstRecords_.size())};
            return false;
        }
        if (slot.hash == hash && readBack_(firstRecords_[slot.placePlusOne - 1]) == utf8)
            return true;
    }
}

void SeenAssetIds::grow()
{
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(2 * slots_.size()));
    const size_t mask = slots_.size() - 1;
    for (const Slot &slot : old) {
        if (slot.placePlusOne == 0)
            continue;
        // Must start from the same stored 32 bits as seenBefore, or moved ids would no longer be
        // found.
        size_t at = slot.hash & mask;
        while (slots_[at].placePlusOne != 0)
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

} // namespace ombrix::database
