// Power event detection over consecutive ticks, and the text of a history line.
#include "lanpowerd/core/events.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Port -1 stands for the board, and the meaning of value depends on word and cause. When the batch
// is full the new event is dropped and the earlier ones stay. The detectors update what they
// remember whether or not the event found room, so a dropped event is not raised again on the next
// tick.
void add(EventWatch& w, const EventTime& time, int port, EventWord word, EventCause cause, int32_t value = 0) {
    EventBatch& b = w.pending;
    if (b.count >= kPendingEvents) {
        // The count stops at 255, since wrapping to 0 would read as nothing dropped.
        if (b.dropped < UINT8_MAX) ++b.dropped;
        return;
    }
    b.events[b.count++] = PowerEvent{time, static_cast<int8_t>(port), word, cause, value};
}

// Why a port that comes on again is on: the end of what held it off.
EventCause onCause(EventCause off_cause) {
    // A port held off by a schedule comes on with the cause schedule, since the default names the
    // hold itself; only the two cases above it need another word for the way back.
    switch (off_cause) {
    case EventCause::kDisabled: return EventCause::kEnabled;
    case EventCause::kNone: return EventCause::kStartup;
    default: return off_cause;
    }
}

// Only the port's own setting and the board's switch outlast a reload as reasons; a hold that
// the reload cleared (the alive check's) ends by the reload.
bool outlastsReload(EventCause cause) { return cause == EventCause::kAdmin || cause == EventCause::kDisabled; }

// Compares this tick's decision with w.port_on, so a line is added on a change and a steady port
// adds nothing.
void detectPowerSwitch(EventWatch& w, const TickView& now, int i) {
    // Done before the switch is looked at, so a port that comes on in the same tick as a good
    // round reports 0 failed rounds.
    if (now.alive_result[i] == 1) w.failed_rounds[i] = 0;  // a round ended well
    const bool on = now.port_off[i] == 0;
    if (on && !w.port_on[i]) {
        const EventCause cause = now.first_pass ? EventCause::kStartup : onCause(w.off_cause[i]);
        add(w, now.time, i, EventWord::kOn, cause, cause == EventCause::kAliveCheck ? w.failed_rounds[i] : 0);
        w.port_on[i] = 1;
        w.off_cause[i] = EventCause::kNone;
    } else if (!on && w.port_on[i]) {
        const EventCause cause = now.off_cause[i];
        int32_t value = 0;
        if (cause == EventCause::kAliveCheck) {
            // Counts the times the alive check switched the port off since its last good round.
            // Off, on and off again without a good round between gives rounds 1, 1 and 2.
            if (w.failed_rounds[i] < UINT8_MAX) ++w.failed_rounds[i];
            value = w.failed_rounds[i];
        }
        add(w, now.time, i, EventWord::kOff, cause, value);
        w.port_on[i] = 0;
    }
    // Refreshed on every tick the port is off, not just at the switch. A port that a schedule
    // turned off and that is then disabled comes back as enabled, because the last reason held is
    // the one that ended.
    if (!on) w.off_cause[i] = now.off_cause[i];
}

// Needs readings that are whole, and must run after detectPowerSwitch: the test for a lost device
// relies on w.port_on already holding this tick's decision.
void detectPortReadings(EventWatch& w, const TickView& now, int i) {
    const uint8_t code = now.port_status[i];
    // A fault is reported when its code appears, not while it lasts. Codes 7, 7, 6 give two lines,
    // and 7, 3, 7 also give two, because the code is remembered even when it is no fault.
    if (code != w.status[i] && isFaultStatus(code))
        add(w, now.time, i, EventWord::kFault, EventCause::kStatusCode, code);
    w.status[i] = code;
    const bool delivering = now.power_state[i] == 2;
    if (delivering && !w.delivering[i]) {
        add(w, now.time, i, EventWord::kDetected, EventCause::kDevice, now.port_class[i]);
    } else if (!delivering && w.delivering[i] && w.port_on[i]) {
        // A port switched off stops delivering by that switch, which has its own line.
        add(w, now.time, i, EventWord::kLost, EventCause::kStatusCode, code);
    }
    w.delivering[i] = delivering ? 1 : 0;
}

