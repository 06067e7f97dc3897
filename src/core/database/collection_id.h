#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace ombrix::database {

// A collection's identifier: XXH3-64 (seed 0) of its UTF-8 name, read as a
// signed number. Recorded in the file so a later version can tell which
// collection a table holds.
qint64 collectionId(QByteArrayView name);

} // namespace ombrix::database
