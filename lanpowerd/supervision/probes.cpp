// Owned probe processes: started without waiting, reaped without blocking, ended by group.
#include "lanpowerd/supervision/probes.hpp"

#include "platform/shell.hpp"

bool ProbeTable::start(int port, const char* command, int out_fd) {
    for (Entry& e : entries_) {
        if (e.pgid != 0) continue;
        const pid_t pid = shell::startOwned(command, out_fd);
        if (pid <= 0) return false;
        e = Entry{pid, port, false};
        return true;
    }
    return false;
}

void ProbeTable::reap() {
    for (Entry& e : entries_)
        if (e.pgid != 0 && shell::reaped(e.pgid)) e = Entry{};
}

int ProbeTable::endPort(int port, pid_t* ended, int capacity) {
    int n = 0;
    for (Entry& e : entries_) {
        // The leader is not reaped yet, so the group id is still this probe's own.
        if (e.pgid == 0 || e.port != port || e.ended) continue;
        if (!shell::endGroup(e.pgid)) continue;
        e.ended = true;
        if (n < capacity) ended[n++] = e.pgid;
    }
    return n;
}

int ProbeTable::held() const {
    int n = 0;
    for (const Entry& e : entries_) n += e.pgid != 0 ? 1 : 0;
    return n;
}
