#pragma once

#include "core/activity/recent_backups.h"
#include "core/pairing/pairing_pause.h"
#include "core/connection/backup_activity.h"
#include "core/connection/shared_connect_data.h"

#include <utility>

namespace ombrix {

// What the running program knows of itself and shows: the phones connected
// now, the uploads under way and their record, the new phones held back, and
// the last files backed up. Made once by the program's core, before anything
// that reports to it or shows it; the window and the tray are handed it and
// create none of it, so the program runs the same with no window at all.
struct ProgramState {
    ProgramState() = default;
    // A test turns the upload throttle's clock by hand.
    explicit ProgramState(BackupActivity::SteadyClock steadyClock)
        : activity(std::move(steadyClock))
    {
    }

    SharedConnectData connected;
    BackupActivity activity;
    PairingPause pause;
    // Follows `activity`, so after it.
    RecentBackups recent{activity};
};

} // namespace ombrix
