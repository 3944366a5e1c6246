// Shared access to a simulated board's state file and trace: every process on one board reads and
// changes ROOT/sim/state under one exclusive lock and appends its trace lines under the same lock,
// so the state and the order of the trace agree whatever runs at the same time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "sim/board_state.hpp"

namespace sim {

// The file calls the state access makes. The preload library points them at the C library's own
// functions, so that its own file access never passes through its hooks.
struct FileCalls {
    int (*open)(const char* path, int flags, ...);
    int (*close)(int fd);
    ssize_t (*write)(int fd, const void* data, size_t size);
};
void setFileCalls(const FileCalls& calls);

// When on, every trace line of this process ends in " @<seconds>.<microseconds>": the process's
// wall clock (the board clock under a faked time) at the access. Off unless asked for, so the
// lines stay comparable as text.
void setTraceClock(bool on);
bool traceClock();

// ROOT/sim/trace is a ring of two files, as logread keeps one: a flush that would take it past the
// limit first renames it to ROOT/sim/trace.1 (replacing the one before) and starts a new trace, so
// the newest accesses are always kept and a long run never holds more than twice the limit.
constexpr size_t kTraceLimit = size_t{16} << 20;
// Replaces the limit (0: kTraceLimit again). For tests only.
void setTraceLimit(size_t bytes);

// ROOT + "/sim/" + name into out; false when it does not fit.
bool simPath(char* out, size_t size, const char* root, const char* name);

// Writes text[0..len) C-escaped (\n, \t, \r, \\, \", other bytes outside 0x20..0x7e as \ooo)
// into out, always zero-terminated; returns the length written.
size_t escapeText(char* out, size_t size, const char* text, size_t len);

// One locked read-modify-write of the board state. The constructor opens and locks the state
// file and reads it; the destructor writes it back if it changed, appends the collected trace
// lines and releases the lock. Keep a session short: no call into other code while it lives.
class Session {
public:
    explicit Session(const char* root);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False when the board has no valid state file (not created, wrong size or version).
    bool ok() const { return ok_; }
    BoardState& state() { return state_; }
    // Adds one trace line: "<pid> " + the formatted text (+ the clock stamp) + "\n".
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a text already put together (body_len bytes, no line feed), without printf.
    void traceText(const char* body, size_t body_len);
    // Empties the trace file and removes trace.1 (under the lock); drops the lines collected so far.
    void clearTrace();

private:
    void flushTrace();

    const char* root_;
    int fd_ = -1;
    bool ok_ = false;
    bool clear_trace_ = false;
    BoardState state_{};
    BoardState original_;  // set when the state is read
    char trace_[4096];
    size_t trace_len_ = 0;
};

// Writes a new state file (replacing any old one under its lock) and empties the trace.
bool writeNewState(const char* root, const BoardState& state);

}  // namespace sim
