// boardsim watch: reads the board, follows its event sources, draws frames.
#include "sim/watch.hpp"

#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/chip_model.hpp"
#include "sim/event_log.hpp"
#include "sim/state.hpp"

namespace watch {
namespace {

// Both name tables are indexed by the port mode 0 to 3, the same value that two bits of the
// Operating Mode register hold. Their order must follow that coding. The short names serve the
// narrow table and the trace events.
const char* const kModeNames[] = {"Shutdown", "Manual", "Semi-auto", "Auto"};
const char* const kShortModeNames[] = {"Shut", "Man", "Semi", "Auto"};

// A snapshot older than this (board seconds; lanpowerd writes one every two) means lanpowerd
// has stopped or stalls. Without the board's clock the age is real seconds since the file was
// written, and the limit is the real time of a few ticks at the slowest clock.
constexpr int64_t kStaleBoardSeconds = 10;
// The two limits give different verdicts for the same age: 8 seconds is still fresh when measured
// in board time but already stale when measured in real time.
constexpr int64_t kStaleRealSeconds = 6;

// A file that is missing or can't be opened gives the same empty string as an empty file. Callers
// show that as "-" or skip it, so no reader here needs its own error path.
std::string readFile(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

std::string trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Element p of a list file such as "3, 0, 4, 0" or "0,1,0,0"; "-" when there is none.
std::string listItem(const std::string& list, int p) {
    // For "3, 0, 4, 0" and p = 2, the first two commas raise index to 2 and clear item, "4" is
    // collected, and the third comma ends the loop. A list that is too short never brings index up
    // to p, so the last check turns it into "-".
    std::string item;
    int index = 0;
    for (char c : list) {
        if (c == ',') {
            if (index == p) break;
            ++index;
            item.clear();
        } else if (c != ' ' && c != '\n' && c != '\r') {
            item += c;
        }
    }
    return index == p && !item.empty() ? item : "-";
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Builds the text in a fixed buffer, so a result is cut after 1023 characters. The format
// attribute on the declaration lets the compiler check arguments against literal formats.
std::string format(const char* fmt, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// Any value except "0" counts as on. An empty node is neither and prints as "-".
const char* onOff(const std::string& node) {
    const std::string v = trim(node);
    if (v.empty()) return "-";
    return v == "0" ? "off" : "on";
}

std::string orDash(const std::string& text) {
    const std::string t = trim(text);
    return t.empty() ? "-" : t;
}

// The fmt must take exactly one double, such as "%.2f". The compiler can't check it here because
// it is not a literal.
std::string number(const std::string& object, const char* key, const char* fmt) {
    double v = 0;
    if (!jsonNumber(object, key, &v)) return "-";
    return format(fmt, v);
}

// The alive check's state of one port as the snapshot shows it, then its last round's result.
std::string aliveText(const std::string& port, const std::string& alive_list, int p) {
    // The order of the tests is the priority: held off hides rebooting, and rebooting hides the
    // plain enabled state. jsonNumber leaves v alone when a key is absent, so each test asks for
    // its return value before it looks at v.
    double v = 0;
    std::string state;
    if (jsonNumber(port, "alive_off", &v) && v != 0) state = "held off";
    else if (jsonNumber(port, "alive_rebooting", &v) && v != 0) state = "rebooting";
    else if (jsonNumber(port, "alive_enable", &v) && v == 1)
        state = jsonNumber(port, "power_state", &v) && v == 2 ? "probing" : "idle";
    std::string result = listItem(alive_list, p);
    // The snapshot's own result wins over the list file. With alive_enable 1, power_state 2 and
    // alive_result 1 the text becomes "probing, ok"; without any state only the last result is
    // shown.
    if (jsonNumber(port, "alive_result", &v)) result = format("%.0f", v);
    const char* last = result == "1" ? "ok" : result == "2" ? "FAILED" : "-";
    if (state.empty()) return last;
    return std::strcmp(last, "-") == 0 ? state : state + ", " + last;
}

std::string enableText(const std::string& port) {
    double v = 0;
    if (!jsonNumber(port, "enable", &v)) return "-";
    if (v == 0) return "off";
    if (v == 2) return "sched";
    return "on";
}

// Only a port powered by its schedule (enable 2) follows it.
std::string scheduleText(const std::string& port) {
    double enable = 0;
    if (!jsonNumber(port, "enable", &enable) || enable != 2) return "-";
    double on = 0, reboot = 0;
    // Both keys are looked up before either is judged, since one of them is enough to show a
    // schedule. A key that is absent keeps its 0.
    const bool has_on = jsonNumber(port, "sched_on", &on), has_reboot = jsonNumber(port, "sched_reboot", &reboot);
    if (!has_on && !has_reboot) return "-";
    std::string text = on != 0 ? "window" : "closed";
    if (reboot != 0) text += "+reboot";
    return text;
}


// Cuts a line to width - 1 characters (the last column stays free, so no terminal wraps it).
std::string fit(std::string line, int width) {
    // A width of 0 means no limit, as plain output uses it. For 80 columns the line keeps at most
    // 79.
    if (width > 0 && static_cast<int>(line.size()) > width - 1) line.resize(static_cast<size_t>(width - 1));
    return line;
}

// Breaks text at blanks into lines of at most width - 1 characters (0: one line).
std::vector<std::string> wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    if (width <= 1) return {text};
    const size_t room = static_cast<size_t>(width - 1);
    std::string rest = text;
    while (rest.size() > room) {
        size_t cut = rest.rfind(' ', room);
        if (cut == std::string::npos || cut == 0) cut = room;
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(cut);
        while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        rest = "  " + rest;  // continuation lines stand in
    }
    lines.push_back(rest);
    return lines;
}

int64_t mtimeNanos(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Returns a text only for a change to "1" or "0". The empty string tells poll that there is
// nothing to log, which also covers a file caught while empty.
std::string describeInternet(const std::string& before, const std::string& after) {
    if (before == after) return "";
    if (after == "1") return "internet up";
    if (after == "0") return "internet down";
    return "";
}

// An empty new value gives no event. An unknown old value is written as "-".
std::string describeSwitch(const std::string& before, const std::string& after) {
    if (before == after || after.empty()) return "";
    return "operation-mode switch " + (before.empty() ? "-" : before) + " -> " + after;
}

// "HH:MM:SS.mmm" of an event's time, or "?" when its source gave none and the view had no board
// time either when it saw it.
std::string eventClock(const Event& e) {
    if (!e.exact && e.ms <= 0) return "?";
    return clockText(e.ms);
}

}  // namespace

// Adds to the chip's code what only the snapshot knows: code 12 on a port whose enable is 2 and
// whose sched_on is 0 was switched off by its schedule. Otherwise the code is followed by its
// word, as in "3 delivering", and a code without a word stands alone.
std::string statusText(const std::string& list, int p, const std::string& port_json) {
    const std::string code = listItem(list, p);
    if (code == "-") return code;
    double enable = 0, sched_on = 1;
    if (code == "12" && jsonNumber(port_json, "enable", &enable) && enable == 2 &&
        jsonNumber(port_json, "sched_on", &sched_on) && sched_on == 0)
        return "off (schedule)";
    const char* word = statusWord(std::atoi(code.c_str()));
    return word[0] == '\0' ? code : code + " " + word;
}

const char* statusWord(int code) {
    // The chip's port status codes, in the words boardctl's report uses for them, made short.
    static const char* const kWords[] = {"",         "over budget", "no device",  "delivering", "off",
                                         "mgmt off", "short",       "overload",   "too hot",    "start fail",
                                         "searching", "invalid PD", "disabled"};
    // Index 0 is only a filler so that codes 1 to 12 index the table directly. The range check
    // must match the table's length. A code that atoi could not read arrives as 0 and gets the
    // empty word.
    if (code < 1 || code > 12) return "";
    return kWords[code];
}

// Takes milliseconds since the epoch and prints them in the local time zone of the process.
// Callers that want whole seconds take the first 8 characters, "HH:MM:SS".
std::string clockText(int64_t ms) {
    const time_t t = static_cast<time_t>(ms / 1000);
    struct tm local {};
    localtime_r(&t, &local);
    return format("%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms % 1000));
}

// Takes a trailing " @seconds.fraction" off the line and returns its time. The line and both
// outputs stay untouched unless the whole stamp is valid, so a line without one can still be
// parsed as it is.
bool splitStamp(std::string& line, int64_t* ms, int* micros) {
    // The last " @" is used, so the same characters earlier in the text do no harm. The stamp must
    // then run to the end of the line.
    const size_t at = line.rfind(" @");
    if (at == std::string::npos) return false;
    const char* p = line.c_str() + at + 2;
    int64_t seconds = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) seconds = seconds * 10 + (*p - '0');
    if (digits == 0 || *p != '.') return false;
    ++p;
    int fraction = 0;
    digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 6; ++p, ++digits) fraction = fraction * 10 + (*p - '0');
    // The digit loop stops after six digits, so a seventh is still unread here and makes the stamp
    // invalid.
    if (*p != '\0' || (digits != 3 && digits != 6)) return false;
    // Brings both forms to microseconds. " @12.345678" gives 12345 ms and 678 micros; " @12.345"
    // gives fraction 345000, thus 12345 ms and 0 micros.
    if (digits == 3) fraction *= 1000;
    *ms = seconds * 1000 + fraction / 1000;
    if (micros != nullptr) *micros = fraction % 1000;
    line.resize(at);
    return true;
}

// Turns one line, already without its stamp, into an event's pid, who and text. False means the
// line is not to be shown, and then out is not written. The time fields are left to readFrom,
// which knows whether there was a stamp.
bool parseEvent(SourceKind kind, const std::string& line, Event* out) {
    Event e;
    switch (kind) {
        case SourceKind::Trace: {
            int pid = 0;
            unsigned reg = 0, value = 0;
            char op[16] = "";
            // The register and value are read as hexadecimal, so a "12" in the trace compares
            // equal to 0x12 below.
            if (std::sscanf(line.c_str(), "%d %15s %x %x", &pid, op, &reg, &value) != 4) return false;
            // Only the Operating Mode register: what a port's power follows. Its commit (0x14,
            // always ff) follows every write and would only double the list.
            if (std::strcmp(op, "write") != 0 || reg != 0x12) return false;
            e.pid = pid;
            // Each port has two bits, port 0 the lowest. Value e4 is 11 10 01 00 in binary and
            // reads "Shut Man Semi Auto" for ports 0 to 3. The event gets no who here; frameLines
            // looks the pid up when it draws.
            e.text = format("reg 12 <- %02x: ports %s %s %s %s", value, kShortModeNames[value & 3],
                            kShortModeNames[(value >> 2) & 3], kShortModeNames[(value >> 4) & 3],
                            kShortModeNames[(value >> 6) & 3]);
            break;
        }
        case SourceKind::Syslog: {
            // Drops the first word of the line. The history check below needs the text without it,
            // and a line with no blank is kept whole.
            const size_t blank = line.find(' ');
            e.who = "syslog";
            e.text = blank == std::string::npos ? line : line.substr(blank + 1);
            // lanpowerd's copy of a history line: the view shows the history itself.
            eventlog::Entry copy;
            if (eventlog::parseLine(e.text, &copy)) return false;
            break;
        }
        case SourceKind::Console: {
            int pid = 0, used = 0;
            // The %n stores how many characters were consumed and does not count in sscanf's
            // result, hence the comparison with 1. For "12 lanpowerd: started" used is 3, the
            // colon is found at 12, who becomes "lanpowerd" and text "started".
            if (std::sscanf(line.c_str(), "%d %n", &pid, &used) != 1) return false;
            const size_t colon = line.find(": ", static_cast<size_t>(used));
            if (colon == std::string::npos) return false;
            e.pid = pid;
            e.who = line.substr(static_cast<size_t>(used), colon - static_cast<size_t>(used));
            e.text = line.substr(colon + 2);
            if (trim(e.text).empty()) return false;
            break;
        }
        case SourceKind::Reboot:
            e.who = "reboot";
            e.text = "reboot requested";
            // The size test keeps out lines that are shorter than "reboot " itself. Whatever
            // follows that word is added in brackets.
            if (line.size() > 6 && line.compare(0, 7, "reboot ") == 0) e.text += " (" + line.substr(7) + ")";
            break;
        case SourceKind::Tour:
            if (trim(line).empty()) return false;
            e.who = "tour";
            e.text = line;
            break;
    }
    *out = e;
    return true;
}

// Unlike parseEvent this sets the time itself, because a history entry carries its own in whole
// seconds. A negative port stands for the board as a whole.
bool parseHistoryLine(const std::string& line, Event* out) {
    eventlog::Entry entry;
    if (!eventlog::parseLine(line, &entry)) return false;
    Event e;
    e.ms = static_cast<int64_t>(entry.seconds) * 1000;
    e.who = "history";
    e.text = (entry.port < 0 ? std::string("board") : format("port %d", entry.port)) + " " + entry.event + ": " +
             entry.cause;
    for (const auto& [key, value] : entry.extra) e.text += " " + key + "=" + value;
    *out = e;
    return true;
}

void EventLog::add(Event e) {
    // The number follows arrival, not event time. run compares it to see whether anything new came
    // in, and plain output uses it to print each event once.
    e.seq = ++seq_;
    // After every event of the same time or earlier: the order within one time is arrival order.
    auto at = std::upper_bound(events_.begin(), events_.end(), e, [](const Event& a, const Event& b) {
        return a.ms < b.ms || (a.ms == b.ms && a.micros < b.micros);
    });
    // The deque stays sorted by ms and then micros, which upper_bound relies on at the next call.
    // When it is over capacity the front goes, meaning the earliest in time and not the first to
    // arrive, so a late event with a very old time can be dropped at once.
    events_.insert(at, std::move(e));
    while (events_.size() > capacity_) events_.pop_front();
}

// Returns an empty string for a pid whose name was never learned. Since the lookup happens at
// drawing time, a trace event read before the program's first console line still gets its name
// afterwards.
std::string EventLog::nameOf(int pid) const {
    const auto it = names_.find(pid);
    return it == names_.end() ? "" : it->second;
}

// Returns the text of the object at position port in the "ports" array, braces included, or an
// empty string when there is none. It counts braces without looking at quotes, so it relies on
// strings in the snapshot holding no braces.
std::string jsonPort(const std::string& json, int port) {
    size_t at = json.find("\"ports\"");
    if (at == std::string::npos) return "";
    at = json.find('[', at);
    if (at == std::string::npos) return "";
    int index = 0;
    for (size_t i = at + 1; i < json.size(); ++i) {
        // Only a bracket between objects is seen here, because i jumps to the end of every object
        // passed over. Arrays inside a port therefore don't end the search.
        if (json[i] == ']') return "";
        if (json[i] != '{') continue;
        int depth = 0;
        size_t j = i;
        for (; j < json.size(); ++j) {
            if (json[j] == '{') ++depth;
            if (json[j] == '}' && --depth == 0) break;
        }
        if (j == json.size()) return "";
        if (index++ == port) return json.substr(i, j - i + 1);
        i = j;
    }
    return "";
}

namespace {

// Position of the value of "key" in a flat object, or npos.
size_t valueAt(const std::string& object, const std::string& key) {
    // The quotes are part of the search, so looking for "enable" does not stop at "alive_enable".
    // The first match wins, which is why callers cut out one port with jsonPort before they ask
    // for its keys.
    const std::string quoted = "\"" + key + "\"";
    size_t at = object.find(quoted);
    if (at == std::string::npos) return at;
    at = object.find(':', at + quoted.size());
    if (at == std::string::npos) return at;
    ++at;
    while (at < object.size() && (object[at] == ' ' || object[at] == '\n')) ++at;
    return at < object.size() ? at : std::string::npos;
}

}  // namespace

// Reads numbers and also true and false, as 1 and 0. On failure, such as a missing key, null or a
// quoted string, out keeps its value, and callers rely on that for their defaults.
bool jsonNumber(const std::string& object, const std::string& key, double* out) {
    const size_t at = valueAt(object, key);
    if (at == std::string::npos) return false;
    if (object.compare(at, 4, "true") == 0) return (*out = 1), true;
    if (object.compare(at, 5, "false") == 0) return (*out = 0), true;
    const char* start = object.c_str() + at;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start) return false;
    *out = v;
    return true;
}

// The value ends at the next quote; a backslash has no special meaning.
bool jsonString(const std::string& object, const std::string& key, std::string* out) {
    const size_t at = valueAt(object, key);
    if (at == std::string::npos || object[at] != '"') return false;
    const size_t end = object.find('"', at + 1);
    if (end == std::string::npos) return false;
    *out = object.substr(at + 1, end - at - 1);
    return true;
}

std::string boardTime(const Snapshot& s) {
    double seconds = 0;
    if (!jsonNumber(s.status_json, "time_s", &seconds)) return "";
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    localtime_r(&t, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a %Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

Snapshot readSnapshot(const std::string& root) {
    Snapshot s;
    {
        sim::Session session(root.c_str());
        // The session lives only in this block, so it ends before the files are read. The chip
        // state is filled in only when the session is good, and frameLines tests chip_ok before
        // each use of it.
        s.chip_ok = session.ok();
        if (s.chip_ok) s.chip = session.state();
    }
    auto tmp = [&](const char* name) { return readFile(root + "/tmp/" + name); };
    auto proc = [&](const char* name) { return readFile(root + "/proc/" + name); };
    s.status_json = tmp("poe_status.json");
    s.deli = tmp("poe_deli");
    s.status = tmp("poe_status");
    s.cls = tmp("poe_class");
    s.portcur = tmp("poe_portcur");
    s.portpwr = tmp("poe_portpwr");
    s.alive_result = tmp("poe_alive_result");
    s.enable = tmp("poe_enable");
    s.temp = tmp("poe_temp");
    s.supply = tmp("poe_power_supply");
    s.budget = tmp("poe_power_budget");
    s.usage = proc("POE_POWER_USAGE");
    s.internet_status = tmp("internet_status");
    s.internet_led = proc("INTERNET_LED");
    s.link_led = proc("G5_GL_LED");
    s.switch_pos = proc("SWITCH_STATUS");
    s.poe_ready = proc("POE_READY");
    s.settings = sim::readBoardSettings(root);
    return s;
}

EventReader::EventReader(std::string root) : root_(std::move(root)) {
    const struct {
        const char* path;
        SourceKind kind;
    } sources[] = {
        {"/sim/trace", SourceKind::Trace},   {"/sim/syslog", SourceKind::Syslog},
        {"/sim/console", SourceKind::Console}, {"/sim/reboot.log", SourceKind::Reboot},
        {"/log/tour.log", SourceKind::Tour},
    };
    // Reading starts at offset 0, so the first poll brings in all that the logs already hold. The
    // order of the table is the order of reading, and so decides which of two events with equal
    // times is listed first.
    for (const auto& s : sources) sources_.push_back({root_ + s.path, s.kind, 0, ""});
    // Unlike the logs these files hold just a current value. poll compares it with the last one
    // and lets the given function word the change.
    files_.push_back({root_ + "/tmp/internet_status", "inetwatch", describeInternet, "", false});
    files_.push_back({root_ + "/proc/SWITCH_STATUS", "board", describeSwitch, "", false});
}

void EventReader::readSource(Source& s, int64_t seen_ms, EventLog& log) {
    struct stat st {};
    // A missing file leaves offset and inode as they are, so reading goes on from the same place
    // if the same file is seen again.
    if (stat(s.path.c_str(), &st) != 0) return;
    if (s.inode != 0 && st.st_ino != s.inode) {
        // A new file: the trace turned over. What was written to the old one since the last poll
        // is read from trace.1 first, when that is still the file read so far.
        struct stat older {};
        const std::string rotated = s.path + ".1";
        if (stat(rotated.c_str(), &older) == 0 && older.st_ino == s.inode) readFrom(rotated, s, seen_ms, log);
        s.offset = 0;
        s.partial.clear();
    } else if (st.st_size < s.offset) {  // emptied (trace clear): start again
        s.offset = 0;
        s.partial.clear();
    }
    // Stored before reading. If the open then fails, the offset has not moved and the next poll
    // tries again.
    s.inode = st.st_ino;
    if (st.st_size == s.offset) return;
    readFrom(s.path, s, seen_ms, log);
}

// Reads from s.offset to the end of the file and logs each complete line. The path is separate
// from s because the rotated file is read with the offset and partial text of the original.
void EventReader::readFrom(const std::string& path, Source& s, int64_t seen_ms, EventLog& log) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    std::fseek(f, s.offset, SEEK_SET);
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // The offset counts the bytes actually read, which may be more than stat reported if the
        // writer was still adding.
        s.offset += static_cast<long>(n);
        s.partial.append(buffer, n);
    }
    std::fclose(f);
    size_t start = 0, end;
    while ((end = s.partial.find('\n', start)) != std::string::npos) {
        std::string line = s.partial.substr(start, end - start);
        start = end + 1;
        int64_t ms = 0;
        int micros = 0;
        const bool stamped = splitStamp(line, &ms, &micros);
        Event e;
        // Lines that are not shown are skipped, but start has already moved past them, so they are
        // not looked at again.
        if (!parseEvent(s.kind, line, &e)) continue;
        // Without a stamp the event gets the time of this poll, and exact false makes frameLines
        // mark it with "~".
        e.ms = stamped ? ms : seen_ms;
        e.micros = stamped ? micros : 0;
        e.exact = stamped;
        // Console lines carry both pid and program name. Trace lines carry only the pid, so this
        // is where their names come from.
        if (s.kind == SourceKind::Console) log.learnName(e.pid, e.who);
        log.add(std::move(e));
    }
    // Keeps an unfinished last line for the next poll. After "abc\nde" the line "abc" is logged
    // and "de" waits for its newline.
    s.partial.erase(0, start);
}

void EventReader::readHistory(EventLog& log) {
    // The file is replaced whole: a missing one is the board before lanpowerd's first event.
    const std::string text = readFile(root_ + "/tmp/poe_events");
    if (text.empty()) return;
    bool restarted = false;
    for (const std::string& line : eventlog::linesAfter(text, history_seq_, &restarted)) {
        eventlog::Entry entry;
        Event e;
        if (!eventlog::parseLine(line, &entry) || !parseHistoryLine(line, &e)) continue;
        // Moves on only with lines that were parsed and logged. The next poll passes this number
        // to linesAfter, so entries already taken from the rewritten file are not added again.
        history_seq_ = entry.seq;
        log.add(std::move(e));
    }
}

// Reads everything that is new since the last call into log. A null clock means the board's clock
// could not be read; then seen_ms stands in as the time of changes in the watched files and of
// lines without a stamp.
void EventReader::poll(int64_t seen_ms, const sim::BoardClock* clock, EventLog& log) {
    for (Source& s : sources_) readSource(s, seen_ms, log);
    readHistory(log);
    for (WatchedFile& w : files_) {
        struct stat st {};
        // A missing file is no change: last and seen stay, and the value is compared again once
        // the file is back.
        if (stat(w.path.c_str(), &st) != 0) continue;
        const std::string now = trim(readFile(w.path));
        // The first look gives the state, not a change: a file rewritten every round carries the
        // time of its last rewrite, not of its last change.
        if (w.seen && now != w.last) {
            const std::string text = w.describe(w.last, now);
            if (!text.empty()) {
                Event e;
                e.who = w.who;
                e.text = text;
                e.exact = clock != nullptr;
                const int64_t board_ns =
                    clock != nullptr ? sim::boardNanos(*clock, mtimeNanos(st)) : seen_ms * 1000000;
                // Splits nanoseconds into milliseconds and the microseconds left over: 1234567890
                // gives ms 1234 and micros 567.
                e.ms = board_ns / 1000000;
                e.micros = static_cast<int>(board_ns / 1000 % 1000);
                log.add(std::move(e));
            }
        }
        w.last = now;
        w.seen = true;
    }
}

// Goes through the log in time order, so the last tour event that counts sets time and text. Those
// beginning with "not seen: " are passed over and don't raise the number. A number of 0 means no
// step, and frameLines then prints no step line.
Step currentStep(const EventLog& log) {
    Step step;
    for (const Event& e : log.events()) {
        if (e.who != "tour" || e.text.compare(0, 10, "not seen: ") == 0) continue;
        ++step.number;
        step.ms = e.ms;
        step.text = e.text;
    }
    return step;
}

// Picks one sentence by priority: a reboot request first, then programs that are not running, then
// an old or absent snapshot, and the normal state last. A later case may rely on the earlier ones
// having been ruled out.
std::string boardStateLine(const Frame& f) {
    int reboots = 0;
    int64_t first_reboot = 0;
    if (f.events != nullptr)
        for (const Event& e : f.events->events())
            if (e.who == "reboot") {
                // The events are sorted by time, so the first one met is the earliest request.
                if (reboots++ == 0) first_reboot = e.ms;
            }
    std::string stopped, running;
    for (const Program& p : f.programs) {
        std::string& list = p.running ? running : stopped;
        list += (list.empty() ? "" : ", ") + p.name;
    }
    // A negative age means that there is no snapshot, which is reported separately and is not
    // stale.
    const bool stale = f.snapshot_age_s >= 0 &&
                       f.snapshot_age_s > (f.age_in_real_time ? kStaleRealSeconds : kStaleBoardSeconds);
    const std::string age = f.snapshot_age_s < 0 ? ""
                            : format("%" PRId64 " s%s", f.snapshot_age_s, f.age_in_real_time ? " (real time)" : "");
    if (reboots > 0) {
        const std::string at = first_reboot > 0 ? clockText(first_reboot).substr(0, 8) : "?";
        // Needs at least one known program. With no pid files an empty running list proves
        // nothing, so the line below is used instead.
        if (!f.programs.empty() && running.empty())
            return "board rebooted at " + at + ": its programs have ended (a simulated board stays down)";
        return format("reboot requested at %s%s: the simulated board does not restart, so it is asked again",
                      at.c_str(), reboots > 1 ? format(" (%dx)", reboots).c_str() : "");
    }
    if (!stopped.empty())
        return stopped + " not running" + (age.empty() ? "" : " / last snapshot " + age + " ago");
    if (stale) return "no snapshot for " + age + ": lanpowerd stopped or stalls";
    if (f.snapshot_age_s < 0) return running.empty() ? "no snapshot yet" : running + " running, no snapshot yet";
    return (running.empty() ? std::string("snapshot ") : running + " running, snapshot ") + age + " old";
}

// Builds the whole frame as text without printing it. Width 0 and height 0 mean no limits, for
// plain output; otherwise the result has exactly height lines, with the events taking the rows
// that the fixed part leaves.
std::vector<std::string> frameLines(const Frame& f, int width, int height) {
    const Snapshot& s = f.snapshot;
    std::vector<std::string> lines;
    const std::string time = boardTime(s);
    lines.push_back(format("board %s  %s  PoE %s", f.root.c_str(), time.empty() ? "(no board time yet)" : time.c_str(),
                           trim(s.poe_ready) == "1" ? "ready" : "not ready"));
    if (f.events != nullptr) {
        const Step step = currentStep(*f.events);
        if (step.number > 0)
            for (const std::string& l : wrap(format("step %d at %s: %s", step.number,
                                                    step.ms > 0 ? clockText(step.ms).substr(0, 8).c_str() : "?",
                                                    step.text.c_str()),
                                             width))
                lines.push_back(l);
    }
    // Two layouts of the port table: with the voltage and long names from 106 columns, without
    // them below (80 columns hold it).
    const bool wide = width == 0 || width >= 106;
    if (wide)
        lines.push_back("port  mode       power  class  status         mA       V      W    enable  schedule       alive");
    else
        lines.push_back("p mode pwr cls status         mA      W   en    schedule      alive");
    for (int p = 0; p < 4; ++p) {
        const std::string port = jsonPort(s.status_json, p);
        // Mode -1 stands for an unreadable chip and must be tested before the name tables are
        // indexed.
        const int mode = s.chip_ok ? chip::portMode(s.chip, p) : -1;
        const char* power = !s.chip_ok ? "-" : chip::portPowered(s.chip, p) ? "on" : "off";
        if (wide)
            lines.push_back(format("%-5d %-10s %-6s %-6s %-14s %-8s %-6s %-4s %-7s %-14s %s", p,
                                   mode < 0 ? "-" : kModeNames[mode], power, listItem(s.cls, p).c_str(),
                                   statusText(s.status, p, port).c_str(), listItem(s.portcur, p).c_str(),
                                   number(port, "voltage_v", "%.2f").c_str(), listItem(s.portpwr, p).c_str(),
                                   enableText(port).c_str(), scheduleText(port).c_str(),
                                   aliveText(port, s.alive_result, p).c_str()));
        else
            lines.push_back(format("%d %-4s %-3s %-3s %-14s %-7s %-3s %-5s %-13s %s", p,
                                   mode < 0 ? "-" : kShortModeNames[mode], power, listItem(s.cls, p).c_str(),
                                   statusText(s.status, p, port).c_str(), listItem(s.portcur, p).c_str(),
                                   listItem(s.portpwr, p).c_str(), enableText(port).c_str(),
                                   scheduleText(port).c_str(), aliveText(port, s.alive_result, p).c_str()));
    }
    std::string temp = trim(s.temp);
    const size_t comma = temp.find(',');
    // Only the first value of the list is shown: "40, 41" becomes "40".
    if (comma != std::string::npos) temp.resize(comma);
    lines.push_back(format("temperature %s C  supply %s V  budget %s W  usage level %s", orDash(temp).c_str(),
                           orDash(s.supply).c_str(), orDash(s.budget).c_str(), orDash(s.usage).c_str()));
    lines.push_back(format("internet %s (LED %s)  link LED %s  switch %s",
                           trim(s.internet_status) == "1" ? "up" : trim(s.internet_status) == "0" ? "down" : "-",
                           onOff(s.internet_led), onOff(s.link_led), orDash(s.switch_pos).c_str()));
    std::string descriptions;
    for (int p = 0; p < 4; ++p)
        if (!s.settings.port_desc[static_cast<size_t>(p)].empty())
            descriptions += format("%s%d \"%s\"", descriptions.empty() ? "" : "  ", p,
                                   s.settings.port_desc[static_cast<size_t>(p)].c_str());
    if (!descriptions.empty())
        for (const std::string& l : wrap("ports: " + descriptions, width)) lines.push_back(l);
    // Held by an outside component (the web interface while it changes settings): lanpowerd reads
    // no port status meanwhile, so the table keeps the last it published.
    if (s.settings.config_lock)
        lines.push_back("configuration lock held (/tmp/poe_config_lock): port status polling waits");
    lines.push_back(boardStateLine(f));
    lines.push_back("events (board time; ~ where the source gave none)");
    std::vector<std::string> events;
    if (f.events != nullptr) {
        const std::deque<Event>& all = f.events->events();
        // Counts the rows used so far, so the events must come after all other lines. When nothing
        // is left, room is zero or negative and the loop takes no event.
        const int room = height == 0 ? static_cast<int>(all.size()) : height - static_cast<int>(lines.size());
        for (auto it = all.rbegin(); it != all.rend() && static_cast<int>(events.size()) < room; ++it) {
            // Skips rather than stops, since the list is sorted by time while seq follows arrival:
            // an event that came late may lie before others already printed.
            if (height == 0 && it->seq <= f.events_after) continue;
            std::string who = it->who;
            if (who.empty()) {
                who = f.events->nameOf(it->pid);
                if (who.empty()) who = format("pid %d", it->pid);
            }
            events.push_back(format("%c%-12s %s: %s", it->exact ? ' ' : '~', eventClock(*it).c_str(), who.c_str(),
                                    it->text.c_str()));
        }
        // They were collected newest first so that the newest ones fit; now the newest goes to the
        // bottom.
        std::reverse(events.begin(), events.end());
    }
    lines.insert(lines.end(), events.begin(), events.end());
    // Blank rows fill the frame because run draws over the previous one without clearing the
    // screen. Otherwise old rows would remain below a shorter frame.
    if (height > 0) {
        if (static_cast<int>(lines.size()) > height) lines.resize(static_cast<size_t>(height));
        while (static_cast<int>(lines.size()) < height) lines.push_back("");
    }
    for (std::string& line : lines) line = fit(line, width);
    return lines;
}

namespace {

// The handler only sets this flag, of a type that a signal handler may write. The loop in run sees
// it and ends normally, so the cursor is shown again.
volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }

// What changes once per poll tick: the status list the daemon replaces every tick.
std::string tickMark(const std::string& root) {
    struct stat st {};
    const std::string path = root + "/tmp/poe_deli";
    if (stat(path.c_str(), &st) != 0) return "";
    // Inode and modification time together change when the file is replaced as well as when it is
    // rewritten in place. The content is not compared, so a tick with equal values still counts.
    return format("%lu.%ld.%ld", static_cast<unsigned long>(st.st_ino), static_cast<long>(st.st_mtim.tv_sec),
                  st.st_mtim.tv_nsec);
}

// The board's programs as their pid files in ROOT/log name them; the pid is the first process
// of the program's namespaces on this machine, which lives as long as the program.
std::vector<Program> programsOf(const std::string& root) {
    std::vector<Program> programs;
    DIR* dir = opendir((root + "/log").c_str());
    if (dir == nullptr) return programs;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".pid") != 0) continue;
        // An empty or unreadable pid file gives 0, which is listed as not running. The check looks
        // in the machine's own /proc and not in the one under ROOT.
        const long pid = std::atol(trim(readFile(root + "/log/" + name)).c_str());
        struct stat st {};
        programs.push_back({name.substr(0, name.size() - 4),
                            pid > 0 && stat(format("/proc/%ld", pid).c_str(), &st) == 0});
    }
    closedir(dir);
    // readdir gives no fixed order, so without the sort the names could change places between
    // frames.
    std::sort(programs.begin(), programs.end(), [](const Program& a, const Program& b) {
        // lanpowerd first: the board's main program; the others by name.
        return (a.name == "lanpowerd") != (b.name == "lanpowerd") ? a.name == "lanpowerd" : a.name < b.name;
    });
    return programs;
}

