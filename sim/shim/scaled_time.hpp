// Board time and real time under the speed-up, for the timeval and timespec of either size of
// time_t: the guest's C library has a 32-bit and a 64-bit entry point for each time call, and the
// preload library hooks both with the same arithmetic.
#pragma once
#include <sys/time.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "sim/shim/shim.hpp"

namespace shim {
// Each file that includes this header gets its own copies: timeval and timespec name different
// layouts in the 32-bit and 64-bit files, which the linker must never take for one another.
namespace {

constexpr uint64_t kNanos = 1000000000u;

template <class TimeVal>
uint64_t toMicros(const TimeVal& tv) {
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

template <class TimeVal>
TimeVal fromMicros(uint64_t us) {
    TimeVal tv{};
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(us / 1000000u);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>(us % 1000000u);
    return tv;
}

// A non-zero time stays non-zero: zero would disarm a timer (what libfaketime's alarm() does).
template <class TimeVal>
TimeVal faster(const TimeVal& tv, uint64_t factor) {
    const uint64_t us = toMicros(tv);
    if (us == 0) return tv;
    const uint64_t scaled = us / factor;
    return fromMicros<TimeVal>(scaled == 0 ? 1 : scaled);
}

template <class TimeVal>
TimeVal slower(const TimeVal& tv, uint64_t factor) {
    return fromMicros<TimeVal>(toMicros(tv) * factor);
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

// One relative sleep of board time on clock through the C library's real_sleep (a
// clock_nanosleep): real time divided by the speed-up (never rounded down to nothing); the time
// left after an interruption comes back in board time. Returns an error number as
// clock_nanosleep does.
template <class TimeSpec, class SleepFn>
int sleepBoardTime(SleepFn real_sleep, clockid_t clock, uint64_t board_ns, TimeSpec* remaining) {
    const uint64_t factor = speedFactor();
    uint64_t real_ns = board_ns / factor;
    if (real_ns == 0 && board_ns != 0) real_ns = 1;
    const TimeSpec request = fromNanos<TimeSpec>(real_ns);
    TimeSpec left{};
    const int error = real_sleep(clock, 0, &request, &left);
    if (error == EINTR && remaining != nullptr) *remaining = fromNanos<TimeSpec>(toNanos(left) * factor);
    return error;
}

// setitimer through the C library's real one: ITIMER_REAL values and intervals are divided by the
// speed-up on the way in and multiplied on the way out, so the program sees the times it asked for.
template <class ITimerVal, class SetFn>
int scaledSetitimer(SetFn real, int which, const ITimerVal* value, ITimerVal* old) {
    const uint64_t factor = speedFactor();
    if (which != ITIMER_REAL || factor == 1 || value == nullptr) return real(which, value, old);
    const ITimerVal scaled{faster(value->it_interval, factor), faster(value->it_value, factor)};
    const int result = real(which, &scaled, old);
    if (result == 0 && old != nullptr) {
        old->it_interval = slower(old->it_interval, factor);
        old->it_value = slower(old->it_value, factor);
    }
    return result;
}

template <class ITimerVal, class GetFn>
int scaledGetitimer(GetFn real, int which, ITimerVal* value) {
    const int result = real(which, value);
    const uint64_t factor = speedFactor();
    if (result == 0 && which == ITIMER_REAL && factor != 1 && value != nullptr) {
        value->it_interval = slower(value->it_interval, factor);
        value->it_value = slower(value->it_value, factor);
    }
    return result;
}

// clock_nanosleep in board time through the C library's real one; an absolute end is a time of
// the (faked) clock, so what is left of it is slept.
template <class TimeSpec, class SleepFn, class NowFn>
int scaledClockNanosleep(SleepFn real, NowFn now_of, clockid_t clock, int flags, const TimeSpec* request,
                         TimeSpec* remaining) {
    if (speedFactor() == 1 || !validSleep(request)) return real(clock, flags, request, remaining);
    if ((flags & TIMER_ABSTIME) == 0) return sleepBoardTime(real, clock, toNanos(*request), remaining);
    TimeSpec now{};
    if (now_of(clock, &now) != 0) return errno;
    const uint64_t end = toNanos(*request), start = toNanos(now);
    return end <= start ? 0 : sleepBoardTime<TimeSpec>(real, clock, end - start, nullptr);
}

}  // namespace
}  // namespace shim
