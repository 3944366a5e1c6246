// Owned probe processes: started without waiting, one running per port, ended by group with
// SIGTERM and then SIGKILL, reaped without blocking, and kept until their groups are empty.
#include "lanpowerd/supervision/probes.hpp"

#include <csignal>

#include "platform/shell.hpp"

bool ProbeTable::start(int port, const char* command, int out_fd) {
    endRunning(port);
    for (Entry& e : entries_[port]) {
        if (e.state != State::free) continue;
        const pid_t pid = shell::startOwned(command, out_fd);
        if (pid <= 0) return false;
        e = Entry{pid, State::running};
        return true;
    }
    return false;
}

bool ProbeTable::hasRoom(int port) const {
    for (const Entry& e : entries_[port])
        if (e.state == State::free) return true;
    return false;
}

pid_t ProbeTable::endRunning(int port) {
    for (Entry& e : entries_[port]) {
        if (e.state != State::running) continue;
        // Sent even when the shell has ended meanwhile: until it is reaped the id is its group's.
        shell::signalGroup(e.pgid, SIGTERM);
        e.state = State::ending;
        return e.pgid;
    }
    return 0;
}

void ProbeTable::sweep() {
    for (auto& port : entries_) {
        for (Entry& e : port) {
            if (e.state == State::running || e.state == State::ending) {
                const shell::ChildState child = shell::childState(e.pgid);
                if (child == shell::ChildState::gone) {
                    // Reaped elsewhere: its id may be anyone's now, so nothing more is sent.
                    e = Entry{};
                    continue;
                }
                // A running probe whose shell has ended is over; what it left is killed with it.
                if (e.state == State::ending || child == shell::ChildState::ended)
                    shell::signalGroup(e.pgid, SIGKILL);
                // An ending shell that has not ended yet has SIGKILL pending: reaped next pass.
                if (child != shell::ChildState::ended) continue;
                shell::reaped(e.pgid);
                e.state = State::killed;
            }
            if (e.state == State::killed && shell::groupGone(e.pgid)) e = Entry{};
        }
    }
}

int ProbeTable::held() const {
    int n = 0;
    for (const auto& port : entries_)
        for (const Entry& e : port) n += e.state != State::free ? 1 : 0;
    return n;
}
