// Sleeps and the interval timer on the board clock, for the timeval and timespec of either size of
// time_t: the guest's C library has a 32-bit and a 64-bit entry point for each time call, and the
// preload library hooks both with the same code. Without a board clock (no ROOT/sim/clock) every
// call goes on to the C library.
#pragma once
#include <sys/time.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "sim/clock_page.hpp"
#include "sim/shim/shim.hpp"

namespace shim {

// The board's clock page, mapped at the first use; nullptr when the process has none.
sim::ClockPage* clockPage();

// Waits until the board clock reaches deadline. Returns 0, or EINTR when a signal ended the wait,
// with the board time still left in *left.
int sleepUntil(sim::ClockPage& page, sim::BoardNs deadline, sim::BoardNs* left);

// The process's ITIMER_REAL on the board clock: the owner sends SIGALRM when the clock reaches
// its deadline. Values are relative board times, 0 for unarmed.
void setBoardTimer(sim::ClockPage& page, uint64_t value, uint64_t interval, uint64_t* old_value,
                   uint64_t* old_interval);
void getBoardTimer(sim::ClockPage& page, uint64_t* value, uint64_t* interval);

// Tells the clock's owner that this process starts to wait for a signal.
void announceWait();

// Each file that includes this header gets its own copies: timeval and timespec name different
// layouts in the 32-bit and 64-bit files, which the linker must never take for one another.
namespace {

constexpr uint64_t kNanos = 1000000000u;

template <class TimeVal>
uint64_t microsToNanos(const TimeVal& tv) {
    return (static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec)) * 1000u;
}

template <class TimeVal>
TimeVal nanosToMicros(uint64_t ns) {
    const uint64_t us = (ns + 999u) / 1000u;  // a timer about to expire never reads as unarmed
    TimeVal tv{};
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(us / 1000000u);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>(us % 1000000u);
    return tv;
}

template <class TimeSpec>
uint64_t toNanos(const TimeSpec& ts) {
    return static_cast<uint64_t>(ts.tv_sec) * kNanos + static_cast<uint64_t>(ts.tv_nsec);
}

template <class TimeSpec>
TimeSpec fromNanos(uint64_t ns) {
    TimeSpec ts{};
    ts.tv_sec = static_cast<decltype(ts.tv_sec)>(ns / kNanos);
    ts.tv_nsec = static_cast<decltype(ts.tv_nsec)>(ns % kNanos);
    return ts;
}

template <class TimeSpec>
bool validSleep(const TimeSpec* ts) {
    return ts != nullptr && ts->tv_sec >= 0 && ts->tv_nsec >= 0 && ts->tv_nsec < static_cast<long>(kNanos);
}

bool wallClockId(clockid_t id) { return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI; }
bool boardClockId(clockid_t id) {
    return wallClockId(id) || id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE ||
           id == CLOCK_BOOTTIME;
}

// clock_nanosleep on the board clock; real (the C library's) takes what is not the board's.
// An absolute end on the wall clock is taken as board time at the moment of the call.
template <class TimeSpec, class SleepFn>
int boardClockNanosleep(SleepFn real, clockid_t clock, int flags, const TimeSpec* request, TimeSpec* remaining) {
    sim::ClockPage* page = clockPage();
    if (page == nullptr || !boardClockId(clock)) return real(clock, flags, request, remaining);
    if (!validSleep(request)) return EINVAL;
    sim::BoardNs now;
    int64_t wall_offset;
    page->now(&now, &wall_offset);
    sim::BoardNs deadline = now + toNanos(*request);
    if ((flags & TIMER_ABSTIME) != 0) {
        const int64_t end = static_cast<int64_t>(toNanos(*request)) - (wallClockId(clock) ? wall_offset : 0);
        deadline = end > 0 ? static_cast<sim::BoardNs>(end) : 0;
    }
    if (deadline <= now) return 0;
    sim::BoardNs left = 0;
    const int error = sleepUntil(*page, deadline, &left);
    if (error == EINTR && remaining != nullptr && (flags & TIMER_ABSTIME) == 0) *remaining = fromNanos<TimeSpec>(left);
    return error;
}

template <class TimeSpec, class SleepFn>
int boardNanosleep(SleepFn real, const TimeSpec* request, TimeSpec* remaining) {
    const int error = boardClockNanosleep(real, CLOCK_MONOTONIC, 0, request, remaining);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

template <class ITimerVal, class SetFn>
int boardSetitimer(SetFn real, int which, const ITimerVal* value, ITimerVal* old) {
    sim::ClockPage* page = clockPage();
    if (page == nullptr || which != ITIMER_REAL) return real(which, value, old);
    if (value == nullptr || value->it_value.tv_usec < 0 || value->it_value.tv_usec >= 1000000 ||
        value->it_interval.tv_usec < 0 || value->it_interval.tv_usec >= 1000000 || value->it_value.tv_sec < 0 ||
        value->it_interval.tv_sec < 0) {
        errno = EINVAL;
        return -1;
    }
    uint64_t old_value = 0, old_interval = 0;
    setBoardTimer(*page, microsToNanos(value->it_value), microsToNanos(value->it_interval), &old_value,
                  &old_interval);
    if (old != nullptr) {
        old->it_value = nanosToMicros<decltype(old->it_value)>(old_value);
        old->it_interval = nanosToMicros<decltype(old->it_interval)>(old_interval);
    }
    return 0;
}

template <class ITimerVal, class GetFn>
int boardGetitimer(GetFn real, int which, ITimerVal* value) {
    sim::ClockPage* page = clockPage();
    if (page == nullptr || which != ITIMER_REAL || value == nullptr) return real(which, value);
    uint64_t left = 0, interval = 0;
    getBoardTimer(*page, &left, &interval);
    value->it_value = nanosToMicros<decltype(value->it_value)>(left);
    value->it_interval = nanosToMicros<decltype(value->it_interval)>(interval);
    return 0;
}

}  // namespace
}  // namespace shim
