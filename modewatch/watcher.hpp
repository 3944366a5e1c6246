// The operation-mode watcher: start-up, the switch watch loop and the change sequence.
#pragma once

namespace modewatch {

// Every exit of the watcher has this status (the result -1).
constexpr int kExitStatus = 255;

// Reads the stored operation mode, then compares the switch with it every 3 seconds and, on a
// difference, stores the switch position, commits it and reboots the board; a position that
// could not be stored is tried again at the next turns, without a reboot. Returns only when
// the watcher ends (kExitStatus): the stored mode could not be read or the switch node gave
// no line.
int watchOperationMode();

}  // namespace modewatch
