// The one-second tick of the daemon: the SIGALRM handler and the counters it shares with the loop.
#pragma once
#include <cstdint>

// tick_seconds runs 0 .. kSecondsPerDay - 1 and then starts again at 0.
constexpr int kSecondsPerDay = 86400;

// SIGALRM handler: advances tick_seconds (wrapping at a day), raises poll_due on even counts
// (0 included) and reload_due on every tick. Touches nothing else; ignores other signals.
void onTick(int signal_number);
