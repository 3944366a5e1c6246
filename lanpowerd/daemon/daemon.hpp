// Start-up and main loop of the PoE manager daemon (the timer form).
#pragma once
#include "lanpowerd/core/records.hpp"
#include "lanpowerd/status/event_history.hpp"

// Opens the store, resets the chip, loads the records, programs the chip and runs the main
// loop. Never returns.
[[noreturn]] void startDaemon();

// Raises poll_due (the first poll tick runs at once), announces the daemon, starts the tick and
// then serves the flags for ever, asleep between ticks: the reload check once a second, a poll
// tick every second second. Power events go into history as they are found.
[[noreturn]] void mainLoop(Lanpower& lp, EventHistory& history);

// Prints "PoE ready." and writes 1 into /proc/POE_READY.
void announceReady();

// Installs onTick for SIGALRM and starts a one-second real-time interval timer; prints
// "Set poe_timer failed!!" when it cannot.
void startTickTimer();
