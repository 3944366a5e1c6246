// boardsim watch: a live view of a running simulated board, one frame per poll tick. A frame is
// built from a snapshot of the board (chip model, status files, LEDs, switch), the board's event
// history and the state of its programs; reading the board and drawing the frame are kept apart.
//
// Every event carries the board time at which it happened, taken from its source: the stamp that
// ends a trace, syslog, console, reboot or tour line (" @<s>.<us>", written with the trace clock
// on, or by the demo), or a status file's modification time on the board's clock, to the
// microsecond. The sources are merged in time order; an event is never stamped again. A line
// without a stamp (a board run without the trace clock) gets the board time at which the view
// first saw it, marked as such.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sim/board_clock.hpp"
#include "sim/board_settings.hpp"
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
    sim::BoardSettings settings;  // the ports' descriptions (store), the configuration lock
};

// One event of the board.
struct Event {
    int64_t ms = 0;      // board time, milliseconds since the epoch
    int micros = 0;      // the microseconds past ms, when the stamp gives them: the order within one ms
    bool exact = true;   // false: the source gave no time, ms is when the view first saw it
    int pid = 0;         // the process of a trace line; its name is known once it wrote a console line
    std::string who;     // "lanpowerd", "syslog", "reboot", "tour", ...; "" for a trace line
    std::string text;
    uint64_t seq = 0;    // the order in which the view learnt of it (set by EventLog::add)
};

// The kinds of line an event source holds.
enum class SourceKind {
    Trace,    // ROOT/sim/trace: device accesses; writes to the Operating Mode register are events
    Syslog,   // ROOT/sim/syslog: "<priority> <message>"
    Console,  // ROOT/sim/console: "<pid> <program>: <line>"
    Reboot,   // ROOT/sim/reboot.log: one line per call of the fake reboot
    Tour,     // ROOT/log/tour.log: the demo's captions, one per step ("not seen: ..." when one failed)
};

// Splits a line's trailing " @<seconds>.<fraction>" off into *ms and *micros (the microseconds past
// it; 0 for a stamp in milliseconds); false (line unchanged) when it has none. The fraction has
// three digits (the demo's captions) or six (the programs' lines).
bool splitStamp(std::string& line, int64_t* ms, int* micros = nullptr);

// The event of one line of a source (its stamp already split off), or false when the line is none.
bool parseEvent(SourceKind kind, const std::string& line, Event* out);

// The event of one line of lanpowerd's power-event history ("port 1 on: schedule", "board reload:
// request items=a,b"), at the board second it carries; false when the line is none.
bool parseHistoryLine(const std::string& line, Event* out);

// The board's events in time order; an event that arrives late goes to its place by its time,
// after the events of the same time that came before it. The oldest go beyond the capacity.
class EventLog {
public:
    explicit EventLog(size_t capacity = 2000) : capacity_(capacity) {}
    void add(Event e);
    const std::deque<Event>& events() const { return events_; }
    // The name of a program by pid, as its console lines give it ("" when unknown).
    std::string nameOf(int pid) const;
    void learnName(int pid, const std::string& name) { names_[pid] = name; }
    uint64_t lastSeq() const { return seq_; }

private:
    size_t capacity_;
    uint64_t seq_ = 0;
    std::deque<Event> events_;
    std::map<int, std::string> names_;
};

// A status file whose changes are events ("internet down", "switch 1 -> 2"), stamped with the
// file's modification time on the board's clock.
struct WatchedFile {
    std::string path, who;
    std::string (*describe)(const std::string& before, const std::string& after);  // "" for no event
    std::string last;
    bool seen = false;
};

// Follows the event sources of a board: each file is read on from where the last poll stopped;
// a file that shrank (a cleared trace) is read again from its start, and a trace that was turned
// over into ROOT/sim/trace.1 is read to its end there before the new one is read. More sources are one more
// entry in the list the constructor makes. lanpowerd's power-event history (ROOT/tmp/poe_events)
// is replaced whole and drops its oldest lines, so it is read by its lines' seq= instead: each
// poll takes the lines above the last one taken, at the board second the line carries.
class EventReader {
public:
    explicit EventReader(std::string root);
    // Adds what happened since the last call; seen_ms is the board time now, for unstamped lines.
    // clock is the board's clock (nullptr: none), for status files.
    void poll(int64_t seen_ms, const sim::BoardClock* clock, EventLog& log);

private:
    struct Source {
        std::string path;
        SourceKind kind;
        long offset = 0;
        std::string partial;
        unsigned long inode = 0;  // of the file read so far; 0 before the first read
    };
    void readSource(Source& s, int64_t seen_ms, EventLog& log);
    // Appends the file's bytes from s.offset to s.partial and takes the whole lines as events.
    void readFrom(const std::string& path, Source& s, int64_t seen_ms, EventLog& log);
    void readHistory(EventLog& log);

    std::string root_;
    std::vector<Source> sources_;
    std::vector<WatchedFile> files_;
    unsigned long history_seq_ = 0;  // the newest line of ROOT/tmp/poe_events taken
};

// The state of a program of the board (from the pid files tools/demo and sim/run --pid-file leave
// in ROOT/log/NAME.pid).
struct Program {
    std::string name;
    bool running = false;
};

// Everything one frame shows.
struct Frame {
    std::string root;
    Snapshot snapshot;
    const EventLog* events = nullptr;
    int64_t now_ms = 0;          // board time now; 0 when the board has no clock page (ROOT/sim/clock)
    int64_t snapshot_age_s = -1; // how old the snapshot is (board seconds with a clock, else real); -1 none
    bool age_in_real_time = false;
    std::vector<Program> programs;
    uint64_t events_after = 0;   // with no height: only the events learnt after this one
};

// The frame's lines, none longer than width - 1 characters (0: no limit) and, when height is not 0,
// exactly height lines: the event list takes what the rest leaves.
std::vector<std::string> frameLines(const Frame& f, int width, int height);

// The line under the table that says whether the board runs: its programs, the snapshot's age,
// a reboot requested or done.
std::string boardStateLine(const Frame& f);

// The word beside a port status code: "delivering", "searching", "disabled", ...
const char* statusWord(int code);

// The text of the tour step now showing ("" before the first) and its number.
struct Step {
    int number = 0;
    int64_t ms = 0;
    std::string text;
};
Step currentStep(const EventLog& log);

// Reads every file a frame shows.
Snapshot readSnapshot(const std::string& root);

// The board time a snapshot shows: "Mon 2026-12-14 08:00:02" from the JSON snapshot's time_s, or ""
// when none was published yet.
std::string boardTime(const Snapshot& s);

// "HH:MM:SS.mmm" of a board time in ms.
std::string clockText(int64_t ms);

// A port's status code and its word ("3 delivering"); a port that its closed schedule window holds
// in Shutdown (code 12, enable 2, no window) reads "off (schedule)". "-" when the list has none.
std::string statusText(const std::string& list, int p, const std::string& port_json);

// The text of port p's object in the JSON snapshot's "ports" list, "" when absent.
std::string jsonPort(const std::string& json, int port);
// The value of a field of a flat JSON object: a number (true and false read as 1 and 0) or a
// string. False when the field is absent or null.
bool jsonNumber(const std::string& object, const std::string& key, double* out);
bool jsonString(const std::string& object, const std::string& key, std::string* out);

// Runs the view: redraws on every new poll tick and at least once a second (terminal), or prints
// one frame per tick (any other output), until frames have been drawn (0: for ever) or the board's
// directory goes.
int run(const std::string& root, int frames, bool terminal);

}  // namespace watch
