// Power event detection over consecutive ticks, reloads, the start and the stop.
#include "lanpowerd/history/event_detection.hpp"

#include <csignal>
#include <cstring>

namespace {

void add(EventWatch& w, const EventTime& time, int port, EventWord word, EventCause cause, int32_t value = 0) {
    EventBatch& b = w.pending;
    if (b.count >= kPendingEvents) return;  // more than the detection can find between two writes
    b.events[b.count++] = PowerEvent{time, static_cast<int8_t>(port), word, cause, value};
}

// Why a port that comes on again is on: the end of what held it off.
EventCause onCause(EventCause off_cause) {
    switch (off_cause) {
    case EventCause::kDisabled: return EventCause::kEnabled;
    case EventCause::kNone: return EventCause::kStartup;
    default: return off_cause;
    }
}

// Only the port's own setting and the board's switch outlast a reload as reasons; a hold that
// the reload cleared (the alive check's) ends by the reload.
bool outlastsReload(EventCause cause) { return cause == EventCause::kAdmin || cause == EventCause::kDisabled; }

// Why a reload's programming powers a port: its setting or the board's switch on again, or
// else the reload itself.
EventCause reloadOnCause(EventCause off_cause) {
    switch (off_cause) {
    case EventCause::kDisabled: return EventCause::kEnabled;
    case EventCause::kAdmin: return EventCause::kAdmin;
    default: return EventCause::kReload;
    }
}

// Why a reload's programming unpowers a port: the setting that says so, or else the reload.
EventCause reloadOffCause(EventCause off_cause) {
    return outlastsReload(off_cause) ? off_cause : EventCause::kReload;
}

// A device on a port whose alive check only reports or resets: one line when its rounds start
// failing, one when a round ends well again. A power-cycling check has its off and on lines.
void detectAliveVerdict(EventWatch& w, const TickView& now, int i) {
    const uint8_t action = now.alive_action[i];
    const bool cycles = action == 1 || action == 2;
    if (now.alive_result[i] == 2 && !cycles && !w.not_alive[i]) {
        add(w, now.time, i, EventWord::kNotAlive, EventCause::kAliveCheck, action);
        w.not_alive[i] = 1;
    } else if (now.alive_result[i] == 1 && w.not_alive[i]) {
        add(w, now.time, i, EventWord::kAlive, EventCause::kAliveCheck);
        w.not_alive[i] = 0;
    }
}

void detectPowerSwitch(EventWatch& w, const TickView& now, int i) {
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
            if (w.failed_rounds[i] < UINT8_MAX) ++w.failed_rounds[i];
            value = w.failed_rounds[i];
        }
        add(w, now.time, i, EventWord::kOff, cause, value);
        w.port_on[i] = 0;
    }
    if (!on) w.off_cause[i] = now.off_cause[i];
}

void detectPortReadings(EventWatch& w, const TickView& now, int i) {
    const uint8_t code = now.port_status[i];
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

template <typename T, std::size_t N>
bool differs(const T (&a)[N], const T (&b)[N]) {
    return std::memcmp(a, b, sizeof a) != 0;
}

}  // namespace

EventTime eventTime(int64_t seconds, const std::tm& local) {
    return EventTime{seconds,
                     static_cast<uint16_t>(local.tm_year + 1900),
                     static_cast<uint8_t>(local.tm_mon + 1),
                     static_cast<uint8_t>(local.tm_mday),
                     static_cast<uint8_t>(local.tm_hour),
                     static_cast<uint8_t>(local.tm_min),
                     static_cast<uint8_t>(local.tm_sec)};
}

void detectTickEvents(EventWatch& w, const TickView& now) {
    if (!now.chip_answered && !w.chip_lost) {
        add(w, now.time, -1, EventWord::kChipLost, EventCause::kNoAnswer);
        w.chip_lost = 1;
    } else if (now.chip_answered && w.chip_lost) {
        add(w, now.time, -1, EventWord::kChipBack, EventCause::kAnswer);
        w.chip_lost = 0;
    }
    if (now.readings_whole && now.temperature_failed != (w.temperature_failed != 0)) {
        if (now.temperature_failed)
            add(w, now.time, -1, EventWord::kTemperature, EventCause::kFailureValue, 255);
        else
            add(w, now.time, -1, EventWord::kTemperature, EventCause::kReading, now.temperature);
        w.temperature_failed = now.temperature_failed ? 1 : 0;
    }
    for (int i = 0; i < kPorts; ++i) {
        detectPowerSwitch(w, now, i);
        detectAliveVerdict(w, now, i);
        if (now.readings_whole && now.ports_polled) detectPortReadings(w, now, i);
    }
}

void detectReloadEvents(EventWatch& w, const ReloadView& r) {
    add(w, r.time, -1, EventWord::kReload, EventCause::kRequest, static_cast<int32_t>(r.items));
    for (int i = 0; i < kPorts; ++i) {
        const bool on = r.wanted_on[i] != 0;
        if (on && !w.port_on[i]) {
            add(w, r.time, i, EventWord::kOn, reloadOnCause(w.off_cause[i]));
            w.port_on[i] = 1;
            w.off_cause[i] = EventCause::kNone;
        } else if (!on && w.port_on[i]) {
            const EventCause cause = reloadOffCause(r.off_cause[i]);
            add(w, r.time, i, EventWord::kOff, cause);
            w.port_on[i] = 0;
            w.off_cause[i] = r.off_cause[i] != EventCause::kNone ? r.off_cause[i] : cause;
        } else if (!on) {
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

void noteStop(EventWatch& w, const EventTime& time, int signal_number) {
    add(w, time, -1, EventWord::kStop, signal_number == SIGINT ? EventCause::kSigint : EventCause::kSigterm);
}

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
        const bool changed = differs(sa[k].sched_mode, sb[k].sched_mode) || differs(sa[k].sched_start, sb[k].sched_start) ||
                             differs(sa[k].sched_end, sb[k].sched_end) || differs(sa[k].sched_reboot, sb[k].sched_reboot);
        mark(changed, kItemSchedules);
    }
    return items;
}

bool isFaultStatus(uint8_t code) {
    return code == 1 || code == 6 || code == 7 || code == 8 || code == 9 || code == 11;
}
