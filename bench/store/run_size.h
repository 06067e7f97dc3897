#pragma once

#include <QtGlobal>

namespace ombrix::bench {

// Fills a store of `records` assets in a temporary folder, serves it on
// 127.0.0.1 and prints each route's time next to the sqlite3 shell running
// the SQL that gives the same rows. Lines starting "RESULT " are for the
// driver that compares sizes.
int runSize(qint64 records);

} // namespace ombrix::bench
