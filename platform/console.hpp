// Console output of the board programs.
#pragma once

namespace console {

// Makes standard output line-buffered from the start of main, so console lines keep their
// order with the error stream and with child processes, and survive a kill.
void init();

}  // namespace console
