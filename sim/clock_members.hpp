// The processes a board clock's owner looks after: each sim/run of the board adds its launcher
// (ROOT/sim/clock.members/PID, holding the process's start time so a reused pid is not taken for
// it), and the owner looks at it and everything it started. Joining and the owner's decision to
// end both happen under ROOT/sim/clock.join, so a program never joins a board whose owner is
// ending.
#pragma once
#include <string>
#include <vector>

namespace sim {

// Takes ROOT/sim/clock.join; returns the descriptor that holds it (closing it lets go), or -1.
int lockJoin(const std::string& root);

// Whether an owner runs for the board (it holds ROOT/sim/clock.lock).
bool ownerRunning(const std::string& root);

// Adds process pid to the board's members; false when it is not running or cannot be added.
bool addMember(const std::string& root, int pid);

// The members still running; the others' entries are removed.
std::vector<int> liveMembers(const std::string& root);

// Whether process pid runs (neither gone nor a zombie).
bool processRuns(int pid);

}  // namespace sim
