// The board clock's owner: one process per board (boardsim ROOT clock serve, started by the first
// sim/run of the board) that moves the board time when, and only when, every process of the board
// waits. It then moves the clock to the earliest deadline any of them waits for (a sleep's end, an
// interval timer), never past a hold and, when paced, no faster than the pace allows; wakes the
// sleepers and sends SIGALRM for the timers that came due. It ends once no program of the board
// is left; the clock page keeps the time for the next one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/clock_page.hpp"

namespace sim {

// One thread of a board process as /proc shows it.
struct ThreadState {
    int tid = 0;
    char state = '?';       // R S D T t Z X I ...
    uint64_t switches = 0;  // voluntary + nonvoluntary context switches
};

// Whether a thread in this state lets the clock run: it waits for something (S), is stopped (T,
// t) or gone (Z, X). A running or runnable thread (R) and one in an uninterruptible wait (D, which
// ends without anyone else running) hold the clock.
bool waitingState(char state);

// Whether two looks at the board, one after the other, show every thread waiting and none of them
// run between the looks (the same threads, the same context-switch counts). One look alone can be
// torn: a thread seen asleep may have been woken by one seen later, already asleep again.
bool settled(const std::vector<ThreadState>& first, const std::vector<ThreadState>& second);

// Where the clock goes from now: the earliest deadline after now, or the hold if that comes first;
// kNoDeadline when no process waits for a time (a hold alone never moves the clock: a process that
// waits in real time, such as sim/run while it starts the owner, must not see the board run off).
BoardNs nextStop(BoardNs now, const std::vector<BoardNs>& deadlines, BoardNs hold);

// The real time (ns of a monotonic clock) at which a move of the clock from board time from to
// to may happen, at speed times real time (0: unpaced, at once) after the previous move.
int64_t pacedMoveAt(int64_t previous_move_real, BoardNs from, BoardNs to, uint32_t speed);

// An interval timer's next deadline once the clock reaches at: kNoDeadline without an interval;
// expiries passed over merge into one, as the kernel's do.
BoardNs nextExpiry(BoardNs deadline, BoardNs interval, BoardNs at);

// Runs the owner of the board at root until no program of the board is left. Returns 0, or 1
// when the clock page cannot be used. Another owner already running: returns 0 at once.
int serveClock(const std::string& root);

}  // namespace sim
