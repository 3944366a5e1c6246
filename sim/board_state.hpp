// The simulated board's state, shared by every process on one board through the file
// ROOT/sim/state (a fixed-layout binary record, read and written under an exclusive flock).
// Host processes and MIPS programs under qemu share the file: its multi-byte fields are
// little-endian and its layout is the same for both (checked below); sim::Session converts.
#pragma once
#include <cstdint>

namespace sim {

constexpr uint32_t kStateMagic = 0x42534D31;  // "BSM1"
constexpr uint32_t kStateVersion = 1;

// A powered device (PD) attached to a port of the chip model.
struct Device {
    uint8_t attached;       // 0 = nothing on the port
    uint8_t pd_class;       // 0..4
    uint8_t answers_ping;   // 1 = answers ping once booted; 0 = silent; 2 = a ping of it never ends
    uint8_t hung;           // 1 = stopped answering until its power is cut (a hung device)
    uint32_t ip;            // IPv4, network byte order
    float current_ma;       // current draw while powered
    float voltage_v;        // port voltage while powered
    uint8_t power_w;        // power while powered
    uint8_t reserved1[3];
    uint32_t boot_ms;       // time from power-on until it answers ping
    uint64_t powered_at_ms; // CLOCK_REALTIME ms (as the programs' faked clock sees it) of the last power-on;
                            // 0 = unpowered; UINT64_MAX = powered by a process off the board's clock
                            // (boardsim, a test): the next board process stamps its own time
                            // (chip::kPoweredAtUnknown, chip::stampClock)
};

struct Faults {
    uint8_t device_missing;  // open of the device fails (ENOENT)
    uint8_t short_read;      // a register read returns 0 bytes
    uint8_t pin_refused;     // pin requests return -1 (EPERM)
    uint8_t temp_failure;    // register 0x70 reads 255
};

struct Link {
    uint8_t flag;  // first byte of the eth0 exchange area (0 = no link)
    uint8_t code;  // second byte (2 = link up at the LED's speed)
    uint8_t fail;  // the SIOCDEVPRIVATE+1 request fails (EOPNOTSUPP)
    uint8_t reserved;
};

struct BoardState {
    uint32_t magic;
    uint32_t version;
    uint8_t regs[256];        // the chip's registers as read and written
    Faults faults;
    Link link;
    uint8_t internet_up;      // the public probe target answers ping
    uint8_t reserved[7];
    Device ports[4];
    uint32_t time_speed;      // 1; the board clock's pace is its page's (sim/clock_page.hpp)
    uint32_t trace_seq;       // sequence number of the last trace line
};

// The same layout on x86-64 and on MIPS32 o32 (8-byte alignment of uint64_t on both).
static_assert(sizeof(Device) == 32 && sizeof(BoardState) == 416);
static_assert(__builtin_offsetof(Device, powered_at_ms) == 24);
static_assert(__builtin_offsetof(BoardState, ports) == 280);
static_assert(__builtin_offsetof(BoardState, trace_seq) == 412);

}  // namespace sim
