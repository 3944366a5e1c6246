// The PD alive check's state machine over the records, and the daemon's probes, alive files,
// console lines and syslog notice around it.
#include "lanpowerd/supervision/alive_check.hpp"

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

constexpr uint32_t kSecondsPerDay = 86400;
// Longest first line of an alive file that is looked at.
constexpr std::size_t kAliveLineLength = 799;
// Shorter first lines are no ping summary: the shortest, "1 packets transmitted, 1 packets
// received, 0% packet loss", has 57 characters.
constexpr std::size_t kMinSummaryLength = 50;

void readResult(Lanpower& lp, int i, uint32_t now, AliveIo& io) {
    AliveState& a = lp.alive_state;
    if (!io.resultExists(i)) {
        a.ping_pending[i] = 0;
        return;
    }
    const int loss = io.resultLoss(i);
    if (loss == kNoResultFile) {
        // Not a probe's file: the probe left no result, so the round goes on without one.
        a.ping_pending[i] = 0;
        return;
    }
    if (loss != -1 && loss != 100) {
        io.removeResult(i);
        a.fail_times[i] = 0;
        a.round_answered[i] = 1;
    } else {
        a.fail_times[i] = static_cast<uint8_t>(a.fail_times[i] + 1);
    }
    // retry 0 wraps to 255 here: a round of 256 results.
    a.retry[i] = static_cast<uint8_t>(a.retry[i] - 1);
    if (a.retry[i] != 0) {
        a.ping_pending[i] = 0;
        return;
    }
    a.alive_result[i] = 1;
    if (a.round_answered[i] == 0) {
        const uint8_t action = a.action[i];
        char line[64];
        if (action == 0 || action == 3) aliveResetAt(lp, i, now, io);
        if (action == 1 || action == 2) {
            std::snprintf(line, sizeof line, "Device[%d] will be turn off by alive check failed.\n", i);
            io.console(line);
            lp.poe_config.port_alive_off[i] = 1;
            a.time[i] = now;
        }
        if (action == 2 || action == 3) {
            std::snprintf(line, sizeof line, "[SYSLOG] Port %d is not alive.\n", i);
            io.console(line);
            io.notAlive(i);
        }
        a.alive_result[i] = 2;
    }
    a.retry[i] = lp.poe_config.port_alive_retry[i];
    a.ping_pending[i] = 0;
    a.round_answered[i] = 0;
}

void checkPort(Lanpower& lp, int i, uint32_t now, AliveIo& io) {
    AliveState& a = lp.alive_state;
    PoeConfig& c = lp.poe_config;
    const uint32_t elapsed = aliveElapsed(now, a.time[i]);
    if (a.rebooting[i] == 1) {
        if (elapsed > a.reboot_time[i]) {
            char line[32];
            std::snprintf(line, sizeof line, "Device[%d] reboot ok.\n", i);
            io.console(line);
            a.rebooting[i] = 0;
        }
        return;
    }
    if (c.port_alive_off[i] == 1) {
        // Power control powers the port again in this same tick and resets its check.
        if (elapsed >= kAliveOffSeconds) {
            a.rebooting[i] = 1;
            a.time[i] = now;
            c.port_alive_off[i] = 0;
        }
        return;
    }
    if (c.alive_enable[i] != 1 || lp.pse_status.port_power_state[i] != 2) return;
    if (elapsed >= c.alive_interval[i]) {
        if (!io.startProbe(i, c.port_alive_ip[i])) {
            // Not the device's failure: nothing is counted, and the next pass tries again.
            if (a.probe_unstarted[i] == 0) {
                char line[48];
                std::snprintf(line, sizeof line, "Device[%d] alive probe could not be started.\n", i);
                io.console(line);
            }
            a.probe_unstarted[i] = 1;
            a.ping_pending[i] = 0;
            return;
        }
        a.probe_unstarted[i] = 0;
        a.time[i] = now;
        a.ping_pending[i] = 1;
        return;
    }
    if (a.ping_pending[i] == 1) readResult(lp, i, now, io);
}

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

uint32_t aliveElapsed(uint32_t now, uint32_t then) {
    return now >= then ? now - then : now + kSecondsPerDay - then;
}

void aliveResetAt(Lanpower& lp, int port, uint32_t now, AliveIo& io) {
    AliveState& a = lp.alive_state;
    const PoeConfig& c = lp.poe_config;
    a.reboot_time[port] = c.port_alive_reboot[port];
    a.time[port] = now;
    a.retry[port] = c.port_alive_retry[port];
    a.action[port] = c.port_alive_action[port];
    lp.poe_config.port_alive_off[port] = 0;
    a.fail_times[port] = 0;
    a.ping_pending[port] = 0;
    a.alive_result[port] = 0;
    a.round_answered[port] = 0;
    io.removeResult(port);
}

void aliveCheckAt(Lanpower& lp, uint32_t now, AliveIo& io) {
    // Ended probes are collected and killed whatever the check does next, so none stays a zombie
    // and none outlives its next pass.
    io.sweepProbes();
    if (lp.poe_config.poe_admin == 0) return;
    if (io.reloadPending()) return;
    AliveState& a = lp.alive_state;
    unsigned marked = 0;
    for (int i = 0; i < kPorts; ++i)
        if (a.config_change[i] == 1) marked |= 1u << i;
    if (marked != 0) {
        io.endLingeringProbes(marked);
        for (int i = 0; i < kPorts; ++i)
            if (marked & (1u << i)) a.config_change[i] = 0;
    }
    for (int i = 0; i < kPorts; ++i) checkPort(lp, i, now, io);
}

void removeStaleAliveTemporaries() {
    static const char* const kWritten[] = {"wait_for_kill"};
    files::removeStaleTemporaries(paths::board("/tmp").c_str(), kWritten);
}

AliveIo& boardAliveIo() {
    static BoardAliveIo io;
    return io;
}

void aliveCheck(Lanpower& lp) { aliveCheckAt(lp, static_cast<uint32_t>(tick_seconds), boardAliveIo()); }

void aliveReset(Lanpower& lp, int port) {
    aliveResetAt(lp, port, static_cast<uint32_t>(tick_seconds), boardAliveIo());
}

void aliveResetAll(Lanpower& lp) {
    for (int i = 0; i < kPorts; ++i) aliveReset(lp, i);
}

int pingLossOf(std::string_view first_line) {
    if (first_line.size() < kMinSummaryLength) return -1;
    if (first_line.size() > kAliveLineLength) first_line = first_line.substr(0, kAliveLineLength);
    char line[kAliveLineLength + 1];
    std::size_t n = first_line.copy(line, kAliveLineLength);
    if (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    line[n] = '\0';
    int transmitted = 0, received = 0, loss = -1;
    if (std::sscanf(line, "%d packets transmitted, %d packets received, %d%% packet loss", &transmitted, &received,
                    &loss) != 3)
        return -1;
    return loss;
}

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

std::string_view probeCommand(char* out, std::size_t size, Ipv4 address) {
    // The address is kept in network byte order: its first byte is the first number.
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    const int n = std::snprintf(out, size, "ping -c 1 -W 1 %u.%u.%u.%u | grep \"packets received\"", b[0], b[1],
                                b[2], b[3]);
    if (n < 0 || static_cast<std::size_t>(n) >= size) return {};
    return {out, static_cast<std::size_t>(n)};
}
