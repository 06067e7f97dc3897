#pragma once

namespace ombrix {

class PairingDesk;
class SingleInstance;

// What the verbs of the control socket work with; a part the program does
// not have is null (the window's program asks its pairing questions in a
// dialog, not at the desk).
struct ControlParts {
    PairingDesk *desk = nullptr;
};

// Every verb the running program answers on its control socket, besides
// "show" and "verify", which the socket itself knows. One table: a new verb
// is one entry in control_verbs.cpp.
void addControlVerbs(SingleInstance &socket, ControlParts parts);

} // namespace ombrix
