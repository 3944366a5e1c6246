// Placeholder for the daemon until its start-up and main loop land.
#include "lanpowerd/core/daemon.hpp"

#include <cstdio>

void startDaemon() { std::printf("lanpowerd timer: the daemon is not built yet\n"); }
