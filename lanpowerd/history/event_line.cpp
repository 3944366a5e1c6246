// The text of a history line, and the check that a line read back is one of them.
#include "lanpowerd/history/event_line.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Item names in bit order, as the records name the fields.
constexpr const char* kItemNames[] = {
    "poe_admin",       "poe_reg7e_flag",  "poe_limit_mode",   "port_enable",       "port_mode",
    "port_alloc",      "port_priority",   "port_desc",        "alive_enable",      "alive_interval",
    "port_alive_retry", "port_alive_action", "port_alive_reboot", "port_alive_ip",  "port_sched_index",
    "pwr_sched",
};
// Bounds the bit loop of formatEventLine: with 16 names, bits 0 to 15 can be written, and a set
// bit from 16 up has no name and adds nothing to the text.
constexpr std::size_t kItems = sizeof kItemNames / sizeof kItemNames[0];

// Words in enum order, so a word read back gives its enum.
constexpr const char* kWords[] = {
    "on", "off", "detected", "lost", "fault", "not-alive", "alive", "chip-lost", "chip-back", "temperature",
    "reload", "start", "stop",
};
constexpr const char* kCauses[] = {
    "none",    "admin",   "disabled", "enabled",     "schedule",      "reboot-minute", "alive-check",
    "reload",  "startup", "device",   "status",      "no-answer",     "answer",        "failure-value",
    "reading", "request", "boot",     "restart",     "sigterm",       "sigint",
};
// Ties each table's length to the value of the enumerator named here, so one inserted before it
// without its word stops the build. Two words swapped in a table keep its length and pass, so the
// order has to be kept by hand.
static_assert(sizeof kWords / sizeof kWords[0] == static_cast<std::size_t>(EventWord::kStop) + 1);
static_assert(sizeof kCauses / sizeof kCauses[0] == static_cast<std::size_t>(EventCause::kSigint) + 1);

// Indexed by status code. parseEventLine looks a cause up in kCauses first, so a word put here
// must not also stand there, or the line would read back as that other cause.
constexpr const char* kStatusWords[] = {
    "unknown",       "budget",   "no-device",            "delivering",       "not-powered",
    "management-off", "short",   "overload",             "temperature-overload", "startup-overload",
    "searching",     "invalid-device", "port-disabled",
};

// The fallback "unknown" is not in kWords, so parseEventLine refuses a line written with it.
const char* wordText(EventWord word) {
    const auto i = static_cast<std::size_t>(word);
    return i < sizeof kWords / sizeof kWords[0] ? kWords[i] : "unknown";
}

// For kStatusCode the word comes from the low byte of value: 7 gives "overload", and 259 gives
// code 3, "delivering".
const char* causeText(const PowerEvent& e) {
    if (e.cause == EventCause::kStatusCode) return statusWord(static_cast<uint8_t>(e.value));
    const auto i = static_cast<std::size_t>(e.cause);
    return i < sizeof kCauses / sizeof kCauses[0] ? kCauses[i] : "unknown";
}

// Appends snprintf output to a fixed buffer and remembers whether any piece did not fit.
class Line {
public:
    // Ends the text at once, so the buffer holds an empty string even before the first piece; a
    // size of 0 has no byte to write.
    Line(char* out, std::size_t size) : out_(out), size_(size) {
        if (size_ > 0) out_[0] = '\0';
    }
    // The implicit this counts as the first argument, hence format 2 and values from 3. Once a
    // piece has failed, later ones are skipped, so a short piece cannot land after a gap.
    __attribute__((format(printf, 2, 3))) Line& add(const char* format, ...) {
        if (!ok_) return *this;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(out_ + len_, size_ - len_, format, args);
        va_end(args);
        // vsnprintf's count leaves out the terminating NUL, so a piece as long as the room is
        // already cut: 5 characters need 6 bytes. This keeps len_ below size_ after each success,
        // and the subtraction cannot wrap. With size 0 the first piece fails here.
        if (n < 0 || static_cast<std::size_t>(n) >= size_ - len_) {
            ok_ = false;
        } else {
            len_ += static_cast<std::size_t>(n);
        }
        return *this;
    }
    // All or nothing: after a failure the partial text is wiped and the view is empty. Otherwise
    // the view points into the caller's buffer and lives only as long as it does.
    std::string_view view() {
        if (ok_) return {out_, len_};
        if (size_ > 0) out_[0] = '\0';
        return {};
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t len_ = 0;
    bool ok_ = true;
};

// Index of text in words, or -1.
template <std::size_t N>
int indexOf(const char* const (&words)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == words[i]) return static_cast<int>(i);
    return -1;
}

