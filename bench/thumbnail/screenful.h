#pragma once

#include <QString>

namespace ombrix::bench {

// `count` different photos in `folder`, their thumbnails asked for at once on
// a pool like the album service's, with and without the scan reader's split
// (see README.md); prints the figures.
int runScreenful(const QString &folder, int count);

} // namespace ombrix::bench