// Taking the arrays by reference keeps their length, so sizeof covers the whole array and not a
// pointer. For a two-dimensional field T is the inner array and all rows are compared. The
// comparison is by bytes, so a difference after the end of a stored text counts too.
template <typename T, std::size_t N>
bool differs(const T (&a)[N], const T (&b)[N]) {
    return std::memcmp(a, b, sizeof a) != 0;
}

// Item names in bit order, as the records name the fields.
constexpr const char* kItemNames[] = {
    "poe_admin",       "poe_reg7e_flag",  "poe_limit_mode",   "port_enable",       "port_mode",
    "port_alloc",      "port_priority",   "port_desc",        "alive_enable",      "alive_interval",
    "port_alive_retry", "port_alive_action", "port_alive_reboot", "port_alive_ip",  "port_sched_index",
    "pwr_sched",
};

// With no default case, a compiler that checks enum switches can point out a word added without
// its text. The last return covers values outside the enum.
const char* wordText(EventWord word) {
    switch (word) {
    case EventWord::kOn: return "on";
    case EventWord::kOff: return "off";
    case EventWord::kDetected: return "detected";
    case EventWord::kLost: return "lost";
    case EventWord::kFault: return "fault";
    case EventWord::kChipLost: return "chip-lost";
    case EventWord::kChipBack: return "chip-back";
    case EventWord::kTemperature: return "temperature";
    case EventWord::kReload: return "reload";
    case EventWord::kStart: return "start";
    }
    return "unknown";
}

// The text for kStatusCode serves causeWord; formatEventLine puts the name of the status code in
// its place.
const char* causeText(EventCause cause) {
    switch (cause) {
    case EventCause::kNone: return "none";
    case EventCause::kAdmin: return "admin";
    case EventCause::kDisabled: return "disabled";
    case EventCause::kEnabled: return "enabled";
    case EventCause::kSchedule: return "schedule";
    case EventCause::kRebootMinute: return "reboot-minute";
    case EventCause::kAliveCheck: return "alive-check";
    case EventCause::kReload: return "reload";
    case EventCause::kStartup: return "startup";
    case EventCause::kDevice: return "device";
    case EventCause::kStatusCode: return "status";
    case EventCause::kNoAnswer: return "no-answer";
    case EventCause::kAnswer: return "answer";
    case EventCause::kFailureValue: return "failure-value";
    case EventCause::kReading: return "reading";
    case EventCause::kRequest: return "request";
    case EventCause::kBoot: return "boot";
    case EventCause::kRestart: return "restart";
    }
    return "unknown";
}

// Appends snprintf output to a fixed buffer and remembers whether any piece did not fit.
class Line {
public:
    Line(char* out, std::size_t size) : out_(out), size_(size) {
        if (size_ > 0) out_[0] = '\0';
    }
    __attribute__((format(printf, 2, 3))) Line& add(const char* format, ...) {
        // Once a piece has failed, later ones are skipped, even those short enough to fit, so no
        // line can have a gap in its middle.
        if (!ok_) return *this;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(out_ + len_, size_ - len_, format, args);
        va_end(args);
        // vsnprintf returns the length without the terminating zero, so with 10 bytes left a
        // result of 9 fits and 10 is already cut. A negative result is a formatting error and ends
        // the line the same way.
        if (n < 0 || static_cast<std::size_t>(n) >= size_ - len_) {
            ok_ = false;
        } else {
            len_ += static_cast<std::size_t>(n);
        }
        return *this;
    }
    std::string_view view() {
        if (ok_) return {out_, len_};
        // Wipes the pieces already written, so a caller that reads the buffer instead of the view
        // also finds the empty text.
        if (size_ > 0) out_[0] = '\0';
        return {};
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t len_ = 0;
    bool ok_ = true;
};

}  // namespace

