// The board as JSON: a small strict JSON reader for lanpowerd's snapshot, the merged object, and
// the show and watch loops that print it.
#include "sim/state_json.hpp"

#include "sim/clock_page.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/chip_model.hpp"
#include "sim/state.hpp"

namespace sim {
namespace {

// Bounds the recursion between valueEnd and containerEnd, so that deeply nested input ends in a
// refusal and not in a stack overflow. The outermost container has depth 0, so 33 nested
// containers pass and a 34th is refused.
constexpr int kMaxDepth = 32;
// The failure result of the scanners below. It is the largest size_t, so it must be tested before
// it is used as an index.
constexpr size_t kNone = std::string_view::npos;

// Returns t.size() when nothing but white space is left, so a caller that has not validated the
// text must check the bound before reading t[i].
size_t skipSpace(std::string_view t, size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The end of the string starting at t[i] == '"', or kNone.
size_t stringEnd(std::string_view t, size_t i) {
    for (++i; i < t.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass. As a signed char they would be negative
        // and fall under the control character test.
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '"') return i + 1;
        if (c < 0x20) return kNone;
        if (c != '\\') continue;
        if (++i >= t.size()) return kNone;
        // An escape leaves i on its last character, and the loop's own ++i moves past it. The test
        // for '\0' is needed because strchr also finds the terminator of its list, which would let
        // a backslash before a zero byte through.
        if (t[i] == 'u') {
            for (int k = 0; k < 4; ++k)
                if (++i >= t.size() || !isHex(t[i])) return kNone;
        } else if (std::strchr("\"\\/bfnrt", t[i]) == nullptr || t[i] == '\0') {
            return kNone;
        }
    }
    return kNone;
}

// Returns i itself when there is no digit, which is how numberEnd notices an empty fraction or
// exponent.
size_t digitsEnd(std::string_view t, size_t i) {
    while (i < t.size() && isDigit(t[i])) ++i;
    return i;
}

// Finds where a number stops and leaves what follows to the caller. For "-2.5e3" the sign takes i
// to 1, the digits to 2, the fraction to 4 and the exponent to 6.
size_t numberEnd(std::string_view t, size_t i) {
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || !isDigit(t[i])) return kNone;
    // A leading zero stands alone. For "01" the end is 1, and jsonValid refuses the text because a
    // character is left over.
    i = t[i] == '0' ? i + 1 : digitsEnd(t, i);
    if (i < t.size() && t[i] == '.') {
        const size_t start = ++i;
        if ((i = digitsEnd(t, i)) == start) return kNone;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        // If the text stops right after the 'e', i equals t.size(), digitsEnd returns it unchanged
        // and the number is refused.
        if (++i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const size_t start = i;
        if ((i = digitsEnd(t, i)) == start) return kNone;
    }
    return i;
}

// Declared ahead because containers and values call each other.
size_t valueEnd(std::string_view t, size_t i, int depth);

// The end of the object or array starting at t[i] ('{' or '['), or kNone.
size_t containerEnd(std::string_view t, size_t i, int depth) {
    if (depth > kMaxDepth) return kNone;
    const bool object = t[i] == '{';
    const char close = object ? '}' : ']';
    i = skipSpace(t, i + 1);
    // The empty container is settled before the loop, because the loop demands a member first and
    // again after a comma. That is why "[1,]" fails: valueEnd finds no value at the ']'.
    if (i < t.size() && t[i] == close) return i + 1;
    while (true) {
        if (object) {
            if (i >= t.size() || t[i] != '"' || (i = stringEnd(t, i)) == kNone) return kNone;
            i = skipSpace(t, i);
            if (i >= t.size() || t[i] != ':') return kNone;
            ++i;
        }
        if ((i = valueEnd(t, i, depth + 1)) == kNone) return kNone;
        i = skipSpace(t, i);
        if (i >= t.size()) return kNone;
        if (t[i] == close) return i + 1;
        if (t[i] != ',') return kNone;
        i = skipSpace(t, i + 1);
    }
}

// The end of the value starting at t[i] (after white space), or kNone.
size_t valueEnd(std::string_view t, size_t i, int depth) {
    i = skipSpace(t, i);
    if (i >= t.size()) return kNone;
    switch (t[i]) {
        case '{':
        case '[': return containerEnd(t, i, depth);
        case '"': return stringEnd(t, i);
        // substr stops at the end of the text, so a cut "tru" compares unequal and nothing is read
        // past the end.
        case 't': return t.substr(i, 4) == "true" ? i + 4 : kNone;
        case 'f': return t.substr(i, 5) == "false" ? i + 5 : kNone;
        case 'n': return t.substr(i, 4) == "null" ? i + 4 : kNone;
        // Whatever starts no other value lands here, and numberEnd refuses it unless it begins
        // with a digit or a minus. NaN and single quotes fail this way.
        default: return numberEnd(t, i);
    }
}

// The members of a valid object as raw texts ("\"key\"", value), or the elements of a valid array
// (key empty).
std::vector<std::pair<std::string_view, std::string_view>> parts(std::string_view t) {
    // The text must have passed jsonValid and be an object or array, since no scanner result is
    // checked here. The views point into the caller's text and live no longer than it does. Order
    // and duplicate keys are kept.
    std::vector<std::pair<std::string_view, std::string_view>> out;
    const size_t open = skipSpace(t, 0);
    const bool object = t[open] == '{';
    size_t i = skipSpace(t, open + 1);
    // A closing bracket seen here belongs to this container, because valueEnd steps over nested
    // ones whole.
    while (i < t.size() && t[i] != '}' && t[i] != ']') {
        std::string_view key;
        if (object) {
            // The key keeps its quotes and escapes, so it can be copied out unchanged, and callers
            // compare it with "\"ports\"", quotes included.
            const size_t end = stringEnd(t, i);
            key = t.substr(i, end - i);
            i = skipSpace(t, end) + 1;  // the colon
        }
        i = skipSpace(t, i);
        const size_t end = valueEnd(t, i, 0);
        out.emplace_back(key, t.substr(i, end - i));
        i = skipSpace(t, end);
        if (t[i] == ',') i = skipSpace(t, i + 1);
    }
    return out;
}

void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    // Longer output is cut at 255 characters, so text of open length goes through appendString
    // instead.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
}

void appendReal(std::string& out, double v) {
    // JSON has no notation for NaN or infinity, and printing them would make the whole object
    // invalid.
    if (std::isfinite(v))
        appendf(out, "%.2f", v);
    else
        out += "null";
}

const char* boolText(uint8_t v) { return v ? "true" : "false"; }

// A file's text without its final line feed.
void appendNode(std::string& out, const std::optional<std::string>& text) {
    // A file that could not be read gives null, while an empty one gives "".
    if (!text) {
        out += "null";
        return;
    }
    std::string_view v = *text;
    // One line feed goes, so "2\n" becomes "2". Further ones stay and are escaped.
    if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
    appendString(out, v);
}

void appendDevice(std::string& out, const Device& d) {
    if (!d.attached) {
        out += "null";
        return;
    }
    appendf(out, "{\"class\":%u,\"current_ma\":", d.pd_class);
    appendReal(out, d.current_ma);
    out += ",\"voltage_v\":";
    appendReal(out, d.voltage_v);
    appendf(out, ",\"power_w\":%u,\"ip\":", d.power_w);
    char ip[INET_ADDRSTRLEN] = "";
    in_addr a{};
    a.s_addr = d.ip;
    // Address 0 stands for no address and gives null. The value is used as s_addr without swapping
    // bytes.
    if (d.ip == 0 || inet_ntop(AF_INET, &a, ip, sizeof ip) == nullptr)
        out += "null";
    else
        appendString(out, ip);
    // The stall value is tested first, as it would otherwise count as one of the nonzero values
    // that mean "answers".
    const char* ping = d.answers_ping == chip::kAnswersStall ? "stalls" : d.answers_ping ? "answers" : "silent";
    appendf(out, ",\"ping\":\"%s\",\"hung\":%s,\"boot_ms\":%u}", ping, boolText(d.hung), d.boot_ms);
}

void appendBoard(std::string& out, const std::string& root, const BoardFiles& f) {
    const BoardState& s = f.chip;
    out += "\"board\":{\"root\":";
    appendString(out, root);
    // The board clock's pace (0: unpaced) once a program has started it.
    sim::ClockPage clock;
    // Without a clock page to open, the speed kept in the board state is shown.
    const unsigned speed = clock.open(root.c_str()) ? clock.get(sim::page::kSpeed) : s.time_speed;
    appendf(out, ",\"clock_speed\":%u,\"temperature_c\":%d,\"supply_voltage_v\":", speed,
            chip::celsiusOf(s.regs[0x70]));
    // Register 0x72 is the high byte and 0x71 the low one, in steps of 5.835 mV. With 0x72 at 36
    // and 0x71 at 0 the count is 9216, which prints as 53.78.
    appendReal(out, (s.regs[0x72] * 256 + s.regs[0x71]) * 5.835 / 1000.0);
    appendf(out,
            ",\"faults\":{\"device_missing\":%s,\"short_read\":%s,\"pin_refused\":%s,\"temp_failure\":%s}"
            ",\"link\":{\"flag\":%u,\"code\":%u,\"fail\":%s},\"internet_up\":%s,\"config_lock\":%s,"
            "\"internet_status\":",
            boolText(s.faults.device_missing), boolText(s.faults.short_read), boolText(s.faults.pin_refused),
            boolText(s.faults.temp_failure), s.link.flag, s.link.code, boolText(s.link.fail), boolText(s.internet_up),
            boolText(f.settings.config_lock));
    appendNode(out, f.internet_status);
    out += ",\"proc\":{";
    for (int n = 0; n < kJsonNodeCount; ++n) {
        appendf(out, "%s\"%s\":", n == 0 ? "" : ",", kJsonNodes[n]);
        appendNode(out, f.nodes[n]);
    }
    out += "},\"registers\":[";
    for (int r = 0; r < 256; ++r) appendf(out, "%s%u", r == 0 ? "" : ",", s.regs[r]);
    out += "]}";
}

// The snapshot's object when it is one with a list of ports, else "".
std::string_view usableSnapshot(const std::optional<std::string>& snapshot) {
    // Validity comes first, because the indexing below and parts rely on it. The returned view
    // points into the caller's string.
    if (!snapshot || !jsonValid(*snapshot)) return {};
    const std::string_view t = *snapshot;
    if (t[skipSpace(t, 0)] != '{') return {};
    for (const auto& [key, value] : parts(t))
        if (key == "\"ports\"") {
            if (value[0] != '[') return {};
            // The elements must be objects because boardJson takes them apart by key.
            for (const auto& element : parts(value))
                if (element.second[0] != '{') return {};
        }
    return t;
}

volatile std::sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }

