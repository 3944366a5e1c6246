// The probe processes the daemon owns: each a shell pipeline leading a process group of its
// own, at most one running per port, and every group kept under its port until all of its
// members are gone, so ending one can reach nothing else and nothing of it stays behind.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "lanpowerd/core/records.hpp"

class ProbeTable {
public:
    // Groups kept per port: its running probe and the ended ones not gone yet. A pass ends at
    // most one probe of a port and kills it at the next pass, so a port normally holds three at
    // the most; only members the kernel cannot end yet (stuck in a device) fill the rest.
    static constexpr int kPerPort = 4;

    // Ends the port's running probe (endRunning), then starts command with its output on out_fd
    // as the port's probe; false when the port holds no room for it or the shell could not be
    // started (nothing runs then).
    bool start(int port, const char* command, int out_fd);
    // True when start would find room for the port's next probe.
    bool hasRoom(int port) const;
    // Sends SIGTERM to the group of the port's running probe, if it still runs, and gives its
    // group id (0 when none ran). What is left of the group is killed at the next sweep.
    pid_t endRunning(int port);
    // Once a pass, before anything is ended or started, never waiting: a probe whose shell has
    // ended is reaped, with SIGKILL first to whatever it left in its group; a group ended at an
    // earlier pass gets SIGKILL and its shell is reaped; a group with no member left is
    // forgotten. Signals go only to groups whose shell is not reaped yet.
    void sweep();
    // Groups held, over all ports.
    int held() const;

private:
    enum class State : uint8_t {
        free,
        running,  // started, not ended by us; the shell not reaped
        ending,   // SIGTERM sent; the shell not reaped
        killed,   // SIGKILL sent and the shell reaped; kept until no member is left
    };
    struct Entry {
        pid_t pgid;
        State state;
    };
    Entry entries_[kPorts][kPerPort] = {};
};
