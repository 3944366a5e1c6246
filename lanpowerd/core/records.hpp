// The records of the PoE manager daemon: configuration, its snapshot, chip status, schedules,
// alive check state and usage history. Plain data of fixed size; copying one is a byte copy.
#pragma once
#include <csignal>
#include <cstdint>


constexpr int kPorts = 4;
constexpr int kSchedules = 4;
constexpr int kScheduleEntries = 16;
constexpr int kReportEntries = 336;
constexpr int kPortDescSize = 31;

// An IPv4 address as the system's address type holds it: 4 bytes in network byte order.
struct Ipv4 {
    uint32_t s_addr;
};

struct PoeConfig {
    uint32_t poe_admin;
    uint32_t poe_limit_mode;
    uint8_t port_sched_on[kPorts];
    uint8_t port_alive_off[kPorts];
    uint8_t port_enable[kPorts];
    uint8_t port_off[kPorts];
    uint8_t port_mode[kPorts];
    uint8_t port_alloc[kPorts];
    uint8_t port_priority[kPorts];
    char port_desc[kPorts][kPortDescSize];
    uint8_t alive_enable[kPorts];
    uint16_t alive_interval[kPorts];
    uint8_t port_alive_retry[kPorts];
    uint8_t port_alive_action[kPorts];
    uint8_t port_alive_reboot[kPorts];
    Ipv4 port_alive_ip[kPorts];
    uint8_t port_sched_index[kPorts];
    uint8_t port_sched_reboot[kPorts];
    uint32_t poe_reg7e_flag;
};

struct PseStatus {
    float supply_voltage;
    int32_t temperature;
    int32_t temperature2;
    uint8_t power_budget;
    uint16_t total_power;
    uint8_t port_opmode[kPorts];
    uint8_t port_power_state[kPorts];
    uint8_t port_status[kPorts];
    uint8_t port_class[kPorts];
    uint8_t port_standard[kPorts];
    float port_current[kPorts];
    float port_voltage[kPorts];
    uint8_t port_power[kPorts];
};

struct PowerSchedule {
    uint8_t sched_mode[kScheduleEntries];
    uint16_t sched_start[kScheduleEntries];
    uint16_t sched_end[kScheduleEntries];
    uint16_t sched_reboot[kScheduleEntries];
    uint32_t sched_reboot_stamp;
    // The record's reboot hold, timed on the daemon's tick count (tick_seconds), which a step of
    // the wall clock does not move: the count at which the last hold began; 1 while that hold
    // keeps the record's scheduled ports off; 1 while it began too recently for the record's
    // reboot minute to start another (a clock stepped back into the minute, or out and in again).
    uint32_t hold_began;
    uint8_t hold_running;
    uint8_t hold_recent;
};

struct AliveState {
    uint8_t config_change[kPorts];
    uint32_t time[kPorts];
    uint8_t retry[kPorts];
    uint8_t reboot_time[kPorts];
    uint8_t ping_pending[kPorts];
    uint8_t action[kPorts];
    uint8_t rebooting[kPorts];
    uint8_t alive_result[kPorts];
    // 1 once a probe of the current round was answered. A round fails when none was; failures
    // of earlier rounds do not count toward it.
    uint8_t round_answered[kPorts];
    // 1 from a probe that could not be started until the port's next probe starts: the console
    // says it once for the whole episode.
    uint8_t probe_unstarted[kPorts];
};

struct ReportStore {
    uint16_t report_ptr;
    uint16_t report_count;
    float report_capacity[kReportEntries];
    uint16_t report_consumption[kReportEntries];
};

// Everything the daemon keeps, one instance for the life of the process.
struct Lanpower {
    PoeConfig poe_config;
    PoeConfig poe_config_prev;
    PseStatus pse_status;
    PowerSchedule pwr_sched[kSchedules];
    AliveState alive_state;
    ReportStore report_store;
    uint32_t sched_last_minute;
    uint8_t opmode_written;
    // 1 while the chip lacks a whole initialisation because a run could not reach the device.
    uint8_t chip_init_due;
    // 0 until a power control pass has written its value (or found nothing to write): until then
    // the Operating Mode register holds what the start-up programmed, not opmode_written.
    uint8_t opmode_synced;
    // 1 when the Operating Mode register may not hold opmode_written: a write of it did not reach
    // the chip, or the chip missed an access since. The next pass writes it whatever changed.
    uint8_t opmode_resync;
    // The failed register accesses counted when the last power control pass ended.
    uint32_t failed_accesses_seen;
};

// Shared with the SIGALRM handler; nothing else is.
extern volatile std::sig_atomic_t tick_seconds;
extern volatile std::sig_atomic_t poll_due;
extern volatile std::sig_atomic_t reload_due;
// Shared with the SIGTERM and SIGINT handler: the signal that asked the daemon to end, else 0.
extern volatile std::sig_atomic_t stop_signal;
