// The daemon's only globals: the tick counter and the two flags that the SIGALRM handler raises,
// and the signal that asked the daemon to end.
#include <csignal>

#include "lanpowerd/core/records.hpp"

volatile std::sig_atomic_t tick_seconds = 0;
volatile std::sig_atomic_t poll_due = 0;
volatile std::sig_atomic_t reload_due = 0;
volatile std::sig_atomic_t stop_signal = 0;
