// The alive check on the board: the daemon's probe processes, alive files, console lines and
// syslog notice, and its passes at the tick counter's value.
#include "lanpowerd/supervision/alive_board.hpp"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "lanpowerd/core/request_flag.hpp"
#include "lanpowerd/supervision/probes.hpp"
#include "platform/files.hpp"
#include "platform/line_reader.hpp"
#include "platform/paths.hpp"

namespace {

paths::Path aliveFile(int port) {
    char name[16];
    std::snprintf(name, sizeof name, "alive_%d", port);
    return paths::tmp(name);
}

// The daemon's probes and files. Probe groups are kept until they are empty, for the life of
// the process.
class BoardAliveIo final : public AliveIo {
public:
    bool reloadPending() override { return requestPending("poe_reinit"); }

    void sweepProbes() override { probes_.sweep(); }

    void endLingeringProbes(unsigned port_mask) override {
        // One group id a line, of the probes the step ended.
        char text[kPorts * 12 + 1];
        std::size_t len = 0;
        text[0] = '\0';
        for (int i = 0; i < kPorts; ++i) {
            if ((port_mask & (1u << i)) == 0) continue;
            const pid_t ended = probes_.endRunning(i);
            if (ended != 0)
                len += static_cast<std::size_t>(
                    std::snprintf(text + len, sizeof text - len, "%ld\n", static_cast<long>(ended)));
        }
        files::writeAtomic(paths::tmp("wait_for_kill").c_str(), {text, len});
    }

    bool startProbe(int port, Ipv4 address) override {
        // The previous probe is ended first, whatever happens next: its file was read already
        // (what it held then is that probe's result), and as the new file replaces it, a late
        // write of the old probe lands in a file nobody reads.
        probes_.endRunning(port);
        if (!probes_.hasRoom(port)) return false;
        // The file exists, empty, from the probe's start on: a result read before the ping has
        // ended counts as a failed probe.
        const paths::Path file = aliveFile(port);
        const int fd = files::createFresh(file.c_str());
        if (fd < 0) {
            // What cannot be replaced there (a directory) is said as when a result is read.
            struct stat entry {};
            if (::lstat(file.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) sayNotAFile(port, file);
            return false;
        }
        char command[96];
        probeCommand(command, sizeof command, address);
        const bool started = probes_.start(port, command, fd);
        ::close(fd);
        // No file is left behind for a probe that never ran.
        if (!started) files::remove(aliveFile(port).c_str());
        return started;
    }

    bool resultExists(int port) override {
        const bool there = files::exists(aliveFile(port).c_str());
        if (!there) not_a_file_said_[port] = false;
        return there;
    }

    int resultLoss(int port) override {
        const paths::Path file = aliveFile(port);
        const int loss = pingLoss(file.c_str());
        // Said once while the entry stays; a probe's own file again ends the episode.
        if (loss != kNoResultFile)
            not_a_file_said_[port] = false;
        else
            sayNotAFile(port, file);
        return loss;
    }

    void removeResult(int port) override { files::remove(aliveFile(port).c_str()); }

    void console(const char* line) override { std::fputs(line, stdout); }

    void notAlive(int port) override {
        syslog(LOG_INFO, "Notice: [PD Alive Check] Port %d is not alive.", port + 1);
    }

private:
    void sayNotAFile(int port, const paths::Path& file) {
        if (not_a_file_said_[port]) return;
        std::printf("Device[%d] alive file %s is not a regular file, no result counted.\n", port, file.c_str());
        not_a_file_said_[port] = true;
    }

    ProbeTable probes_;
    bool not_a_file_said_[kPorts] = {};
};

}  // namespace

int pingLoss(const char* path) {
    // The daemon's probes create the file afresh, so a link at its name was planted.
    LineReader file(path, kAliveLineLength, files::Links::kRefuse);
    if (file.found() == files::Input::kNotRegular) return kNoResultFile;
    if (!file.opened()) {
        std::printf("Read %s failed!\n", path);
        return -1;
    }
    char line[kAliveLineLength];
    return pingLossOf({line, file.next(line, kAliveLineLength)});
}

void removeStaleAliveTemporaries() {
    static const char* const kWritten[] = {"wait_for_kill"};
    files::removeStaleTemporaries(paths::board("/tmp").c_str(), kWritten);
}

AliveIo& boardAliveIo() {
    static BoardAliveIo io;
    return io;
}

void aliveCheck(Lanpower& lp, uint32_t tick) { aliveCheckAt(lp, tick, boardAliveIo()); }

void aliveReset(Lanpower& lp, int port, uint32_t tick) { aliveResetAt(lp, port, tick, boardAliveIo()); }

void aliveResetAll(Lanpower& lp, uint32_t tick) {
    for (int i = 0; i < kPorts; ++i) aliveReset(lp, i, tick);
}
