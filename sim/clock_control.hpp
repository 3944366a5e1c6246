// boardsim ROOT clock ...: the board clock's time, its pace and its control, for people, tests and
// sim/run.
#pragma once

namespace sim {

// Runs "boardsim ROOT clock ARGS..." (argv holds the words after "clock"); returns the exit
// status: 0 done, 1 the clock could not be read, set or reached, 2 bad usage.
int clockCommand(const char* root, int argc, char** argv);

// The speed word of the clock page for "max" or a whole factor 1..9999; false on anything else.
bool parseSpeed(const char* text, unsigned* speed);

// "@YYYY-MM-DD HH:MM:SS[.ffffff]" in local time as ns since the epoch; false on anything else.
bool parseDate(const char* text, long long* ns);

}  // namespace sim
