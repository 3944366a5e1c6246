// Mapping and reading the board clock's shared page.
#include "sim/clock_page.hpp"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace sim {

namespace {

// The futex operations (linux/futex.h, which a C library's own headers need not bring).
constexpr int kFutexWait = 0, kFutexWake = 1;

// The kernel's timespec for the clock and futex calls this file makes.
#if defined(SYS_clock_gettime) && defined(SYS_futex)
struct KernelTime {
    // Both fields are long to match the layout that the plain clock_gettime and futex calls read
    // and write; struct and call numbers must be changed together.
    long tv_sec, tv_nsec;
};
constexpr long kClockGettime = SYS_clock_gettime, kFutex = SYS_futex;
#else
// Taken where the plain calls are not defined: the time64 calls use 64-bit fields even where long
// has 32 bits.
struct KernelTime {
    int64_t tv_sec, tv_nsec;
};
constexpr long kClockGettime = SYS_clock_gettime64, kFutex = SYS_futex_time64;
#endif

int64_t clockNanos(clockid_t id) {
    KernelTime t{};
    syscall(kClockGettime, id, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Keeps the data words between the two sequence accesses, for writers and readers alike. An
// acquire load or release store orders only one side, so without it a reader could accept
// half-updated words.
void fence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

}  // namespace

int64_t machineRealNanos() { return clockNanos(CLOCK_REALTIME); }
int64_t machineMonotonicNanos() { return clockNanos(CLOCK_MONOTONIC); }

// The plain wait operation, without the private flag, lets processes that map the same page wake
// each other. The kernel compares the word with raw before sleeping, so a change made after the
// caller read it ends the wait at once with EAGAIN instead of being missed.
int futexWait(volatile uint32_t* word, uint32_t raw, int64_t timeout_ns) {
    KernelTime t{};
    if (timeout_ns >= 0) {
        // Split because the kernel refuses a nanosecond field of a full second or more: 1500000000
        // becomes 1 s and 500000000 ns.
        t.tv_sec = static_cast<decltype(t.tv_sec)>(timeout_ns / 1000000000);
        t.tv_nsec = static_cast<decltype(t.tv_nsec)>(timeout_ns % 1000000000);
    }
    const long r = syscall(kFutex, word, kFutexWait, raw, timeout_ns >= 0 ? &t : nullptr, nullptr, 0);
    return r == 0 ? 0 : errno;
}

void futexWake(volatile uint32_t* word, int count) { syscall(kFutex, word, kFutexWake, count, nullptr, nullptr, 0); }

bool ClockPage::open(const char* root, bool create, int64_t wall_ns) {
    char path[512];
    // snprintf returns the length it needed, so a result of 512 or more means the path was cut and
    // must not be opened.
    if (std::snprintf(path, sizeof path, "%s/sim/clock", root) >= static_cast<int>(sizeof path)) return false;
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    bool fresh = false;
    if (fd < 0 && create) {
        // Made whole under a temporary name, so no reader ever maps a page without its magic.
        char temp[540];
        std::snprintf(temp, sizeof temp, "%s.%ld", path, static_cast<long>(syscall(SYS_getpid)));
        fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, temp, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        // Sized before it is mapped, since touching a mapping past the end of its file raises
        // SIGBUS. The new bytes are zero, so both sequence counts start even, as readers need.
        if (fd < 0 || syscall(SYS_ftruncate, fd, page::kBytes) != 0) return false;
        fresh = true;
        void* m = mmap(nullptr, page::kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) return false;
        // Set before the calls below, which all write through words_.
        words_ = static_cast<volatile uint32_t*>(m);
        publish(0, wall_ns);
        // A zeroed hold would read as a hold at board time 0, so "no hold" has to be written out.
        setHold(kNoHold);
        set(page::kMagic, page::kMagicValue);
        if (syscall(SYS_renameat, AT_FDCWD, temp, AT_FDCWD, path) != 0) return false;
    }
    if (fd < 0) return false;
    struct stat st {};
    if (!fresh) {
        // A shorter file is refused before mapping, because reading its missing part would raise
        // SIGBUS.
        if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(page::kBytes)) {
            syscall(SYS_close, fd);
            return false;
        }
        void* m = mmap(nullptr, page::kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) {
            syscall(SYS_close, fd);
            return false;
        }
        words_ = static_cast<volatile uint32_t*>(m);
    }
    // The mapping stays valid after its descriptor is closed.
    syscall(SYS_close, fd);
    // Clearing words_ after the unmap makes mapped() false and keeps the destructor from unmapping
    // the same address again.
    if (get(page::kMagic) != page::kMagicValue) {
        munmap(const_cast<uint32_t*>(words_), page::kBytes);
        words_ = nullptr;
        return false;
    }
    return true;
}

ClockPage::~ClockPage() {
    if (words_ != nullptr) munmap(const_cast<uint32_t*>(words_), page::kBytes);
}

uint32_t ClockPage::get(int index) const {
    return be32toh(__atomic_load_n(const_cast<uint32_t*>(words_ + index), __ATOMIC_ACQUIRE));
}

void ClockPage::set(int index, uint32_t value) {
    __atomic_store_n(const_cast<uint32_t*>(words_ + index), htobe32(value), __ATOMIC_RELEASE);
}

// The high half is at the lower index. The two loads are separate, so a pair that may change
// meanwhile needs a sequence count around them, as in now() and hold().
uint64_t ClockPage::get64(int hi) const { return (static_cast<uint64_t>(get(hi)) << 32) | get(hi + 1); }

void ClockPage::set64(int hi, uint64_t value) {
    set(hi, static_cast<uint32_t>(value >> 32));
    set(hi + 1, static_cast<uint32_t>(value));
}

// Retries until the count is even and the same before and after the two values. If publish() takes
// it from 4 through 5 to 6 meanwhile, a reader that began at 4 sees the difference and drops what
// it read. It has no limit on retries, so a count left odd would keep it looping.
void ClockPage::now(BoardNs* elapsed, int64_t* wall_offset) const {
    for (;;) {
        const uint32_t before = get(page::kSeq);
        if ((before & 1) == 0) {
            const BoardNs e = get64(page::kElapsedHi);
            const uint64_t w = get64(page::kWallHi);
            fence();
            if (get(page::kSeq) == before) {
                *elapsed = e;
                *wall_offset = static_cast<int64_t>(w);
                return;
            }
        }
        syscall(SYS_sched_yield);
    }
}

BoardNs ClockPage::elapsed() const {
    BoardNs e;
    int64_t w;
    now(&e, &w);
    return e;
}

// Uses one now() for both parts; fetching them separately could pair an old time with a new
// offset.
int64_t ClockPage::wallNanos() const {
    BoardNs e;
    int64_t w;
    now(&e, &w);
    return static_cast<int64_t>(e) + w;
}

// Makes the count odd, writes both values, then makes it even again. The count is read and stored
// in separate steps, not added atomically, so there may be only one writer at a time.
void ClockPage::publish(BoardNs elapsed, int64_t wall_offset) {
    const uint32_t seq = get(page::kSeq);
    set(page::kSeq, seq + 1);
    fence();
    set64(page::kElapsedHi, elapsed);
    set64(page::kWallHi, static_cast<uint64_t>(wall_offset));
    fence();
    set(page::kSeq, seq + 2);
}

BoardNs ClockPage::hold() const {
    for (;;) {
        const uint32_t before = get(page::kCtlSeq);
        if ((before & 1) == 0) {
            const BoardNs h = get64(page::kHoldHi);
            fence();
            if (get(page::kCtlSeq) == before) return h;
        }
        syscall(SYS_sched_yield);
    }
}

// Works as publish() does but under kCtlSeq, so a controller setting the hold never disturbs the
// count of whoever publishes the time.
void ClockPage::setHold(BoardNs at) {
    const uint32_t seq = get(page::kCtlSeq);
    set(page::kCtlSeq, seq + 1);
    fence();
    set64(page::kHoldHi, at);
    fence();
    set(page::kCtlSeq, seq + 2);
}

// The add is in this machine's byte order, so on a little-endian host the word is no readable
// count. Waiting only needs the stored bits to change, and they must change before the wake, or a
// process about to sleep on the old value would miss it.
void ClockPage::poke() {
    __atomic_add_fetch(const_cast<uint32_t*>(words_ + page::kPoke), 1u, __ATOMIC_SEQ_CST);
    futexWake(words_ + page::kPoke, 1);
}

void ClockPage::wakeWaiters() {
    __atomic_add_fetch(const_cast<uint32_t*>(words_ + page::kGeneration), 1u, __ATOMIC_SEQ_CST);
    futexWake(words_ + page::kGeneration, INT_MAX);
}

// A native add would be wrong on a little-endian host: a stored 1 loads there as 0x01000000, and
// adding 1 to that reads back as 0x01000001 rather than 2. A failed exchange puts the current word
// into raw, so the empty loop body retries with fresh data.
uint32_t ClockPage::fetchAdd(int index) {
    uint32_t* w = const_cast<uint32_t*>(words_ + index);
    uint32_t raw = __atomic_load_n(w, __ATOMIC_ACQUIRE);
    while (!__atomic_compare_exchange_n(w, &raw, htobe32(be32toh(raw) + 1), false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
    }
    return be32toh(raw);
}

SlotView ClockPage::slot(int i) const {
    // Slot 2 starts at word 32 + 2 * 8 = 48. i is not checked and must stay below kSlotCount.
    const int base = page::kSlots + i * page::kSlotWords;
    SlotView v;
    v.ns = get(base + page::kSlotNs);
    v.pid = get(base + page::kSlotPid);
    v.sleep = get64(base + page::kSleepHi);
    v.timer = get64(base + page::kTimerHi);
    v.interval = get64(base + page::kIntervalHi);
    return v;
}

}  // namespace sim
