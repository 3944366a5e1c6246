// A week ahead: each port's power decisions over the coming hours, taken by the daemon's own
// schedule check and power decision, and what makes a schedule unable to do what it seems to ask.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"
#include "lanpowerd/supervision/port_decision.hpp"

// The longest span a plan covers: one week.
constexpr uint32_t kPlanMaxHours = 168;

// One change of a port's power decision.
struct PlanChange {
    int64_t seconds;  // when, seconds since 1970
    int port;
    bool on;
    OffReason cause;  // as the history names it: what began (off) or ended (on) holding the port off
};

// Steps a copy of the settings through time as the daemon's poll ticks would take it, from a
// daemon started (or reloaded) at from, leaving the alive check out: at from, 30 seconds later,
// and at every local minute's second 0 and 30, the moments at which a decision can change (a
// minute's first poll tick evaluates the schedules and begins a reboot hold; the hold ends 30
// seconds of the daemon's tick count later).
class PlanWalk {
public:
    // The settings are those loaded from the store; their runtime fields are not looked at.
    PlanWalk(const Lanpower& settings, int64_t from, uint32_t seconds);

    // The decision at from, and why a port is off then (kNone when on).
    bool onAtStart(int port) const { return start_cause_[port] == OffReason::kNone; }
    OffReason causeAtStart(int port) const { return start_cause_[port]; }

    // The next change before the span's end, in time order (ports in order at one moment); false
    // once the span is over.
    bool next(PlanChange& change);

private:
    void decideAt(uint32_t offset);  // the decisions at from + offset seconds
    void step();

    Lanpower lp_;
    int64_t from_;
    uint32_t span_, at_;             // the span and the moment decided last, in seconds from from_
    uint8_t sec_;                    // the local second of that moment
    OffReason start_cause_[kPorts];
    OffReason cause_[kPorts];       // the decision at at_: why off, kNone when on
    OffReason held_by_[kPorts];     // what last held a port off: the cause of its next on
    uint8_t changed_;                // ports whose decision changed at at_, not yet given out
};

// What makes a schedule unable to do what it seems to ask.
enum class PlanFindingKind : uint8_t {
    kIndexNoRecord,     // a port's port_sched_index above 3
    kModeUnused,        // an entry whose mode is 3 or above 4 (0 is the empty entry)
    kKeyNotMinute,      // a key of an entry in use whose day is above 6, hour above 23 or minute above 59
    kWindowNeverHolds,  // a window whose start is not below its end (one that would cross the week's end)
    kRebootUnfollowed,  // a reboot minute on a record no port with port_enable 2 follows
};

// Which key of an entry a finding is about.
enum class PlanKeyField : uint8_t { kStart, kEnd, kReboot };

struct PlanFinding {
    PlanFindingKind kind;
    int8_t port;        // kIndexNoRecord: the port; else -1
    int8_t record;      // the schedule record, -1 for kIndexNoRecord
    int8_t entry;       // the entry, -1 for kIndexNoRecord
    PlanKeyField field; // kKeyNotMinute
    uint8_t value;      // the index (kIndexNoRecord) or the mode (kModeUnused)
    uint16_t key;       // the key concerned: start (window), the key (kKeyNotMinute), the reboot minute
    uint16_t end;       // kWindowNeverHolds: the window's end
};

// At most one per port and five per entry.
constexpr int kPlanMaxFindings = kPorts + kSchedules * kScheduleEntries * 5;

// The findings of the settings, ports first, then by record and entry; gives their number.
int planFindings(const Lanpower& settings, PlanFinding (&out)[kPlanMaxFindings]);

// Whether key is a minute of the week: day 0..6, hour 0..23, minute 0..59.
bool isWeekMinute(uint16_t key);
