// The power-event history of a simulated board, read and printed.
#include "sim/event_log.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace eventlog {
namespace {

// A handler may safely do little more than set such a flag; run() looks at it between passes.
volatile std::sig_atomic_t stop = 0;
void onStop(int) { stop = 1; }

// Empty text is refused, so callers can convert what passes without a check of their own; a sign
// or a decimal point fails too.
bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Reports a missing file apart from an empty one, as both give empty text.
std::string readFile(const std::string& path, bool* exists) {
    std::ifstream in(path);
    *exists = static_cast<bool>(in);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

void print(const std::string& line, bool json) {
    if (!json) {
        std::printf("%s\n", line.c_str());
        return;
    }
    Entry e;
    if (parseLine(line, &e)) std::printf("%s\n", toJson(e).c_str());
}

}  // namespace

// Takes three leading words, then key=value fields in whatever order they come. It fills a local
// entry and copies it out at the end, so *out keeps its old value when the line is refused.
bool parseLine(const std::string& line, Entry* out) {
    std::istringstream in(line);
    std::string seconds, date, time, token;
    if (!(in >> seconds >> date >> time) || !allDigits(seconds)) return false;
    Entry e;
    e.seconds = std::atoll(seconds.c_str());
    e.date_time = date + " " + time;
    bool has_port = false, has_seq = false;
    while (in >> token) {
        const size_t eq = token.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = token.substr(0, eq), value = token.substr(eq + 1);
        if (key == "port") {
            // Just one digit from 0 to 3, or "-" for the board, which becomes -1; "4" or "01"
            // makes the whole line invalid.
            if (value != "-" && !(value.size() == 1 && value[0] >= '0' && value[0] <= '3')) return false;
            e.port = value == "-" ? -1 : value[0] - '0';
            has_port = true;
        } else if (key == "event") {
            e.event = value;
        } else if (key == "cause") {
            e.cause = value;
        } else if (key == "seq") {
            if (!allDigits(value)) return false;
            e.seq = std::strtoul(value.c_str(), nullptr, 10);
            has_seq = true;
        } else {
            // Unknown keys are kept, not refused, so a line with a new field still parses and
            // toJson() shows it.
            e.extra.emplace_back(key, value);
        }
    }
    // The flags are needed because port -1 and seq 0 are also the defaults and could not show that
    // a field was absent.
    if (!has_port || !has_seq || e.event.empty() || e.cause.empty()) return false;
    *out = e;
    return true;
}

std::string toJson(const Entry& e) {
    std::string j = "{\"seq\":" + std::to_string(e.seq) + ",\"time_s\":" + std::to_string(e.seconds) +
                    ",\"time\":" + quoted(e.date_time) + ",\"port\":" + (e.port < 0 ? "null" : std::to_string(e.port)) +
                    ",\"event\":" + quoted(e.event) + ",\"cause\":" + quoted(e.cause);
    for (const auto& [key, value] : e.extra) {
        // Appended piece by piece: g++ 12 at -O3 takes "," + string for an overlapping copy.
        j += ',';
        j += quoted(key);
        j += ':';
        if (key == "items") {
            j += "[";
            // "none" becomes empty text, from which getline takes no name, giving [].
            // "port_enable,alive_enable" gives two names with a comma before the second only.
            std::istringstream names(value == "none" ? "" : value);
            std::string name;
            bool first = true;
            while (std::getline(names, name, ',')) {
                if (!first) j += ',';
                j += quoted(name);
                first = false;
            }
            j += "]";
        } else {
            // Decided by the text alone: rounds=1 is written as a bare 1, while a value such as
            // 1.5 is written as a string.
            j += allDigits(value) ? value : quoted(value);
        }
    }
    return j + "}";
}

// Parses everything first, because whether to filter depends on the last number. With after at 22,
// a text ending in seq 3 is a restart and returns whole; one ending in 24 returns only 23 and 24.
std::vector<std::string> linesAfter(const std::string& text, unsigned long after, bool* restarted) {
    std::vector<std::string> all;
    std::vector<unsigned long> seqs;
    size_t start = 0;
    // Stops at the last line feed. A tail still being written is left out, which matters because a
    // cut "seq=22" could parse as seq 2; the next read of the file picks it up whole.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        Entry e;
        if (!parseLine(line, &e)) continue;
        all.push_back(line);
        seqs.push_back(e.seq);
    }
    // The newest line below what was printed means the history began again (the board's RAM went).
    *restarted = !seqs.empty() && seqs.back() < after;
    std::vector<std::string> out;
    for (size_t i = 0; i < all.size(); ++i)
        if (*restarted || seqs[i] > after) out.push_back(all[i]);
    return out;
}

// Reads the whole file on each pass and prints what linesAfter() finds beyond the last number
// printed.
int run(const char* root, bool follow, bool json) {
    const std::string path = std::string(root) + "/tmp/poe_events";
    if (follow) {
        std::signal(SIGINT, onStop);
        std::signal(SIGTERM, onStop);
    }
    unsigned long last = 0;
    bool exists = false;
    // The first pass runs whatever follow and stop say, so a plain call prints once and ends.
    for (bool first = true; first || (follow && stop == 0); first = false) {
        const std::string text = readFile(path, &exists);
        // When following, a missing file is just an empty history, so the command can start before
        // the daemon has written anything.
        if (!exists && !follow) {
            std::fprintf(stderr, "boardsim: no event history at %s (has lanpowerd run on this board?)\n", path.c_str());
            return 1;
        }
        bool restarted = false;
        for (const std::string& line : linesAfter(text, last, &restarted)) {
            print(line, json);
            Entry e;
            parseLine(line, &e);
            // Taken from each printed line, not as a maximum, so after a restart it falls back to
            // the new history's numbers and the following pass filters by those.
            last = e.seq;
        }
        // Output to a pipe is normally held in a buffer; flushing on each pass lets a reader see
        // new lines while following.
        std::fflush(stdout);
        if (follow && stop == 0) usleep(100000);  // a tenth of a real second: a tick at x20
    }
    return 0;
}

}  // namespace eventlog
