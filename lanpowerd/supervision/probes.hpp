// The probe processes the daemon owns: each a shell pipeline leading a process group of its
// own, kept under its port until it is reaped, so ending one can reach nothing else.
#pragma once
#include <sys/types.h>

class ProbeTable {
public:
    // Probes kept at once, over all ports; a probe normally ends within a poll tick.
    static constexpr int kCapacity = 16;

    // Starts command with its output on out_fd for the port; false when the table is full or
    // the shell could not be started (nothing runs then).
    bool start(int port, const char* command, int out_fd);
    // Reaps the probes that have ended; never waits.
    void reap();
    // Sends SIGTERM to the group of every probe of the port that is still held, stores their
    // ids in ended (up to capacity) and gives how many were ended. They stay held until reaped.
    int endPort(int port, pid_t* ended, int capacity);
    // Probes held, over all ports.
    int held() const;

private:
    struct Entry {
        pid_t pgid;  // 0: free
        int port;
        bool ended;  // SIGTERM sent already
    };
    Entry entries_[kCapacity] = {};
};
