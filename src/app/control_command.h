#pragma once

#include <QString>

namespace ombrix {

// `ombrix-desktop --status`, `--set KEY=VALUE` and `--forget PHONE`: asks
// the running program through the single-instance socket; with none
// running, reads the stored state, and writes only what was asked. Returns
// the exit code: 0 done, 2 refused or failed. Touches no network.
struct ControlRequest {
    enum class Kind { Status, Set, Forget } kind = Kind::Status;
    QString key;   // Set
    QString value; // Set: the value; Forget: the phone
};
int runControlCommand(int argc, char **argv, const ControlRequest &request);

} // namespace ombrix
