// The alive check on the board: its effects (probe processes, alive files, standard output,
// syslog) and the daemon's passes, each at the tick counter's value it is handed.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"
#include "lanpowerd/supervision/alive_check.hpp"

// The daemon's effects: owned probe processes, /tmp files, standard output and syslog.
AliveIo& boardAliveIo();

// One pass of the check at tick (tick_seconds), with the daemon's effects.
void aliveCheck(Lanpower& lp, uint32_t tick);
// Starts the port's check afresh at tick; aliveResetAll for ports 0 to 3 in turn.
void aliveReset(Lanpower& lp, int port, uint32_t tick);
void aliveResetAll(Lanpower& lp, uint32_t tick);

// pingLossOf the first line of the alive file at path; prints "Read <path> failed!" and gives
// -1 when it cannot be opened, and gives kNoResultFile, silently, when what stands at path is
// not a regular file (never opened, so a FIFO there cannot hold up the poll tick).
int pingLoss(const char* path);

// Removes the temporaries of /tmp/wait_for_kill that a daemon killed mid-write left (at start).
void removeStaleAliveTemporaries();
