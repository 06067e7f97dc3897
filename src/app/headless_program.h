#pragma once

#include <optional>

namespace ombrix {

// `ombrix-desktop --headless`: the program without a window, a tray, a
// display or a session bus, on a Qt Core application. It does on the network
// and on disk all the window's program does; a new phone's question waits
// for `--pairing` (or an `--allow-next-phone`). Logs go to standard output.
// Returns the exit status.
int runHeadless(int argc, char **argv);

struct LaunchOptions;

// Every start that needs no window: printing the help or the version, the
// commands that talk to a running program (or check the backup), and
// `--headless`. Returns their exit status; absent: the window's program runs.
std::optional<int> runWithoutWindow(int argc, char **argv, const LaunchOptions &launch);

// Diagnostic lines are already complete ("[H:M:S] [Tag] message"); only
// warnings and worse get their category in front.
void setLogPattern();

} // namespace ombrix