// std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes 2024 and
// 1.
EventTime eventTime(int64_t seconds, const std::tm& local) {
    return EventTime{seconds,
                     static_cast<uint16_t>(local.tm_year + 1900),
                     static_cast<uint8_t>(local.tm_mon + 1),
                     static_cast<uint8_t>(local.tm_mday),
                     static_cast<uint8_t>(local.tm_hour),
                     static_cast<uint8_t>(local.tm_min),
                     static_cast<uint8_t>(local.tm_sec)};
}

// Board events are queued before port events. Power decisions are compared on every tick, even
// when the chip is silent, while temperature and port readings wait for a tick whose readings are
// whole.
void detectTickEvents(EventWatch& w, const TickView& now) {
    if (!now.chip_answered && !w.chip_lost) {
        add(w, now.time, -1, EventWord::kChipLost, EventCause::kNoAnswer);
        w.chip_lost = 1;
    } else if (now.chip_answered && w.chip_lost) {
        add(w, now.time, -1, EventWord::kChipBack, EventCause::kAnswer);
        w.chip_lost = 0;
    }
    // Reports the change between failed and good readings, not the temperature's course: going
    // from 40 to 41 adds nothing.
    if (now.readings_whole && now.temperature_failed != (w.temperature_failed != 0)) {
        if (now.temperature_failed)
            add(w, now.time, -1, EventWord::kTemperature, EventCause::kFailureValue, 255);
        else
            add(w, now.time, -1, EventWord::kTemperature, EventCause::kReading, now.temperature);
        w.temperature_failed = now.temperature_failed ? 1 : 0;
    }
    for (int i = 0; i < kPorts; ++i) {
        detectPowerSwitch(w, now, i);
        if (now.readings_whole && now.ports_polled) detectPortReadings(w, now, i);
    }
}

// The reload line comes first and is added even when no item changed. Storing the new power state
// in w.port_on keeps the next tick from reporting the same switches again.
void detectReloadEvents(EventWatch& w, const ReloadView& r) {
    add(w, r.time, -1, EventWord::kReload, EventCause::kRequest, static_cast<int32_t>(r.items));
    for (int i = 0; i < kPorts; ++i) {
        const bool on = r.wanted_on[i] != 0;
        if (on && !w.port_on[i]) {
            add(w, r.time, i, EventWord::kOn, EventCause::kReload);
            w.port_on[i] = 1;
            w.off_cause[i] = EventCause::kNone;
        } else if (!on && w.port_on[i]) {
            add(w, r.time, i, EventWord::kOff, EventCause::kReload);
            w.port_on[i] = 0;
            w.off_cause[i] = r.off_cause[i] != EventCause::kNone ? r.off_cause[i] : EventCause::kReload;
        } else if (!on) {
            // The port was off and stays off, so there is no line, but the reason for its next
            // switch on may change. Without a new reason, disabled stays disabled, while an
            // alive-check hold becomes reload.
            if (r.off_cause[i] != EventCause::kNone)
                w.off_cause[i] = r.off_cause[i];
            else if (!outlastsReload(w.off_cause[i]))
                w.off_cause[i] = EventCause::kReload;
        }
    }
}

void noteStart(EventWatch& w, const EventTime& time, bool continued) {
    add(w, time, -1, EventWord::kStart, continued ? EventCause::kRestart : EventCause::kBoot);
}

