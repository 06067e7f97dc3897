#pragma once

namespace ombrix {

// `ombrix-desktop --pairing`: lists the phones waiting for the running
// program's answer and asks, for each, "Allow? [y/N]" on the terminal; only
// "y" allows. Returns the exit status: 0 done, 1 no program runs or it
// cannot be asked.
int runPairingCommand(int argc, char **argv);

// `ombrix-desktop --allow-next-phone SECONDS`: the running program lets the
// next new phone that asks within that time pair without a question; waits
// and prints it. Returns 0 when one paired, 1 otherwise.
int runAllowNextPhoneCommand(int argc, char **argv, int seconds);

} // namespace ombrix