// The simulated procfs nodes are plain files that their writer empties before it writes, so a
// look may find one empty for a moment, which the driver's node never is: such a node keeps the
// value of the last look.
void keepNodes(const Snapshot& before, Snapshot& now) {
    for (auto node : {&Snapshot::usage, &Snapshot::internet_led, &Snapshot::link_led, &Snapshot::switch_pos,
                      &Snapshot::poe_ready})
        if ((now.*node).empty()) now.*node = before.*node;
}

// Asked again for each drawn frame, so a resized window is followed. The 80 by 24 fallback serves
// when standard output is no terminal or reports a zero size.
void terminalSize(int* width, int* height) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *width = ws.ws_col;
        *height = ws.ws_row;
    } else {
        *width = 80;
        *height = 24;
    }
}

}  // namespace

// Each pass reads the clock, snapshot and event sources and draws only if something changed. Zero
// frames means run until a signal or until the board is gone; otherwise drawn frames are counted,
// not passes. Returns 1 only if there was no board at the start.
int run(const std::string& root, int frames, bool terminal) {
    struct stat st {};
    if (stat((root + "/sim/state").c_str(), &st) != 0) {
        std::fprintf(stderr, "boardsim: no board at %s (run: boardsim ROOT create)\n", root.c_str());
        return 1;
    }
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    EventReader reader(root);
    EventLog log;
    Snapshot previous;
    // tickMark returns either an empty string or numbers, never "-", so the first pass counts as
    // changed and draws.
    std::string last_mark = "-";
    uint64_t printed = 0;
    int drawn = 0;
    int64_t last_draw = 0;
    if (terminal) std::printf("\033[?25l\033[2J");  // hide the cursor while drawing
    while (!g_stop && (frames == 0 || drawn < frames)) {
        sim::BoardClock clock;
        const bool has_clock = sim::readBoardClock(root.c_str(), &clock);
        const int64_t real_now = sim::realNanos();
        // Taken before the snapshot. If a tick falls between the two, the stored mark is the older
        // one and the next pass draws again; the other order could miss that tick.
        const std::string mark = tickMark(root);
        Frame f;
        f.root = root;
        f.snapshot = readSnapshot(root);
        keepNodes(previous, f.snapshot);
        previous = f.snapshot;
        double time_s = 0;
        const bool has_time = jsonNumber(f.snapshot.status_json, "time_s", &time_s);
        f.now_ms = has_clock ? sim::boardNanos(clock, real_now) / 1000000 : 0;
        // Time for events without a stamp: the board's clock, else the snapshot's time, else 0,
        // which eventClock prints as "?".
        const int64_t seen_ms = has_clock ? f.now_ms : static_cast<int64_t>(has_time ? time_s * 1000 : 0);
        const uint64_t before = log.lastSeq();
        reader.poll(seen_ms, has_clock ? &clock : nullptr, log);
        // The age in board time needs both the clock and the snapshot's own time. If either is
        // absent, the file's modification time is compared with real time, and the flag selects
        // the shorter limit.
        if (has_time && has_clock) {
            f.snapshot_age_s = f.now_ms / 1000 - static_cast<int64_t>(time_s);
        } else if (stat((root + "/tmp/poe_status.json").c_str(), &st) == 0) {
            f.snapshot_age_s = (real_now - mtimeNanos(st)) / 1000000000;
            f.age_in_real_time = true;
        }
        f.programs = programsOf(root);
        f.events = &log;
        // A new tick or new events redraw; on a terminal the age and the programs' state are
        // drawn again at least once a second, so a stopped board never looks frozen.
        const bool changed = mark != last_mark || log.lastSeq() != before;
        if (changed || (terminal && real_now - last_draw >= 1000000000)) {
            last_mark = mark;
            last_draw = real_now;
            if (terminal) {
                int width = 80, height = 24;
                terminalSize(&width, &height);
                const std::vector<std::string> lines = frameLines(f, width, height);
                std::string out = "\033[H";
                // Each line clears its own rest, so a longer old line leaves nothing behind. The
                // last line gets no newline, because one in the bottom row would scroll the
                // screen.
                for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\033[K\n" : "\033[K");
                std::fputs(out.c_str(), stdout);
            } else {
                // Plain output appends frames one after another, so each lists only the events
                // that arrived since the one before. On a terminal every frame shows the latest
                // events again.
                f.events_after = printed;
                for (const std::string& line : frameLines(f, 0, 0)) std::printf("%s\n", line.c_str());
                std::printf("\n");
                printed = log.lastSeq();
            }
            std::fflush(stdout);
            ++drawn;
        }
        if (stat((root + "/sim/state").c_str(), &st) != 0) break;  // the board is gone
        usleep(100 * 1000);
    }
    // Reached from each way out of the loop, signals included, so the terminal does not keep a
    // hidden cursor.
    if (terminal) std::printf("\033[?25h\n");
    return 0;
}

}  // namespace watch
