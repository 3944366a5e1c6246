// The board clock owner's decisions: when the board counts as waiting, where the clock goes, how
// fast, and an interval timer's next expiry; and the command line's speeds and dates.
#include "sim/clock_owner.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "sim/clock_control.hpp"
#include "sim/clock_members.hpp"

namespace {

using sim::BoardNs;
using sim::ThreadState;

// Each case keeps the first look fixed and changes one thing in the second. Thread 11 going from 7
// to 8 switches matters most: it is asleep in both looks, so only the count shows that it ran
// between them. A thread that appears or ends also makes the looks disagree.
TEST(ClockOwner, TheBoardWaitsOnlyWhenTwoLooksAgreeThatEveryThreadWaits) {
    const std::vector<ThreadState> asleep = {{10, 'S', 5}, {11, 'S', 7}, {12, 'Z', 0}};
    struct Case {
        const char* what;
        std::vector<ThreadState> second;
        bool settled;
    } cases[] = {
        {"all asleep, nothing ran between", asleep, true},
        {"one ran between the looks", {{10, 'S', 5}, {11, 'S', 8}, {12, 'Z', 0}}, false},
        {"one runnable", {{10, 'S', 5}, {11, 'R', 7}, {12, 'Z', 0}}, false},
        {"one in an uninterruptible wait", {{10, 'D', 5}, {11, 'S', 7}, {12, 'Z', 0}}, false},
        {"a new thread", {{10, 'S', 5}, {11, 'S', 7}, {12, 'Z', 0}, {13, 'S', 0}}, false},
        {"one ended", {{10, 'S', 5}, {11, 'S', 7}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::settled(asleep, c.second), c.settled) << c.what;
    const std::vector<ThreadState> stopped = {{10, 'T', 5}, {11, 't', 7}};
    // Both stop states, T and t, count as waiting, so a stopped board settles as a sleeping one
    // does.
    EXPECT_TRUE(sim::settled(stopped, stopped));
    EXPECT_TRUE(sim::settled({}, {})) << "a board with no process left";
}

// The deadline lists mix in kNoDeadline, which is 0 and so would win a plain minimum; it has to be
// passed over like any time not after now. From 100, the list none, 300, 200, 250 gives 200, and a
// hold at 150 cuts a move to 300 short at 150.
TEST(ClockOwner, MovesToTheEarliestDeadlineAheadNeverPastTheHold) {
    const BoardNs none = sim::kNoDeadline, free = sim::kNoHold;
    struct Case {
        const char* what;
        BoardNs now;
        std::vector<BoardNs> deadlines;
        BoardNs hold, to;
    } cases[] = {
        {"earliest of several", 100, {none, 300, 200, 250}, free, 200},
        {"deadlines passed or now are no stop", 100, {50, 100, 400}, free, 400},
        {"nothing to wait for", 100, {none, 90}, free, none},
        {"the hold comes first", 100, {300}, 150, 150},
        {"a hold alone moves nothing", 100, {}, 150, none},
        {"a deadline before the hold", 100, {120}, 150, 120},
        {"a deadline at the hold", 100, {150}, 150, 150},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::nextStop(c.now, c.deadlines, c.hold), c.to) << c.what;
}

// The move starts at board time 100, not 0, so only the distance may count: 1000000000 board ns at
// speed 10 take 100000000 real ns, added to the previous move at 5000. Speed 0 must not be used as
// a divisor; it means no wait.
TEST(ClockOwner, PacesMovesAtSpeedTimesRealTimeOrAtOnce) {
    EXPECT_EQ(sim::pacedMoveAt(5000, 100, 100 + 1000000000, 10), 5000 + 100000000) << "a board second at x10";
    EXPECT_EQ(sim::pacedMoveAt(5000, 100, 100 + 1000000000, 1), 5000 + 1000000000);
    EXPECT_EQ(sim::pacedMoveAt(5000, 100, 100 + 1000000000, 0), 5000) << "unpaced";
}

// With a deadline of 1000 and an interval of 100, reaching 1350 passes 1100, 1200 and 1300, so the
// next is 1400. Reaching exactly 1400 gives 1500, since the result must lie after the time
// reached.
TEST(ClockOwner, AnIntervalTimerMergesTheExpiriesItWasPassedOver) {
    EXPECT_EQ(sim::nextExpiry(1000, 0, 1000), sim::kNoDeadline) << "one shot";
    EXPECT_EQ(sim::nextExpiry(1000, 100, 1000), 1100u);
    EXPECT_EQ(sim::nextExpiry(1000, 100, 1350), 1400u);
    EXPECT_EQ(sim::nextExpiry(1000, 100, 1400), 1500u);
}

// The owner reads the members while programs join: a program joining (here again and again) must
// never be seen half written and dropped from the board.
TEST(ClockMembers, AProgramJoiningIsNeverDroppedByAReadBesideIt) {
    // A writable array, because mkdtemp puts the name it chose in place of the X's.
    char dir[] = "/tmp/clock_members_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    std::filesystem::create_directory(root + "/sim");
    // Joined before the thread starts, so a read that lacks this pid can only be a dropped member,
    // never one that had not joined yet.
    ASSERT_TRUE(sim::addMember(root, getpid()));
    std::atomic<bool> reading{false}, done{false};
    // Held back until the first read is over, so that the 3000 joins run beside the later reads.
    std::thread joining([&] {
        while (!reading) std::this_thread::yield();
        for (int i = 0; i < 3000; ++i) sim::addMember(root, getpid());
        done = true;
    });
    int dropped = 0, reads = 0;
    for (; !done || reads == 0; ++reads) {
        const std::vector<int> live = sim::liveMembers(root);
        // Counted instead of asserted here: a fatal assertion would return with the thread still
        // joinable, and its destructor would end the whole test program.
        dropped += std::find(live.begin(), live.end(), getpid()) == live.end() ? 1 : 0;
        reading = true;
    }
    joining.join();
    EXPECT_EQ(dropped, 0) << "in " << reads << " reads";
    // After 3001 joins of one pid the list still names it once.
    EXPECT_EQ(sim::liveMembers(root), std::vector<int>{getpid()});
    std::filesystem::remove_all(root);
}

TEST(ClockCommand, SpeedsAndDates) {
    // Starts at 7 so that the 0 expected for "max" must have been written by parseSpeed.
    unsigned speed = 7;
    EXPECT_TRUE(sim::parseSpeed("max", &speed));
    EXPECT_EQ(speed, 0u);
    EXPECT_TRUE(sim::parseSpeed("20", &speed));
    EXPECT_EQ(speed, 20u);
    for (const char* bad : {"0", "-1", "10000", "x", "1.5", ""}) EXPECT_FALSE(sim::parseSpeed(bad, &speed)) << bad;
    long long a = 0, b = 0;
    ASSERT_TRUE(sim::parseDate("@2026-12-14 08:00:00", &a));
    ASSERT_TRUE(sim::parseDate("@2026-12-14 08:00:01.25", &b));
    // Comparing two dates keeps the machine's time zone out of the check; the fraction .25 must
    // count as 250000000 ns, not 25.
    EXPECT_EQ(b - a, 1250000000);
    for (const char* bad : {"2026-12-14 08:00:00", "@2026-12-14", "@2026-12-14 08:00:00x"})
        EXPECT_FALSE(sim::parseDate(bad, &a)) << bad;
}

}  // namespace
