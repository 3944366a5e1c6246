// The tick handler's counting, flags and wrap at a day, driven directly.
#include "lanpowerd/daemon/tick.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <signal.h>

#include "lanpowerd/core/records.hpp"

namespace {

struct Flags {
    int seconds;
    bool poll;
    bool reload;
};

Flags tickFrom(int seconds, int signal_number = SIGALRM) {
    tick_seconds = seconds;
    poll_due = 0;
    reload_due = 0;
    onTick(signal_number);
    return {tick_seconds, poll_due == 1, reload_due == 1};
}

}  // namespace

TEST(OnTick, CountsSecondsRaisesFlagsAndWrapsAtADay) {
    struct Case {
        int before;
        int after;
        bool poll;
    } cases[] = {
        {0, 1, false}, {1, 2, true}, {2, 3, false}, {3, 4, true},
        {86398, 86399, false}, {86399, 0, true}, {0, 1, false},
    };
    for (auto c : cases) {
        Flags f = tickFrom(c.before);
        EXPECT_EQ(f.seconds, c.after) << "from " << c.before;
        EXPECT_EQ(f.poll, c.poll) << "from " << c.before;
        EXPECT_TRUE(f.reload) << "from " << c.before;
    }
}

TEST(OnTick, OtherSignalsChangeNothing) {
    Flags f = tickFrom(41, SIGUSR1);
    EXPECT_EQ(f.seconds, 41);
    EXPECT_FALSE(f.poll);
    EXPECT_FALSE(f.reload);
}

TEST(OnTick, FlagsStayRaisedUntilTheLoopClearsThem) {
    // A tick at an odd count during a pending poll tick leaves poll_due raised: requests are
    // absorbed, not queued or lost.
    tick_seconds = 4;
    poll_due = 1;
    onTick(SIGALRM);
    EXPECT_EQ(poll_due, 1);
    EXPECT_EQ(tick_seconds, 5);
}

namespace {

volatile std::sig_atomic_t watchdog_fired = 0;
void onWatchdog(int) { watchdog_fired = 1; }

// A tick arriving after the flag test and before the sleep: the case a plain test-then-sleep
// loses, leaving the loop asleep until the following tick.
void tickBetweenTestAndWait() { raise(SIGALRM); }

int hookCalls = 0;
void countHook() { ++hookCalls; }

bool alarmBlocked() {
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGALRM) == 1;
}

// The daemon's SIGALRM handler and a watchdog on SIGUSR2 that ends a wait that would otherwise
// sleep for ever (it only fires when the wait misses the tick).
class WaitForTick : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = onTick;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &old_alarm_);
        action.sa_handler = onWatchdog;
        sigaction(SIGUSR2, &action, &old_usr2_);
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGUSR2;
        timer_create(CLOCK_MONOTONIC, &event, &watchdog_);
        itimerspec in{};
        in.it_value.tv_sec = 10;
        timer_settime(watchdog_, 0, &in, nullptr);
        watchdog_fired = 0;
        tick_seconds = 10;
        poll_due = 0;
        reload_due = 0;
        hookCalls = 0;
    }
    void TearDown() override {
        timer_delete(watchdog_);
        sigaction(SIGALRM, &old_alarm_, nullptr);
        sigaction(SIGUSR2, &old_usr2_, nullptr);
    }

private:
    struct sigaction old_alarm_ {};
    struct sigaction old_usr2_ {};
    timer_t watchdog_{};
};

}  // namespace

TEST_F(WaitForTick, ATickBetweenTheFlagTestAndTheWaitEndsTheWait) {
    waitForTick(tickBetweenTestAndWait);
    EXPECT_EQ(watchdog_fired, 0) << "the tick was missed; the wait slept on";
    EXPECT_EQ(tick_seconds, 11);
    EXPECT_EQ(reload_due, 1);
    EXPECT_FALSE(alarmBlocked()) << "the loop's work must run with the tick let in";
}

TEST_F(WaitForTick, DoesNotSleepWhileAFlagIsRaised) {
    for (auto* flag : {&poll_due, &reload_due}) {
        poll_due = 0;
        reload_due = 0;
        *flag = 1;
        waitForTick(countHook);
        EXPECT_EQ(hookCalls, 0);
        EXPECT_EQ(tick_seconds, 10);
    }
    EXPECT_EQ(watchdog_fired, 0);
}

TEST_F(WaitForTick, KeepsTheCallersSignalMask) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, nullptr);
    waitForTick(tickBetweenTestAndWait);
    EXPECT_TRUE(alarmBlocked());
    sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
    EXPECT_EQ(watchdog_fired, 0);
}
