// Start-up and main loop of the PoE manager daemon (the timer form).
#pragma once
#include "lanpowerd/core/records.hpp"
#include "lanpowerd/history/power_history.hpp"

// Opens the store, resets the chip, loads the records, programs the chip and runs the main
// loop. Never returns.
[[noreturn]] void startDaemon();

// Raises poll_due (the first poll tick runs at once), announces the daemon, starts the tick and
// then serves the flags for ever, asleep between ticks: the reload check once a second, a poll
// tick every second second. Power events go into history as they are found. On SIGTERM or
// SIGINT it writes the history's stop line and ends by that signal.
[[noreturn]] void mainLoop(Lanpower& lp, PowerHistory& history);

// Prints "PoE ready." and writes 1 into /proc/POE_READY.
void announceReady();

// Handler of SIGTERM and SIGINT: notes the signal in stop_signal, touches nothing else.
void onStop(int signal_number);

// Installs onStop for SIGTERM and SIGINT.
void catchStop();

// Installs onTick for SIGALRM and starts a one-second real-time interval timer; prints
// "Set poe_timer failed!!" when it cannot.
void startTickTimer();
