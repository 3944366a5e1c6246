// The week ahead: the daemon's decisions stepped through time on a copy of the settings, and the
// findings read from the settings.
#include "lanpowerd/supervision/plan.hpp"

#include <ctime>

#include "lanpowerd/supervision/port_decision.hpp"
#include "lanpowerd/supervision/schedule.hpp"
#include "platform/clock.hpp"

namespace {

constexpr uint8_t kModeWindow = 1;
constexpr uint8_t kModeWindowReboot = 2;
constexpr uint8_t kModeAlwaysReboot = 4;
constexpr uint8_t kPortScheduled = 2;

std::tm localAt(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) local = std::tm{};
    return local;
}

// The one place the plan asks the daemon's decision code: a poll tick's schedule check at local
// with the daemon's tick count at tick, then each port's decision with the cause the history
// would give it (kNone when on).
void decide(Lanpower& lp, const std::tm& local, uint32_t tick, OffReason (&cause)[kPorts]) {
    scheduleCheck(lp, timing::weekTime(local), tick);
    for (int i = 0; i < kPorts; ++i) cause[i] = decidePort(lp, i).reason;
}

bool windowMode(uint8_t mode) { return mode == kModeWindow || mode == kModeWindowReboot; }
bool rebootMode(uint8_t mode) { return mode == kModeWindowReboot || mode == kModeAlwaysReboot; }

}  // namespace

PlanWalk::PlanWalk(const Lanpower& settings, int64_t from, uint32_t seconds)
    : lp_{}, from_(from), span_(seconds), at_(0), sec_(0), changed_(0) {
    // Only the stored settings: the runtime fields start as a fresh daemon's, so the first
    // evaluation takes the schedules as a start or a reload would (not at Sunday 00:00).
    lp_.poe_config = settings.poe_config;
    for (int k = 0; k < kSchedules; ++k) lp_.pwr_sched[k] = settings.pwr_sched[k];
    PoeConfig& c = lp_.poe_config;
    for (int i = 0; i < kPorts; ++i) c.port_sched_on[i] = c.port_alive_off[i] = c.port_off[i] = c.port_sched_reboot[i] = 0;
    for (PowerSchedule& s : lp_.pwr_sched) {
        s.sched_reboot_stamp = s.hold_began = 0;
        s.hold_running = s.hold_recent = 0;
    }
    decideAt(0);
    for (int i = 0; i < kPorts; ++i) start_cause_[i] = held_by_[i] = cause_[i];
}

void PlanWalk::decideAt(uint32_t offset) {
    const std::tm local = localAt(from_ + offset);
    sec_ = static_cast<uint8_t>(local.tm_sec);
    // The tick count as a daemon started at from would have it: it runs round once a day.
    constexpr uint32_t kSecondsPerDay = 86400;
    decide(lp_, local, offset % kSecondsPerDay, cause_);
}

void PlanWalk::step() {
    constexpr uint32_t kHalfMinute = 30;
    uint32_t next = at_ + kHalfMinute - sec_ % kHalfMinute;
    // A hold stamped at the start (mid-minute) ends 30 seconds after it.
    if (at_ < kHalfMinute && kHalfMinute < next) next = kHalfMinute;
    at_ = next;
    if (at_ >= span_) return;
    OffReason before[kPorts];
    for (int i = 0; i < kPorts; ++i) before[i] = cause_[i];
    decideAt(at_);
    for (int i = 0; i < kPorts; ++i) {
        const bool on = cause_[i] == OffReason::kNone;
        if ((before[i] == OffReason::kNone) != on) changed_ = static_cast<uint8_t>(changed_ | (1U << i));
        // As the history names an on: by what held the port off last.
        if (!on) held_by_[i] = cause_[i];
    }
}

bool PlanWalk::next(PlanChange& change) {
    while (changed_ == 0) {
        if (at_ >= span_) return false;
        step();
        if (at_ >= span_) return false;
    }
    int i = 0;
    while ((changed_ & (1U << i)) == 0) ++i;
    changed_ = static_cast<uint8_t>(changed_ & ~(1U << i));
    const bool on = cause_[i] == OffReason::kNone;
    change = PlanChange{from_ + at_, i, on, on ? held_by_[i] : cause_[i]};
    return true;
}

bool isWeekMinute(uint16_t key) { return key / 10000 <= 6 && key / 100 % 100 <= 23 && key % 100 <= 59; }

int planFindings(const Lanpower& settings, PlanFinding (&out)[kPlanMaxFindings]) {
    const PoeConfig& c = settings.poe_config;
    int n = 0;
    bool followed[kSchedules] = {};
    for (int i = 0; i < kPorts; ++i) {
        const uint8_t k = c.port_sched_index[i];
        if (k >= kSchedules)
            out[n++] = {PlanFindingKind::kIndexNoRecord, static_cast<int8_t>(i), -1, -1, PlanKeyField::kStart, k, 0, 0};
        else if (c.port_enable[i] == kPortScheduled)
            followed[k] = true;
    }
    for (int k = 0; k < kSchedules; ++k) {
        const PowerSchedule& s = settings.pwr_sched[k];
        for (int e = 0; e < kScheduleEntries; ++e) {
            const uint8_t mode = s.sched_mode[e];
            if (mode == 0) continue;  // the empty entry
            const PlanFinding entry{PlanFindingKind::kModeUnused, -1, static_cast<int8_t>(k), static_cast<int8_t>(e),
                                    PlanKeyField::kStart, mode, 0, 0};
            auto add = [&](PlanFindingKind kind, PlanKeyField field, uint16_t key, uint16_t end) {
                out[n] = entry;
                out[n].kind = kind;
                out[n].field = field;
                out[n].key = key;
                out[n++].end = end;
            };
            const bool window = windowMode(mode), reboot = rebootMode(mode);
            if (!window && !reboot) add(PlanFindingKind::kModeUnused, PlanKeyField::kStart, 0, 0);
            const uint16_t keys[] = {s.sched_start[e], s.sched_end[e], s.sched_reboot[e]};
            const bool used[] = {window, window, reboot};
            for (int f = 0; f < 3; ++f)
                if (used[f] && !isWeekMinute(keys[f]))
                    add(PlanFindingKind::kKeyNotMinute, static_cast<PlanKeyField>(f), keys[f], 0);
            if (window && keys[0] >= keys[1]) add(PlanFindingKind::kWindowNeverHolds, PlanKeyField::kStart, keys[0], keys[1]);
            if (reboot && !followed[k]) add(PlanFindingKind::kRebootUnfollowed, PlanKeyField::kReboot, keys[2], 0);
        }
    }
    return n;
}
