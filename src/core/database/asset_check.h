#pragma once

#include "core/common/content_hash.h"

#include <QString>

#include <optional>

namespace ombrix::database {

// What the last check of a stored file found. Stored as these numbers.
enum class CheckState : int {
    Intact = 0,  // there, and as it was written (or as it was last edited here)
    Missing = 1, // no file at its path
    Damaged = 2, // its size or bytes changed while its modification time stayed
};

// A stored file as it was written: kept with its record from the upload on.
struct ArrivedFile {
    qint64 size = 0;
    qint64 mtimeNs = 0; // modification time, nanoseconds since the epoch
    ContentHash hash;
};

// A record held back from the phone (missing or damaged) that no phone has
// sent again yet.
struct HeldRecord {
    qint64 id = 0;
    QString savedPath;
    CheckState state = CheckState::Missing;
    std::optional<qint64> mtimeNs; // as recorded: a damaged file is moved aside only while it still has it
};

// The SQL condition that leaves out the records held back from the phone:
// every catalogue query and download lookup carries it. The scans that read
// the whole library ask first whether any record is held back (almost never)
// and leave it out otherwise: its lookup per row costs a fifth of an
// all-albums list.
inline constexpr const char *kNotHeldBack = "id NOT IN (SELECT asset FROM AssetCheck WHERE state <> 0)";
inline constexpr const char *kAnyHeldBack = "SELECT EXISTS (SELECT 1 FROM AssetCheck WHERE state <> 0)";

} // namespace ombrix::database
