/*
 * Turns a name's bytes into a signed id; bit_cast keeps all 64 hash bits, so ids can be negative.
 */
#include "core/database/collection_id.h"

#include <xxhash.h>

#include <bit>

namespace ombrix::database {

qint64 collectionId(QByteArrayView name)
{
    return std::bit_cast<qint64>(quint64(XXH3_64bits(name.data(), size_t(name.size()))));
}

} // namespace ombrix::database
