// The power-event history /tmp/poe_events: the newest lines in memory, each tick's events
// appended with their sequence numbers, the file replaced whole only when something happened,
// and what an earlier run of the daemon left taken over at start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanpowerd/core/events.hpp"

// Lines the history keeps; the oldest go first.
constexpr int kHistoryLines = 256;

// The file's text as it is written, oldest line first.
struct EventHistory {
    char text[kHistoryLines * kEventLineSize];
    std::size_t size;
    uint16_t lines;
    uint32_t last_seq;  // sequence number of the newest line, 0 before the first event
};

// Takes over the text an earlier run left: its complete, well-formed lines, the newest
// kHistoryLines of them, and the highest sequence number among them. text may lie in h.text.
// Gives whether any line was taken.
bool restoreEventHistory(EventHistory& h, std::string_view text);

// Appends one line (with its line feed), dropping the oldest line when the history is full.
void appendHistoryLine(EventHistory& h, std::string_view line);

// Numbers and appends every pending event of batch, then empties it. Gives how many were added.
int appendEvents(EventHistory& h, EventBatch& batch);

// Reads /tmp/poe_events as an earlier run left it into h (after the start-up clean-up). Gives
// whether it held history to continue.
bool loadEventHistory(EventHistory& h);

// When events are pending: appends them and replaces /tmp/poe_events once. Nothing otherwise.
void publishEvents(EventWatch& watch, EventHistory& h);