// Each differing item sets its bit, and 0 means that no compared value differs. A change in
// port_mode and in one schedule gives 0x10 and 0x8000, together 0x8010.
uint32_t changedItems(const PoeConfig& a, const PowerSchedule (&sa)[kSchedules], const PoeConfig& b,
                      const PowerSchedule (&sb)[kSchedules]) {
    uint32_t items = 0;
    auto mark = [&](bool changed, uint32_t bit) {
        if (changed) items |= bit;
    };
    mark(a.poe_admin != b.poe_admin, kItemPoeAdmin);
    mark(a.poe_reg7e_flag != b.poe_reg7e_flag, kItemPoeReg7eFlag);
    mark(a.poe_limit_mode != b.poe_limit_mode, kItemPoeLimitMode);
    mark(differs(a.port_enable, b.port_enable), kItemPortEnable);
    mark(differs(a.port_mode, b.port_mode), kItemPortMode);
    mark(differs(a.port_alloc, b.port_alloc), kItemPortAlloc);
    mark(differs(a.port_priority, b.port_priority), kItemPortPriority);
    mark(differs(a.port_desc, b.port_desc), kItemPortDesc);
    mark(differs(a.alive_enable, b.alive_enable), kItemAliveEnable);
    mark(differs(a.alive_interval, b.alive_interval), kItemAliveInterval);
    mark(differs(a.port_alive_retry, b.port_alive_retry), kItemPortAliveRetry);
    mark(differs(a.port_alive_action, b.port_alive_action), kItemPortAliveAction);
    mark(differs(a.port_alive_reboot, b.port_alive_reboot), kItemPortAliveReboot);
    mark(std::memcmp(a.port_alive_ip, b.port_alive_ip, sizeof a.port_alive_ip) != 0, kItemPortAliveIp);
    mark(differs(a.port_sched_index, b.port_sched_index), kItemPortSchedIndex);
    // The stored parts of the records; the reboot stamp is the daemon's own.
    for (int k = 0; k < kSchedules; ++k) {
        // All schedules share one bit, so the result tells that some schedule changed but not
        // which.
        const bool changed = differs(sa[k].sched_mode, sb[k].sched_mode) || differs(sa[k].sched_start, sb[k].sched_start) ||
                             differs(sa[k].sched_end, sb[k].sched_end) || differs(sa[k].sched_reboot, sb[k].sched_reboot);
        mark(changed, kItemSchedules);
    }
    return items;
}

const char* statusWord(uint8_t code) {
    static const char* const kWords[] = {
        "unknown",       "budget",   "no-device",            "delivering",       "not-powered",
        "management-off", "short",   "overload",             "temperature-overload", "startup-overload",
        "searching",     "invalid-device", "port-disabled",
    };
    // The table ends at code 12, so codes from 13 up give "unknown" instead of reading past it.
    return code < sizeof kWords / sizeof kWords[0] ? kWords[code] : "unknown";
}

bool isFaultStatus(uint8_t code) {
    return code == 1 || code == 6 || code == 7 || code == 8 || code == 9 || code == 11;
}

// The returned view points into out, so it is valid only as long as that buffer is kept and not
// reused.
std::string_view formatEventLine(char* out, std::size_t size, const PowerEvent& e, uint32_t seq) {
    Line line(out, size);
    const EventTime& t = e.time;
    line.add("%lld %04u-%02u-%02u %02u:%02u:%02u ", static_cast<long long>(t.seconds), unsigned{t.year},
             unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
    if (e.port >= 0)
        line.add("port=%d", e.port);
    else
        line.add("port=-");
    // For a status cause the value is the code itself: a fault with value 7 reads "event=fault
    // cause=overload status=7".
    const char* cause = e.cause == EventCause::kStatusCode ? statusWord(static_cast<uint8_t>(e.value)) : causeText(e.cause);
    line.add(" event=%s cause=%s", wordText(e.word), cause);
    switch (e.word) {
    case EventWord::kDetected: line.add(" class=%d", static_cast<int>(e.value)); break;
    case EventWord::kLost:
    case EventWord::kFault: line.add(" status=%d", static_cast<int>(e.value)); break;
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
        for (std::size_t bit = 0; bit < sizeof kItemNames / sizeof kItemNames[0]; ++bit) {
            // Bit n selects kItemNames[n], so the table must keep the order of ReloadItem. Items
            // 0x8010 print as "items=port_mode,pwr_sched".
            if ((items & (1U << bit)) == 0) continue;
            line.add(first ? "%s" : ",%s", kItemNames[bit]);
            first = false;
        }
        break;
    }
    default: break;
    }
    line.add(" seq=%lu\n", static_cast<unsigned long>(seq));
    return line.view();
}

const char* causeWord(EventCause cause) { return causeText(cause); }
