// The history's copy in syslog: every history line also goes to the system log (facility
// daemon, level info), so a board whose log goes to a log server keeps the whole story; a
// window limit keeps a flapping port from flooding it, and one line says what was held back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Lines sent per window; the rest of the window's lines are held back.
constexpr uint16_t kSyslogLinesPerWindow = 20;
constexpr int64_t kSyslogWindowSeconds = 60;

// The current window: when it began, what it sent, and the lines it held back.
struct SyslogLimit {
    bool started;
    int64_t window_start;
    uint16_t sent;
    uint32_t held;
    uint64_t held_first;  // sequence numbers of the first and last line held back
    uint64_t held_last;
};

// Where the copy goes: one message without its line feed (syslog on the board).
using SyslogSink = void (*)(const char* message);

// Ends the window once kSyslogWindowSeconds have passed since it began (or the clock went back
// behind it): when it held lines back, sends the one line that says so first.
void rollSyslogWindow(SyslogLimit& limit, int64_t now, SyslogSink sink);

// One history line (line feed included) numbered seq at now: sent within the window's limit,
// else held back.
void copyToSyslog(SyslogLimit& limit, int64_t now, std::string_view line, uint64_t seq, SyslogSink sink);

// The line that says what a window held back.
std::string_view heldBackText(char* out, std::size_t size, const SyslogLimit& limit);

// syslog at LOG_DAEMON | LOG_INFO.
void daemonSyslog(const char* message);
