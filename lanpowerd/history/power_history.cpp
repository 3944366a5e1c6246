// The history's steps at start, after a tick or reload, and at the daemon's end.
#include "lanpowerd/history/power_history.hpp"

void startHistory(PowerHistory& h, const timing::WallClock& now) {
    const bool continued = loadEventHistory(h.file);
    noteStart(h.watch, eventTime(now.seconds, now.local), continued);
    publishEvents(h, now.seconds);
}

void publishEvents(PowerHistory& h, int64_t now) {
    rollSyslogWindow(h.syslog, now, daemonSyslog);
    EventBatch& batch = h.watch.pending;
    for (int i = 0; i < batch.count; ++i) {
        char line[kEventLineSize + 1];
        const std::string_view text = appendEvent(h.file, batch.events[i], line, sizeof line);
        if (!text.empty()) copyToSyslog(h.syslog, batch.events[i].time.seconds, text, h.file.last_seq, daemonSyslog);
    }
    batch.count = 0;
    // A write that failed is tried again at every call, so the file catches up once it can.
    if (h.file.written_seq != h.file.last_seq) writeEventFile(h.file);
}

void stopHistory(PowerHistory& h, const timing::WallClock& now, int signal_number) {
    noteStop(h.watch, eventTime(now.seconds, now.local), signal_number);
    publishEvents(h, now.seconds);
}
