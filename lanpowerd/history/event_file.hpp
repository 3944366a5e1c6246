// The power-event history /tmp/poe_events: the newest lines in memory, numbered on, the file
// replaced whole when something happened, and what an earlier run of the daemon left taken over
// at start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanpowerd/history/event_line.hpp"

// Lines the history keeps; the oldest go first.
constexpr int kHistoryLines = 256;
// How much of the end of an earlier run's file the take-over reads: its newest lines and its
// highest number are looked for there, however long the file is.
constexpr std::size_t kTakeoverBytes = 1 << 20;

// The file's text as it is written, oldest line first.
struct EventHistory {
    char text[kHistoryLines * kEventLineSize];
    std::size_t size;
    uint16_t lines;
    uint64_t last_seq;     // sequence number of the newest line, 0 before the first event
    uint64_t written_seq;  // the newest line the file held at its last successful write
    bool write_failing;    // the last write failed (said once per episode)
};

// Takes over an earlier run's lines, oldest first: of the lines of exactly the written form, it
// keeps the newest kHistoryLines and the highest sequence number among all of them; other lines
// are dropped. Works inside h.text (its lines as slots of kEventLineSize bytes).
class HistoryTakeover {
public:
    explicit HistoryTakeover(EventHistory& h);
    // One line, its line feed included.
    void offer(std::string_view line);
    // Puts the kept lines in order into h; gives whether any line was kept.
    bool finish();

private:
    EventHistory& h_;
    uint16_t length_[kHistoryLines] = {};
    uint32_t offered_ = 0;  // lines kept so far, the overwritten ones included
    uint64_t highest_ = 0;
};

// The take-over of a whole text (a cut last line is dropped as torn).
bool restoreEventHistory(EventHistory& h, std::string_view text);

// Appends one line (with its line feed), dropping the oldest line when the history is full.
void appendHistoryLine(EventHistory& h, std::string_view line);

// Numbers event with the next sequence number and appends its line, formatted into out (size
// bytes); gives the line, or the empty text (nothing appended) when it could not be formatted.
std::string_view appendEvent(EventHistory& h, const PowerEvent& event, char* out, std::size_t size);

// Reads the end of /tmp/poe_events as an earlier run left it (at most kTakeoverBytes, and only
// a regular file) and takes it over into h. Gives whether it held history to continue.
bool loadEventHistory(EventHistory& h);

// Replaces /tmp/poe_events with the lines in memory. On success written_seq is last_seq; on
// failure it stays, and the first failure of an episode is said on the error stream.
bool writeEventFile(EventHistory& h);
