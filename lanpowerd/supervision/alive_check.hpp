// The PD alive check: probes each powered device's address at its interval, judges rounds of
// probe results, and power-cycles or reports a device whose whole round went unanswered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanpowerd/core/records.hpp"

// Seconds a port is held off in a power cycle before it is powered again.
constexpr uint32_t kAliveOffSeconds = 31;
// Longest first line of an alive file that is looked at.
constexpr std::size_t kAliveLineLength = 799;
// What reading an alive file gives when a directory, FIFO, device or link stands at its name:
// no probe result at all, so nothing is counted.
constexpr int kNoResultFile = -2;

// What a pass of the check does outside the records. The daemon's own (boardAliveIo,
// alive_board.hpp) owns the probe processes and the alive files; tests pass their own.
class AliveIo {
public:
    // True while a configuration reload is pending (a request stands at /tmp/poe_reinit).
    virtual bool reloadPending() = 0;
    // Collects the probes that have ended and kills what is left of those ended at an earlier
    // pass, without waiting.
    virtual void sweepProbes() = 0;
    // Ends the running probes of the ports whose bit is set in port_mask and records their
    // group ids in /tmp/wait_for_kill.
    virtual void endLingeringProbes(unsigned port_mask) = 0;
    // Ends the port's previous probe if it still runs, then starts a probe of address for the
    // port, its result going to the port's alive file; false when it could not be started.
    virtual bool startProbe(int port, Ipv4 address) = 0;
    virtual bool resultExists(int port) = 0;
    // The loss in percent that the port's alive file reports, or -1 (pingLoss), or
    // kNoResultFile when something other than a regular file stands at its name.
    virtual int resultLoss(int port) = 0;
    virtual void removeResult(int port) = 0;
    // One console line, its line end included.
    virtual void console(const char* line) = 0;
    // The syslog notice that port (0..3) is not alive.
    virtual void notAlive(int port) = 0;

protected:
    // Never deleted through this type: a virtual destructor would pull in operator delete, and
    // the programs run without libstdc++.
    ~AliveIo() = default;
};

// One pass of the check at tick_seconds now (called once per poll tick).
void aliveCheckAt(Lanpower& lp, uint32_t now, AliveIo& io);
// Starts the port's check afresh at now: counters, round, hold flag and alive file.
void aliveResetAt(Lanpower& lp, int port, uint32_t now, AliveIo& io);

// Seconds from then to now on the tick counter, which runs 0 .. 86399 and starts again.
uint32_t aliveElapsed(uint32_t now, uint32_t then);

// The loss in percent of a probe's summary line as read (line end included, at most 799
// characters): -1 for a line under 50 characters or one that is not a ping summary.
int pingLossOf(std::string_view first_line);

// The probe command for an address: the summary line of one ping, filtered to the line that
// holds "packets received". The address is the only value in it, as a dotted quad.
std::string_view probeCommand(char* out, std::size_t size, Ipv4 address);
