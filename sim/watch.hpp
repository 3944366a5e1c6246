// boardsim watch: a live view of a running simulated board, one frame per poll tick. A frame is
// built from a snapshot of the board (chip model, status files, LEDs, switch) and the events seen
// since the last one; reading the board and drawing the frame are kept apart.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/board_state.hpp"

namespace watch {

// What one look at the board gives.
struct Snapshot {
    sim::BoardState chip{};
    bool chip_ok = false;
    std::string status_json;  // /tmp/poe_status.json, "" when missing
    std::string deli, status, cls, portcur, portpwr, alive_result, enable;  // the status lists
    std::string temp, supply, budget, usage;
    std::string internet_status, internet_led, link_led, switch_pos, poe_ready;
};

// One event of the board, stamped with the board time of the frame that first saw it.
struct Event {
    std::string stamp;  // "HH:MM:SS" of board time, or "--:--:--" when no tick has been published
    std::string text;
};

// The events of the trace, syslog, fake reboot log and daemon console logs, read on from where
// the last call stopped. A file that shrank (cleared trace) is read again from its start.
class EventReader {
public:
    explicit EventReader(std::string root);
    // Appends the new events to out, stamped with stamp.
    void poll(const std::string& stamp, std::deque<Event>& out);
    void skipExisting();  // start after what is already there

private:
    struct Source {
        std::string path, name;
        long offset = 0;
        std::string partial;
    };
    void readSource(Source& s, const std::string& stamp, std::deque<Event>& out);
    void findLogs();

    std::string root_;
    std::vector<Source> sources_;
};

// Reads every file a frame shows.
Snapshot readSnapshot(const std::string& root);

// The lines of one frame.
std::vector<std::string> frameLines(const std::string& root, const Snapshot& s, const std::deque<Event>& events);

// The board time a snapshot shows: "Mon 2026-12-14 08:00:02" from the JSON snapshot's time_s, or ""
// when none was published yet.
std::string boardTime(const Snapshot& s);

// The event text of one trace line, or "" when the line is not a write to 0x12 or 0x14.
std::string traceEvent(const std::string& line);

// The text of port p's object in the JSON snapshot's "ports" list, "" when absent.
std::string jsonPort(const std::string& json, int port);
// The value of a field of a flat JSON object: a number (true and false read as 1 and 0) or a
// string. False when the field is absent or null.
bool jsonNumber(const std::string& object, const std::string& key, double* out);
bool jsonString(const std::string& object, const std::string& key, std::string* out);

// Runs the view: redraws on every new poll tick (terminal) or prints one frame per tick (any
// other output), until frames have been drawn (0: for ever) or the board's directory goes.
int run(const std::string& root, int frames, bool terminal);

}  // namespace watch
