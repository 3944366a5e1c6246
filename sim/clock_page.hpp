// The board clock's shared page, ROOT/sim/clock: the board time, the deadlines its processes
// wait for, and the requests of whoever controls it. Every process of the board maps it shared;
// only the clock's owner (sim/clock_owner) moves the time. Every word is 32 bits, big-endian
// (a MIPS program under qemu and a host program share it), so 64-bit values are two words and
// the time is read under a sequence count (MIPS32 has no 64-bit atomics).
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

// Board time, ns since the board began (CLOCK_MONOTONIC and CLOCK_BOOTTIME of its programs).
using BoardNs = uint64_t;
constexpr BoardNs kNoDeadline = 0;       // a deadline word pair holding 0 is unarmed
constexpr BoardNs kNoHold = ~BoardNs{0};  // the clock may run on

// Word indices of the page.
namespace page {
constexpr int kMagic = 0, kSeq = 1, kGeneration = 2, kPoke = 3, kElapsedHi = 4, kElapsedLo = 5,
              kWallHi = 6, kWallLo = 7,  // CLOCK_REALTIME - elapsed, signed
    kSpeed = 8,                            // 0: unpaced
    kCtlSeq = 9, kHoldHi = 10, kHoldLo = 11, kStepHi = 12, kStepLo = 13, kStepCount = 14, kStepDone = 15,
              kHeld = 16,     // 1 while the clock stands at the hold and every process waits
    kOwner = 17,              // the owner's pid, 0 when none runs
    kLines = 18,              // stamped lines since the clock last moved (sim::lineStampNanos)
    kJoins = 19,              // counts the programs that joined (the owner reads its members again)
    kSlots = 32;              // kSlotCount slots of kSlotWords words
constexpr int kSlotCount = 120, kSlotWords = 8;
// Slot words: which process (its pid namespace's inode and its pid there), its sleep's deadline,
// its interval timer's deadline and interval.
constexpr int kSlotNs = 0, kSlotPid = 1, kSleepHi = 2, kSleepLo = 3, kTimerHi = 4, kTimerLo = 5,
              kIntervalHi = 6, kIntervalLo = 7;
constexpr uint32_t kMagicValue = 0x424b4331;  // "BKC1"
constexpr size_t kBytes = 4096;
static_assert((kSlots + kSlotCount * kSlotWords) * 4 <= static_cast<int>(kBytes));
}  // namespace page

// One process's deadlines as the owner sees them.
struct SlotView {
    uint32_t ns = 0, pid = 0;
    BoardNs sleep = kNoDeadline, timer = kNoDeadline, interval = 0;
};

// A mapped clock page. All access goes by system call and atomics, past any hook of the preload
// library, so the library can use it inside its own time hooks.
class ClockPage {
public:
    // Maps ROOT/sim/clock; false when it is missing or not a clock page. create makes it (time 0,
    // wall clock at wall_ns) when missing.
    bool open(const char* root, bool create = false, int64_t wall_ns = 0);
    bool mapped() const { return words_ != nullptr; }
    ~ClockPage();

    // The raw word and its value (big-endian in the page).
    volatile uint32_t* word(int index) const { return words_ + index; }
    uint32_t get(int index) const;
    void set(int index, uint32_t value);
    uint64_t get64(int hi) const;  // two words, no sequence count: the writer is the only one changing them
    void set64(int hi, uint64_t value);

    // The board time and its wall offset, read consistently.
    void now(BoardNs* elapsed, int64_t* wall_offset) const;
    BoardNs elapsed() const;
    int64_t wallNanos() const;
    // The owner's (or, with none running, a controller's) update of both under the sequence count.
    void publish(BoardNs elapsed, int64_t wall_offset);

    // The hold and a wall-clock step request, written by a controller under kCtlSeq.
    BoardNs hold() const;
    void setHold(BoardNs at);

    // Wakes the owner: something of the board begins to wait, ended, or asks something of it.
    void poke();
    // Wakes every process waiting on the clock.
    void wakeWaiters();
    // Adds one to a word (in its byte order, whatever this machine's); returns the value before.
    uint32_t fetchAdd(int index);

    SlotView slot(int i) const;

private:
    volatile uint32_t* words_ = nullptr;
};

// The machine's clocks by system call, past the preload library: CLOCK_REALTIME and
// CLOCK_MONOTONIC in ns.
int64_t machineRealNanos();
int64_t machineMonotonicNanos();

// FUTEX_WAIT on a shared word while it holds raw (its value as stored) for at most timeout_ns of
// real time (negative: no limit); returns 0, or the error (EAGAIN, ETIMEDOUT, EINTR).
int futexWait(volatile uint32_t* word, uint32_t raw, int64_t timeout_ns);
void futexWake(volatile uint32_t* word, int count);

}  // namespace sim
