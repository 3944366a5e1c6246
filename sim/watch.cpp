// boardsim watch: reads the board, draws frames, follows the event sources.
#include "sim/watch.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/chip_model.hpp"
#include "sim/state.hpp"

namespace watch {
namespace {

constexpr size_t kEventsShown = 12;
const char* const kModeNames[] = {"Shutdown", "Manual", "Semi-auto", "Auto"};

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
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

const char* onOff(const std::string& node) {
    const std::string v = trim(node);
    if (v.empty()) return "-";
    return v == "0" ? "off" : "on";
}

std::string number(const std::string& object, const char* key, const char* fmt) {
    double v = 0;
    if (!jsonNumber(object, key, &v)) return "-";
    return format(fmt, v);
}

// The alive check's state of one port as the snapshot shows it, then its last round's result.
std::string aliveText(const std::string& port, const std::string& alive_list, int p) {
    double v = 0;
    std::string state;
    if (jsonNumber(port, "alive_off", &v) && v != 0) state = "held off";
    else if (jsonNumber(port, "alive_rebooting", &v) && v != 0) state = "rebooting";
    else if (jsonNumber(port, "alive_enable", &v) && v == 1)
        state = jsonNumber(port, "power_state", &v) && v == 2 ? "probing" : "idle";
    std::string result = listItem(alive_list, p);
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
    const bool has_on = jsonNumber(port, "sched_on", &on), has_reboot = jsonNumber(port, "sched_reboot", &reboot);
    if (!has_on && !has_reboot) return "-";
    std::string text = on != 0 ? "window" : "closed";
    if (reboot != 0) text += "+reboot";
    return text;
}

}  // namespace

std::string jsonPort(const std::string& json, int port) {
    size_t at = json.find("\"ports\"");
    if (at == std::string::npos) return "";
    at = json.find('[', at);
    if (at == std::string::npos) return "";
    int index = 0;
    for (size_t i = at + 1; i < json.size(); ++i) {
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

std::string traceEvent(const std::string& line) {
    int pid = 0;
    unsigned reg = 0, value = 0;
    char op[16] = "";
    if (std::sscanf(line.c_str(), "%d %15s %x %x", &pid, op, &reg, &value) != 4) return "";
    if (std::strcmp(op, "write") != 0 || (reg != 0x12 && reg != 0x14)) return "";
    return format("reg %02x <- %02x (pid %d)", reg, value, pid);
}

Snapshot readSnapshot(const std::string& root) {
    Snapshot s;
    {
        sim::Session session(root.c_str());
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
    return s;
}

std::vector<std::string> frameLines(const std::string& root, const Snapshot& s, const std::deque<Event>& events) {
    std::vector<std::string> lines;
    const std::string time = boardTime(s);
    lines.push_back(format("board %s   board time %s   PoE %s", root.c_str(), time.empty() ? "-" : time.c_str(),
                           trim(s.poe_ready) == "1" ? "ready" : "not ready"));
    lines.push_back("port  mode       power  class status  mA       V      W    enable  schedule       alive");
    for (int p = 0; p < 4; ++p) {
        const std::string port = jsonPort(s.status_json, p);
        const char* mode = s.chip_ok ? kModeNames[chip::portMode(s.chip, p)] : "-";
        const char* power = !s.chip_ok ? "-" : chip::portPowered(s.chip, p) ? "on" : "off";
        lines.push_back(format("%-5d %-10s %-6s %-5s %-7s %-8s %-6s %-4s %-7s %-14s %s", p, mode, power,
                               listItem(s.cls, p).c_str(), listItem(s.status, p).c_str(),
                               listItem(s.portcur, p).c_str(), number(port, "voltage_v", "%.2f").c_str(),
                               listItem(s.portpwr, p).c_str(), enableText(port).c_str(),
                               scheduleText(port).c_str(), aliveText(port, s.alive_result, p).c_str()));
    }
    std::string temp = trim(s.temp);
    const size_t comma = temp.find(',');
    if (comma != std::string::npos) temp.resize(comma);
    lines.push_back(format("temperature %s C   supply %s V   budget %s W   usage level %s",
                           temp.empty() ? "-" : temp.c_str(), trim(s.supply).empty() ? "-" : trim(s.supply).c_str(),
                           trim(s.budget).empty() ? "-" : trim(s.budget).c_str(),
                           trim(s.usage).empty() ? "-" : trim(s.usage).c_str()));
    lines.push_back(format("internet %s (LED %s)   link LED %s   switch %s",
                           trim(s.internet_status) == "1" ? "up" : trim(s.internet_status) == "0" ? "down" : "-",
                           onOff(s.internet_led), onOff(s.link_led),
                           trim(s.switch_pos).empty() ? "-" : trim(s.switch_pos).c_str()));
    lines.push_back("events");
    const size_t first = events.size() > kEventsShown ? events.size() - kEventsShown : 0;
    for (size_t i = first; i < events.size(); ++i)
        lines.push_back(format("  %s %s", events[i].stamp.c_str(), events[i].text.c_str()));
    return lines;
}

EventReader::EventReader(std::string root) : root_(std::move(root)) {
    sources_.push_back({root_ + "/sim/trace", "", 0, ""});
    sources_.push_back({root_ + "/sim/syslog", "syslog", 0, ""});
    sources_.push_back({root_ + "/sim/reboot.log", "reboot", 0, ""});
    findLogs();
}

// Console logs of the daemons: ROOT/log/NAME.log, where the demo puts each program's output.
void EventReader::findLogs() {
    DIR* dir = opendir((root_ + "/log").c_str());
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
        const std::string path = root_ + "/log/" + name;
        const bool known = std::any_of(sources_.begin(), sources_.end(), [&](const Source& s) { return s.path == path; });
        if (!known) sources_.push_back({path, name.substr(0, name.size() - 4), 0, ""});
    }
    closedir(dir);
}

void EventReader::skipExisting() {
    for (Source& s : sources_) {
        struct stat st {};
        s.offset = stat(s.path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
}

void EventReader::readSource(Source& s, const std::string& stamp, std::deque<Event>& out) {
    struct stat st {};
    if (stat(s.path.c_str(), &st) != 0) return;
    if (st.st_size < s.offset) {  // emptied (trace clear): start again
        s.offset = 0;
        s.partial.clear();
    }
    if (st.st_size == s.offset) return;
    FILE* f = std::fopen(s.path.c_str(), "r");
    if (f == nullptr) return;
    std::fseek(f, s.offset, SEEK_SET);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        s.offset += static_cast<long>(n);
        s.partial.append(buffer, n);
    }
    std::fclose(f);
    size_t start = 0, end;
    while ((end = s.partial.find('\n', start)) != std::string::npos) {
        const std::string line = s.partial.substr(start, end - start);
        start = end + 1;
        std::string text;
        if (s.name.empty()) {
            text = traceEvent(line);
        } else if (s.name == "syslog") {
            const size_t blank = line.find(' ');
            text = "syslog: " + (blank == std::string::npos ? line : line.substr(blank + 1));
        } else if (s.name == "reboot") {
            text = "reboot requested (" + line + ")";
        } else if (!line.empty()) {
            text = s.name + ": " + line;
        }
        if (!text.empty()) out.push_back({stamp, text});
    }
    s.partial.erase(0, start);
}

void EventReader::poll(const std::string& stamp, std::deque<Event>& out) {
    findLogs();
    for (Source& s : sources_) readSource(s, stamp, out);
    while (out.size() > 200) out.pop_front();
}

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }

// What changes once per poll tick: the status list the daemon replaces every tick.
std::string tickMark(const std::string& root) {
    struct stat st {};
    const std::string path = root + "/tmp/poe_deli";
    if (stat(path.c_str(), &st) != 0) return "";
    return format("%lu.%ld.%ld", static_cast<unsigned long>(st.st_ino), static_cast<long>(st.st_mtim.tv_sec),
                  st.st_mtim.tv_nsec);
}

}  // namespace

int run(const std::string& root, int frames, bool terminal) {
    struct stat st {};
    if (stat((root + "/sim/state").c_str(), &st) != 0) {
        std::fprintf(stderr, "boardsim: no board at %s (run: boardsim ROOT create)\n", root.c_str());
        return 1;
    }
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    EventReader reader(root);
    std::deque<Event> events;
    std::string last_mark = "-";
    int drawn = 0;
    if (terminal) std::printf("\033[?25l");  // hide the cursor while drawing
    while (!g_stop && (frames == 0 || drawn < frames)) {
        const std::string mark = tickMark(root);
        if (mark != last_mark) {
            last_mark = mark;
            const Snapshot s = readSnapshot(root);
            const std::string time = boardTime(s);
            const std::string clock = time.size() >= 8 ? time.substr(time.size() - 8) : "--:--:--";
            reader.poll(clock, events);
            const std::vector<std::string> lines = frameLines(root, s, events);
            if (terminal) std::printf("\033[H\033[2J");
            for (const std::string& line : lines) std::printf("%s\n", line.c_str());
            if (!terminal) std::printf("\n");
            std::fflush(stdout);
            ++drawn;
        }
        if (stat((root + "/sim/state").c_str(), &st) != 0) break;  // the board is gone
        usleep(100 * 1000);
    }
    if (terminal) std::printf("\033[?25h");
    return 0;
}

}  // namespace watch
