// The preload library's side of the board clock: the process's slot in the clock page, where it
// publishes the deadline it sleeps until and its interval timer, and the wait on the clock.
#include "sim/shim/board_time.hpp"

#include <endian.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace shim {

namespace {

constexpr int64_t kRecheckNs = 1000000000;  // a lost wake-up costs at most this much real time

// The inode of this process's pid namespace: pids are only unique within one, and every sim/run
// has its own.
uint32_t pidNamespace() {
    char link[64];
    const long n = syscall(SYS_readlinkat, AT_FDCWD, "/proc/self/ns/pid", link, sizeof link - 1);
    if (n <= 0) return 0;
    link[n] = '\0';
    const char* open = link;
    while (*open != '\0' && *open != '[') ++open;
    return *open == '[' ? static_cast<uint32_t>(std::strtoul(open + 1, nullptr, 10)) : 0;
}

// This process's slot: found again after an exec (the interval timer outlives it, as the kernel's
// does), taken anew in a forked child (whose timer starts unarmed). -1 when all are taken.
int slotBase(sim::ClockPage& page) {
    static int cached_pid = -1, cached_base = -1;
    static uint32_t ns = 0;
    const int pid = static_cast<int>(syscall(SYS_getpid));
    if (pid == cached_pid) return cached_base;
    if (ns == 0) ns = pidNamespace();
    using namespace sim::page;
    for (int i = 0; i < kSlotCount; ++i) {
        const int base = kSlots + i * kSlotWords;
        if (page.get(base + kSlotPid) == static_cast<uint32_t>(pid) && page.get(base + kSlotNs) == ns) {
            cached_pid = pid;
            return cached_base = base;
        }
    }
    for (int i = 0; i < kSlotCount; ++i) {
        const int base = kSlots + i * kSlotWords;
        uint32_t free_word = 0;
        if (!__atomic_compare_exchange_n(const_cast<uint32_t*>(page.word(base + kSlotPid)), &free_word,
                                         htobe32(static_cast<uint32_t>(pid)), false, __ATOMIC_SEQ_CST,
                                         __ATOMIC_SEQ_CST))
            continue;
        for (int w = kSleepHi; w <= kIntervalLo; ++w) page.set(base + w, 0);
        page.set(base + kSlotNs, ns);  // last: the owner skips a slot without its namespace
        cached_pid = pid;
        return cached_base = base;
    }
    return -1;
}

}  // namespace

sim::ClockPage* clockPage() {
    static int state = 0;  // 0 not looked for yet, 1 none, 2 mapped
    static sim::ClockPage page;
    if (state == 0) {
        const char* root = boardRoot();
        state = root[0] != '\0' && page.open(root) ? 2 : 1;
    }
    return state == 2 ? &page : nullptr;
}

int sleepUntil(sim::ClockPage& page, sim::BoardNs deadline, sim::BoardNs* left) {
    const int base = slotBase(page);
    if (base >= 0) page.set64(base + sim::page::kSleepHi, deadline);
    volatile uint32_t* generation = page.word(sim::page::kGeneration);
    int error = 0;
    for (;;) {
        const uint32_t raw = __atomic_load_n(const_cast<uint32_t*>(generation), __ATOMIC_ACQUIRE);
        const sim::BoardNs now = page.elapsed();
        if (now >= deadline) break;
        page.poke();
        // A timed wait: the kernel ends it with EINTR after a signal's handler ran, as nanosleep.
        if (sim::futexWait(generation, raw, kRecheckNs) == EINTR) {
            const sim::BoardNs at = page.elapsed();
            if (at >= deadline) break;  // the signal came with the end: the sleep is complete
            *left = deadline - at;
            error = EINTR;
            break;
        }
    }
    if (base >= 0) page.set64(base + sim::page::kSleepHi, sim::kNoDeadline);
    return error;
}

void setBoardTimer(sim::ClockPage& page, uint64_t value, uint64_t interval, uint64_t* old_value,
                   uint64_t* old_interval) {
    getBoardTimer(page, old_value, old_interval);
    const int base = slotBase(page);
    if (base < 0) return;
    const sim::BoardNs now = page.elapsed();
    page.set64(base + sim::page::kIntervalHi, value == 0 ? 0 : interval);
    page.set64(base + sim::page::kTimerHi, value == 0 ? sim::kNoDeadline : now + value);
    page.poke();  // an owner waiting for the pace reckons with the new deadline
}

void getBoardTimer(sim::ClockPage& page, uint64_t* value, uint64_t* interval) {
    *value = *interval = 0;
    const int base = slotBase(page);
    if (base < 0) return;
    const sim::BoardNs deadline = page.get64(base + sim::page::kTimerHi);
    const sim::BoardNs now = page.elapsed();
    if (deadline != sim::kNoDeadline) *value = deadline > now ? deadline - now : 1;
    *interval = page.get64(base + sim::page::kIntervalHi);
}

void announceWait() {
    sim::ClockPage* page = clockPage();
    if (page != nullptr) page->poke();
}

}  // namespace shim
