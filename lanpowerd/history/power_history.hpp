// The power-event history as the daemon keeps it: the detection's memory, the lines and their
// file, and the copy in syslog, with the steps the daemon runs at start, after a tick or a
// reload, and at its end.
#pragma once
#include <cstdint>

#include "lanpowerd/history/event_detection.hpp"
#include "lanpowerd/history/event_file.hpp"
#include "lanpowerd/history/event_syslog.hpp"
#include "platform/clock.hpp"

// Everything the history keeps, one instance for the life of the daemon; kept over reloads.
struct PowerHistory {
    EventWatch watch;
    EventHistory file;
    SyslogLimit syslog;
};

// Takes over what an earlier run left in /tmp/poe_events (after the start-up clean-up) and
// writes the start line at now.
void startHistory(PowerHistory& history, const timing::WallClock& now);

// Numbers and appends the pending events, copies each line to syslog, and replaces the file
// when there were any or an earlier write failed; otherwise leaves it alone. now ends a syslog
// window whose time is up.
void publishEvents(PowerHistory& history, int64_t now);

// The newest line the file holds: what the snapshot's event_seq names.
inline uint64_t writtenSeq(const PowerHistory& history) { return history.file.written_seq; }

// Writes the stop line for signal_number (SIGTERM or SIGINT) at now.
void stopHistory(PowerHistory& history, const timing::WallClock& now, int signal_number);