// The first n characters of text (all of it when shorter) and text from pos on (empty past its
// end): substr's bounds exception would need the C++ runtime, which the programs run without.
std::string_view head(std::string_view text, std::size_t n) { return {text.data(), n < text.size() ? n : text.size()}; }
std::string_view from(std::string_view text, std::size_t pos) {
    return pos < text.size() ? std::string_view{text.data() + pos, text.size() - pos} : std::string_view{};
}

// Splits text at its first space: gives the part before it and leaves the rest in text.
std::string_view nextField(std::string_view& text) {
    const std::size_t at = text.find(' ');
    const std::string_view field = head(text, at);
    // Without the npos case, at + 1 would wrap to 0 and the same field would come round again. A
    // trailing space leaves an empty rest just as no space does; the final comparison in
    // parseEventLine tells them apart.
    text = at == std::string_view::npos ? std::string_view{} : from(text, at + 1);
    return field;
}

// A decimal number of 1 to 18 digits, with a '-' before it where negative is true; the format
// comparison afterwards rejects leading zeros.
bool number(std::string_view text, int64_t& value, bool negative_allowed = false) {
    bool negative = false;
    if (negative_allowed && !text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // 18 digits stay below 10^18, which int64_t holds, so the loop needs no overflow check.
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

// The same 18-digit bound as number, without a sign, for sequence numbers.
bool unsignedNumber(std::string_view text, uint64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    value = v;
    return true;
}

// "A-B-C" (or with ':') into three numbers.
bool triple(std::string_view text, char separator, int64_t (&parts)[3]) {
    for (int k = 0; k < 3; ++k) {
        // The third part takes all that is left, so a surplus separator lands in it and fails as a
        // digit: "1-2-3-4" ends with "3-4".
        const std::size_t at = k < 2 ? text.find(separator) : text.size();
        if (at == std::string_view::npos || !number(head(text, at), parts[k])) return false;
        text = k < 2 ? from(text, at + 1) : std::string_view{};
    }
    return true;
}

// The value of the key a line's word carries (its form is checked by formatting it again).
bool keyValue(std::string_view field, PowerEvent& e) {
    const std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view value = from(field, eq + 1);
    if (head(field, eq) == "items") {
        // Leaves value at the 0 that parseEventLine started it with, which formats as "none"
        // again.
        if (value == "none") return true;
        uint32_t items = 0;
        // "poe_admin,port_mode" sets bits 0 and 4 and gives 17. Names repeated or out of bit order
        // are accepted here, but format back differently and so fail later.
        for (std::string_view rest = value; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            const int bit = indexOf(kItemNames, head(rest, comma));
            if (bit < 0) return false;
            items |= 1U << bit;
            rest = comma == std::string_view::npos ? std::string_view{} : from(rest, comma + 1);
        }
        e.value = static_cast<int32_t>(items);
        return true;
    }
    int64_t v = 0;
    // The range is checked while the number is still 64 bits wide, before the cast to value's 32.
    // The key's name is not looked at: "class=4" and "status=4" both give 4, and the word decides
    // which one formats back.
    if (!number(value, v, true) || v < INT32_MIN || v > INT32_MAX) return false;
    e.value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

const char* statusWord(uint8_t code) {
    return code < sizeof kStatusWords / sizeof kStatusWords[0] ? kStatusWords[code] : "unknown";
}

// Also decides what parseEventLine accepts, since a line read must come out of here unchanged. A
// change to the text therefore makes lines already in a history file unreadable. Gives an empty
// view when the line and its NUL do not fit in size bytes.
std::string_view formatEventLine(char* out, std::size_t size, const PowerEvent& e, uint64_t seq) {
    Line line(out, size);
    const EventTime& t = e.time;
    line.add("%lld %04u-%02u-%02u %02u:%02u:%02u ", static_cast<long long>(t.seconds), unsigned{t.year},
             unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
    if (e.port >= 0)
        line.add("port=%d", e.port);
    else
        line.add("port=-");
    line.add(" event=%s cause=%s", wordText(e.word), causeText(e));
    // The word picks the key that value is written under. Where no key is written, as for "on" by
    // schedule, value is not in the line and reads back as 0.
    switch (e.word) {
    case EventWord::kDetected: line.add(" class=%d", static_cast<int>(e.value)); break;
    case EventWord::kLost:
    case EventWord::kFault: line.add(" status=%d", static_cast<int>(e.value)); break;
    case EventWord::kNotAlive: line.add(" action=%d", static_cast<int>(e.value)); break;
    case EventWord::kOn:
    case EventWord::kOff:
        if (e.cause == EventCause::kAliveCheck) line.add(" rounds=%d", static_cast<int>(e.value));
        break;
    case EventWord::kTemperature:
        if (e.cause == EventCause::kFailureValue)
            line.add(" value=%d", static_cast<int>(e.value));
        else
            line.add(" celsius=%d", static_cast<int>(e.value));
        break;
    case EventWord::kReload: {
        line.add(" items=");
        const uint32_t items = static_cast<uint32_t>(e.value);
        if (items == 0) line.add("none");
        bool first = true;
        for (std::size_t bit = 0; bit < kItems; ++bit) {
            // Bits go out in ascending order, which gives each set of items exactly one spelling.
            if ((items & (1U << bit)) == 0) continue;
            line.add(first ? "%s" : ",%s", kItemNames[bit]);
            first = false;
        }
        break;
    }
    default: break;
    }
    line.add(" seq=%llu\n", static_cast<unsigned long long>(seq));
    return line.view();
}

// Reads the fields in written order into a local event, then formats it again and compares. On
// false, e and seq are left as they were.
bool parseEventLine(std::string_view line, PowerEvent& e, uint64_t& seq) {
    if (line.size() < 2 || line.size() > kEventLineSize || line.back() != '\n') return false;
    std::string_view rest = head(line, line.size() - 1);
    PowerEvent read{};
    int64_t seconds = 0, date[3] = {}, time[3] = {};
    // The || runs left to right, so each nextField call takes the field after the previous one.
    if (!number(nextField(rest), seconds, true) || !triple(nextField(rest), '-', date) ||
        !triple(nextField(rest), ':', time))
        return false;
    // Keeps the casts below from losing digits. The parts carry no sign, so only the upper bound
    // matters.
    if (date[0] > UINT16_MAX || date[1] > UINT8_MAX || date[2] > UINT8_MAX || time[0] > UINT8_MAX ||
        time[1] > UINT8_MAX || time[2] > UINT8_MAX)
        return false;
    read.time = EventTime{seconds,
                          static_cast<uint16_t>(date[0]),
                          static_cast<uint8_t>(date[1]),
                          static_cast<uint8_t>(date[2]),
                          static_cast<uint8_t>(time[0]),
                          static_cast<uint8_t>(time[1]),
                          static_cast<uint8_t>(time[2])};
    const std::string_view port = nextField(rest);
    if (port == "port=-")
        read.port = -1;
    else if (port.size() == 6 && head(port, 5) == "port=" && port[5] >= '0' && port[5] <= '3')
        read.port = static_cast<int8_t>(port[5] - '0');
    else
        return false;
    const std::string_view word = nextField(rest);
    if (head(word, 6) != "event=") return false;
    const int w = indexOf(kWords, from(word, 6));
    if (w < 0) return false;
    read.word = static_cast<EventWord>(w);
    const std::string_view cause = nextField(rest);
    if (head(cause, 6) != "cause=") return false;
    // A status word names the cause kStatusCode; which word it is comes from the status key.
    const int c = indexOf(kCauses, from(cause, 6));
    // A cause of "overload" is not in kCauses and becomes kStatusCode; with status=7 it formats
    // back the same, while status=6 gives "short" and the line is refused.
    if (c >= 0)
        read.cause = static_cast<EventCause>(c);
    else if (indexOf(kStatusWords, from(cause, 6)) >= 0)
        read.cause = EventCause::kStatusCode;
    else
        return false;
    std::string_view field = nextField(rest);
    // Text left after this field means it is not the last one, so it must be the value key and the
    // next one the number.
    if (!rest.empty()) {
        if (!keyValue(field, read)) return false;
        field = nextField(rest);
    }
    uint64_t number_read = 0;
    // Number 0 is refused because last_seq uses it for "no event yet".
    if (!rest.empty() || head(field, 4) != "seq=" || !unsignedNumber(from(field, 4), number_read) ||
        number_read == 0 || number_read > kMaxEventSeq)
        return false;
    // Exactly the written form: the event formats back into the very same bytes.
    char again[kEventLineSize + 1];
    // Catches what the steps above let through: "seq=0099" reads as 99 and formats as "seq=99".
    // The extra byte in the buffer is for the NUL, so a line of full kEventLineSize still fits.
    if (formatEventLine(again, sizeof again, read, number_read) != line) return false;
    e = read;
    seq = number_read;
    return true;
}
