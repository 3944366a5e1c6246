// libfaketime's shared lock, never waited for in the board's host processes.
//
// Under a dated or sped-up clock every host process of a board runs with libfaketime, and all of
// them share one semaphore with the board's first program (FAKETIME_SHARED names it; that program,
// or qemu for a MIPS program, creates it): each process takes it as it starts, to read the first
// program's start time, so that its clock continues the program's. A process ended while it holds
// it (a probe the daemon ends as it starts) never gives it back, and every later process of the
// board then waits at its start for ever. On the board no probe shares a lock with the daemon.
// The lock guards nothing the board needs: the start time is written once, by the first program
// at its own start, before it starts any child; the other shared fields count libfaketime's
// per-read clock steps and its saved-time file, which the board does not use, and its faked file
// times, which the lock also serves, are off (see sim/run). So the waits and posts on
// libfaketime's semaphores are skipped here (qemu, which runs without this library, still takes
// it once as it starts, before any child exists); any other semaphore is the C library's.
#include <fcntl.h>
#include <semaphore.h>

#include <cstdarg>
#include <cstring>

#include "sim/shim/shim.hpp"

namespace {

constexpr char kFaketimeSemPrefix[] = "/faketime_sem_";

// libfaketime's semaphores this process has open, once per open (the C library returns the same
// pointer for a name opened twice, and counts the opens): libfaketime opens one or two at its
// start. A process that opened more would take the rest as the C library's.
constexpr int kSlots = 16;
sem_t* faketimeSems[kSlots];

// The slot holding sem (an empty one for nullptr), or nullptr.
sem_t** slotOf(const sem_t* sem) {
    for (sem_t*& slot : faketimeSems)
        if (slot == sem) return &slot;
    return nullptr;
}

bool isFaketimeSem(const sem_t* sem) {
    for (const sem_t* slot : faketimeSems)
        if (slot != nullptr && slot == sem) return true;
    return false;
}

}  // namespace

SHIM_EXPORT sem_t* sem_open(const char* name, int oflag, ...) noexcept {
    static sem_t* (*real)(const char*, int, ...);
    sem_t* sem;
    if ((oflag & O_CREAT) != 0) {
        va_list ap;
        va_start(ap, oflag);
        const mode_t mode = va_arg(ap, mode_t);
        const unsigned value = va_arg(ap, unsigned);
        va_end(ap);
        sem = shim::next(real, "sem_open")(name, oflag, mode, value);
    } else {
        sem = shim::next(real, "sem_open")(name, oflag);
    }
    if (sem != SEM_FAILED && std::strncmp(name, kFaketimeSemPrefix, sizeof kFaketimeSemPrefix - 1) == 0) {
        sem_t** free_slot = slotOf(nullptr);
        if (free_slot != nullptr) *free_slot = sem;
    }
    return sem;
}

SHIM_EXPORT int sem_close(sem_t* sem) noexcept {
    static int (*real)(sem_t*);
    if (isFaketimeSem(sem)) *slotOf(sem) = nullptr;
    return shim::next(real, "sem_close")(sem);
}

SHIM_EXPORT int sem_wait(sem_t* sem) {
    static int (*real)(sem_t*);
    return isFaketimeSem(sem) ? 0 : shim::next(real, "sem_wait")(sem);
}

SHIM_EXPORT int sem_post(sem_t* sem) noexcept {
    static int (*real)(sem_t*);
    return isFaketimeSem(sem) ? 0 : shim::next(real, "sem_post")(sem);
}