// Up to 64 KiB of a file; nullopt when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging if the path is a FIFO with no writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    // An interrupted read is tried again. Another error ends the loop and keeps what was read so
    // far.
    while (text.size() < 65536 && ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// What changes once per poll tick: the snapshot lanpowerd replaces at the end of every tick.
std::string tickMark(const std::string& root) {
    struct stat st {};
    // The empty mark for a missing snapshot still differs from the "-" watchJson starts with, so
    // the first object is printed without one.
    if (stat((root + "/tmp/poe_status.json").c_str(), &st) != 0) return "";
    char mark[96];
    std::snprintf(mark, sizeof mark, "%lu.%ld.%ld", static_cast<unsigned long>(st.st_ino),
                  static_cast<long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return mark;
}

int noBoard(const char* root) {
    std::fprintf(stderr, "boardsim: no board at %s (no sim/state there; make one with: boardsim ROOT create)\n", root);
    return 1;
}

}  // namespace

bool jsonValid(std::string_view text) {
    const size_t end = valueEnd(text, 0, 0);
    // For "{} {}" the value ends at 2 and the space at 3, short of the size 5, so a second value
    // is refused.
    return end != kNone && skipSpace(text, end) == text.size();
}

std::string boardJson(const std::string& root, const BoardFiles& files) {
    const std::string_view snapshot = usableSnapshot(files.snapshot);
    std::string out = "{\"snapshot\":";
    // A usable snapshot holds at least "{}", so an empty view can stand for failure.
    out += !snapshot.empty() ? "\"published\"" : files.snapshot ? "\"unreadable\"" : "\"missing\"";
    std::vector<std::pair<std::string_view, std::string_view>> ports;
    if (!snapshot.empty())
        for (const auto& [key, value] : parts(snapshot)) {
            // The ports are held back for the loop below. The other fields are copied as raw text,
            // so numbers keep their spelling.
            if (key == "\"ports\"") {
                ports = parts(value);
                continue;
            }
            out += ',';
            out += key;
            out += ':';
            out += value;
        }
    out += ",\"ports\":[";
    for (int p = 0; p < 4; ++p) {
        out += p == 0 ? "{" : ",{";
        bool first = true, has_desc = false;
        // Snapshot entries are matched by position, not by their "port" field. Entries past the
        // fourth are dropped, and missing ones leave the board's own data.
        if (static_cast<size_t>(p) < ports.size())
            for (const auto& [key, value] : parts(ports[static_cast<size_t>(p)].second)) {
                if (!first) out += ',';
                first = false;
                has_desc = has_desc || key == "\"port_desc\"";
                out += key;
                out += ':';
                out += value;
            }
        // Without a copied field the port number goes in, which also gives the commas that follow
        // something to stand after.
        if (first) appendf(out, "\"port\":%d", p);
        // The store's description, unless lanpowerd's snapshot carries the port's own.
        if (!has_desc) {
            out += ",\"port_desc\":";
            appendString(out, files.settings.port_desc[static_cast<size_t>(p)]);
        }
        const uint8_t mode = chip::portMode(files.chip, p);
        static const char* const kModes[] = {"Shutdown", "Manual", "Semi-auto", "Auto"};
        // The mask keeps the index inside the four names.
        appendf(out, ",\"chip\":{\"opmode\":%u,\"mode\":\"%s\",\"powered\":%s},\"device\":", mode, kModes[mode & 3],
                boolText(chip::portPowered(files.chip, p)));
        appendDevice(out, files.chip.ports[p]);
        out += '}';
    }
    out += "],";
    appendBoard(out, root, files);
    out += '}';
    return out;
}

bool readBoardFiles(const std::string& root, BoardFiles* files) {
    {
        // The block ends the session, and with it the lock, before the other files are read. Those
        // may therefore be slightly newer than the chip state.
        Session session(root.c_str());
        if (!session.ok()) return false;
        files->chip = session.state();
    }
    files->snapshot = readSmallFile(root + "/tmp/poe_status.json");
    files->internet_status = readSmallFile(root + "/tmp/internet_status");
    for (int n = 0; n < kJsonNodeCount; ++n) files->nodes[n] = readSmallFile(root + "/proc/" + kJsonNodes[n]);
    files->settings = readBoardSettings(root);
    return true;
}

int showJson(const char* root) {
    BoardFiles files;
    if (!readBoardFiles(root, &files)) return noBoard(root);
    std::printf("%s\n", boardJson(root, files).c_str());
    return 0;
}

int watchJson(const char* root, int frames) {
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    std::string last_mark = "-";
    int printed = 0;
    while (!g_stop && (frames == 0 || printed < frames)) {
        // The mark is taken before the files are read. A snapshot replaced in between then shows
        // as a new mark on the next pass and is not missed.
        const std::string mark = tickMark(root);
        if (mark != last_mark) {
            last_mark = mark;
            BoardFiles files;
            // A board that vanishes after some output is a normal end, but one absent from the
            // start is an error.
            if (!readBoardFiles(root, &files)) return printed == 0 ? noBoard(root) : 0;  // the board is gone
            std::printf("%s\n", boardJson(root, files).c_str());
            // Into a pipe stdout is block buffered, and a reader would otherwise wait for several
            // objects.
            std::fflush(stdout);
            ++printed;
        }
        usleep(100 * 1000);
    }
    return 0;
}

}  // namespace sim
