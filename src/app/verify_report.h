#pragma once

#include "core/check/check_pass.h"
#include "core/database/check_records.h"

#include <QStringList>

#include <vector>

namespace ombrix {

// What `ombrix-desktop --verify` prints once a check has ended, and how it
// exits: 0 when every photo is intact, 1 when some are missing or damaged,
// 2 when the check could not be made or could not reach every photo (a
// backup folder that is not available, a pass that failed).
struct VerifyReport {
    QStringList lines;
    int exitCode = 2;

    static VerifyReport of(const check::PassReport &pass, const database::CheckRecords::Summary &summary,
                           const std::vector<database::CheckRecords::Affected> &affected);
    static VerifyReport failed(const QString &why);
};

} // namespace ombrix
