// The limited copy of the history lines in syslog.
#include "lanpowerd/history/event_syslog.hpp"

#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "lanpowerd/history/event_line.hpp"

// Passes history lines to a sink while the window has room and counts the rest, so a burst costs
// at most kSyslogLinesPerWindow lines and one note. The state lives in the caller's SyslogLimit,
// and copyToSyslog rolls the window before it looks at the count. No timer runs here: a note waits
// for the next call.
void rollSyslogWindow(SyslogLimit& l, int64_t now, SyslogSink sink) {
    if (l.started && now >= l.window_start && now - l.window_start < kSyslogWindowSeconds) return;
    if (l.held > 0) {
        char text[128];
        const std::string_view said = heldBackText(text, sizeof text, l);
        if (!said.empty()) sink(said.data());
    }
    // Reset only after the note, which reads the old counts.
    l = SyslogLimit{true, now, 0, 0, 0, 0};
}

void copyToSyslog(SyslogLimit& l, int64_t now, std::string_view line, uint64_t seq, SyslogSink sink) {
    rollSyslogWindow(l, now, sink);
    if (l.sent >= kSyslogLinesPerWindow) {
        if (l.held == 0) l.held_first = seq;
        l.held_last = seq;
        ++l.held;
        return;
    }
    char text[kEventLineSize + 1];
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.size() >= sizeof text) return;
    std::memcpy(text, line.data(), line.size());
    text[line.size()] = '\0';
    sink(text);
    ++l.sent;
}

std::string_view heldBackText(char* out, std::size_t size, const SyslogLimit& l) {
    const int n = std::snprintf(out, size, "poe_events: %lu lines held back from syslog (seq=%llu..%llu), see /tmp/poe_events",
                                static_cast<unsigned long>(l.held), static_cast<unsigned long long>(l.held_first),
                                static_cast<unsigned long long>(l.held_last));
    // snprintf returns the length it needed, so n equal to size already means a lost character.
    if (n < 0 || static_cast<std::size_t>(n) >= size) return {};
    return {out, static_cast<std::size_t>(n)};
}

void daemonSyslog(const char* message) { syslog(LOG_DAEMON | LOG_INFO, "%s", message); }
