// The alive check's rules with time and probe results passed in: the summary line parser, the
// elapsed time, the round verdict, every action, the power cycle and the kill step's marks.
#include "lanpowerd/supervision/alive_check.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The daemon's own effects (power control's aliveReset in this program's other tests) land
// under a board root of this program's own, made before any path is built; another test file of
// the program that makes one first (or after, replacing this one) is as good.
struct TestRoot {
    // Stays empty when BOARD_ROOT was already set, which is how the destructor knows that there is
    // no directory of its own to remove.
    std::string dir;
    TestRoot() {
        if (std::getenv("BOARD_ROOT") != nullptr) return;
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal. setenv copies the text, so the array may go out of scope
        // afterwards.
        char name[] = "/tmp/supervision_test_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir = name;
        setenv("BOARD_ROOT", name, 1);
        std::filesystem::create_directory(dir + "/tmp");
    }
    ~TestRoot() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};
// Built during static initialization, before main runs a test, and destroyed at exit, so the
// directory outlives the tests.
const TestRoot kRoot;

// A pass's effects as a script: results waiting per port, and a log of what the check did.
struct FakeIo : AliveIo {
    bool reload = false;
    // -1 stands for a line that is no ping summary. A test that wants an answer or a plain failure
    // sets 0 or 100 before the pass that reads it.
    int loss[kPorts] = {-1, -1, -1, -1};
    bool exists[kPorts] = {};
    bool startable[kPorts] = {true, true, true, true};
    std::vector<std::string> log;  // "probe 0 10.0.0.7", "loss 0", "remove 0", "end 5", console lines
    // Counted apart from the log, so a test can check the syslog notice and the console's
    // "[SYSLOG]" line independently.
    int syslogs[kPorts] = {};

    bool reloadPending() override { return reload; }
    // Not logged, so tests that compare the whole log need not expect an entry for it.
    void sweepProbes() override {}
    void endLingeringProbes(unsigned mask) override { log.push_back("end " + std::to_string(mask)); }
    bool startProbe(int port, Ipv4 address) override {
        char text[64];
        // The longest command, with a 15-character address, is 56 characters and its terminator,
        // so 64 bytes hold any address.
        probeCommand(text, sizeof text, address);
        log.push_back(std::string(startable[port] ? "probe " : "unstarted ") + std::to_string(port) + " " + text);
        // A started probe has its file at once, so the next pass finds a result. A failed start
        // leaves the flag as it was, including a file left by an earlier probe.
        exists[port] = exists[port] || startable[port];
        return startable[port];
    }
    bool resultExists(int port) override { return exists[port]; }
    int resultLoss(int port) override {
        log.push_back("loss " + std::to_string(port));
        return loss[port];
    }
    void removeResult(int port) override {
        // Logged even when no file exists, so a reset shows up as one "remove" entry in any state.
        log.push_back("remove " + std::to_string(port));
        exists[port] = false;
    }
    void console(const char* line) override { log.push_back(line); }
    void notAlive(int port) override { ++syslogs[port]; }

    int count(const std::string& what) const {
        int n = 0;
        // rfind with position 0 matches at the start of the entry alone. "probe 0" therefore
        // counts port 0's probes whatever the address, and does not count "unstarted 0".
        for (const auto& l : log) n += l.rfind(what, 0) == 0 ? 1 : 0;
        return n;
    }
};

Ipv4 ip(const char* text) {
    Ipv4 a{};
    inet_pton(AF_INET, text, &a.s_addr);
    return a;
}

// Port 0 checked and powered, probing 10.0.0.7 every 4 s, the other ports off.
Lanpower checkedPort(uint8_t retry, uint8_t action, uint16_t interval = 4, uint8_t reboot = 20) {
    // Value-initialized to zero, so ports 1 to 3 have alive_enable 0 and add nothing to the log.
    Lanpower lp{};
    PoeConfig& c = lp.poe_config;
    c.poe_admin = 1;
    c.alive_enable[0] = 1;
    c.alive_interval[0] = interval;
    c.port_alive_retry[0] = retry;
    c.port_alive_action[0] = action;
    c.port_alive_reboot[0] = reboot;
    c.port_alive_ip[0] = ip("10.0.0.7");
    lp.pse_status.port_power_state[0] = 2;
    return lp;
}

// Drives port 0 through one probe per result: the probe starts at a poll tick and its result
// is read at the next one, 2 s later. Gives alive_result after each result.
struct Driver {
    Lanpower& lp;
    FakeIo& io;
    // Most tests reset the port at 0, so at 100 a 4 s interval has long passed and the first tick
    // starts a probe.
    uint32_t now = 100;

    void tick() {
        aliveCheckAt(lp, now, io);
        // Wraps as the daemon's counter does: 86398 is followed by 0.
        now = (now + 2) % 86400;
    }
    std::vector<int> results(const std::string& outcomes) {  // 'A' answered, 'F' failed
        std::vector<int> after;
        for (char o : outcomes) {
            while (lp.alive_state.ping_pending[0] == 0) tick();
            // Set after the probe has started and before the tick that reads it, so each letter of
            // outcomes decides exactly one result.
            io.loss[0] = o == 'A' ? 0 : 100;
            tick();
            // alive_result is 0 before a round has been judged, 1 after a round with an answer and
            // 2 after a failed one. Within a round it still shows the verdict of the round before.
            after.push_back(lp.alive_state.alive_result[0]);
        }
        return after;
    }
};

}  // namespace

// The rows giving -1 are too short, are other text, have a word where a count belongs, or lack the
// loss figure. The line end may be a newline, a carriage return or absent.
TEST(PingLoss, ReadsTheLossOfASummaryLine) {
    struct Case { std::string line; int loss; } cases[] = {
        {"1 packets transmitted, 1 packets received, 0% packet loss\n", 0},
        {"1 packets transmitted, 0 packets received, 100% packet loss\n", 100},
        {"1 packets transmitted, 0 packets received, 100% packet loss\r", 100},
        {"1 packets transmitted, 0 packets received, 100% packet loss", 100},
        {"4 packets transmitted, 3 packets received, 25% packet loss\n", 25},
        // 50 characters counted with the line end: "1 packets transmitted, 1 packets received, 0%" is 46.
        {"9 packets transmitted, 9 packets received, 0% p\n", -1},  // 48
        {"99 packets transmitted, 99 packets received, 0% p\n", 0},  // exactly 50
        {"", -1},
        {"\n", -1},
        {"ping: sendto: Network is unreachable, no statistics here\n", -1},
        {"1 packets transmitted, one packets received, 0% packet loss\n", -1},
        {"1 packets transmitted, 1 packets received,  packet loss xxxxxxx\n", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(pingLossOf(c.line), c.loss) << '"' << c.line << '"';
}

TEST(AliveCheck, AnAliveFileThatIsNoFileCountsNothing) {
    Lanpower lp = checkedPort(2, 1);
    FakeIo io;
    Driver d{lp, io};
    // Reset at the driver's own time, so the first probe starts one interval later, at 104.
    aliveResetAt(lp, 0, d.now, io);
    EXPECT_EQ(d.results("F"), (std::vector<int>{0}));
    // The next result is no file at all: the probe is done with, the round neither advances nor
    // fails, and the port is not held off.
    while (lp.alive_state.ping_pending[0] == 0) d.tick();
    // With retry 2 one failure is already counted. Were this taken as a second one, the round
    // would be judged failed and action 1 would hold the port off.
    io.loss[0] = kNoResultFile;
    d.tick();
    EXPECT_EQ(lp.alive_state.ping_pending[0], 0);
    EXPECT_EQ(lp.alive_state.retry[0], 1);
    EXPECT_EQ(lp.poe_config.port_alive_off[0], 0);
    // A failed result leaves its file in place, and so does this entry; an answered one is removed
    // when read.
    EXPECT_EQ(io.count("remove"), 1) << "only the reset's";
    // A real result afterwards completes the round as if the entry had never been there.
    EXPECT_EQ(d.results("A"), (std::vector<int>{1}));
    EXPECT_EQ(lp.poe_config.port_alive_off[0], 0);
}

// Across midnight the rest of the day is added: for 3 and 86395 that is 86400 - 86395 + 3 = 8. A
// span of a whole day or more cannot be told from a shorter one.
TEST(AliveElapsed, CountsAcrossTheDayWrap) {
    struct Case { uint32_t now, then, elapsed; } cases[] = {
        {10, 4, 6}, {4, 4, 0}, {0, 86398, 2}, {1, 86399, 2}, {86399, 0, 86399}, {3, 86395, 8},
    };
    for (auto c : cases) EXPECT_EQ(aliveElapsed(c.now, c.then), c.elapsed) << c.now << " - " << c.then;
}

TEST(AliveCheck, StartsAProbeAtTheIntervalAndReadsItAtTheNextTick) {
    Lanpower lp = checkedPort(3, 4);
    FakeIo io;
    aliveResetAt(lp, 0, 0, io);
    io.log.clear();
    aliveCheckAt(lp, 2, io);  // elapsed 2: nothing due
    aliveCheckAt(lp, 4, io);  // elapsed 4
    EXPECT_EQ(io.log, (std::vector<std::string>{"probe 0 ping -c 1 -W 1 10.0.0.7 | grep \"packets received\""}));
    // The stamp is the probe's start, not the reading of its result, so intervals run from start
    // to start.
    EXPECT_EQ(lp.alive_state.time[0], 4u);
    io.log.clear();
    io.loss[0] = 0;
    // Only 2 s after the start, less than the interval of 4, so the pass reads the pending result
    // instead of probing again.
    aliveCheckAt(lp, 6, io);
    EXPECT_EQ(io.log, (std::vector<std::string>{"loss 0", "remove 0"}));
    EXPECT_EQ(lp.alive_state.retry[0], 2);
    EXPECT_EQ(lp.alive_state.ping_pending[0], 0);
}

// Rounds are consecutive blocks of retry results, not a sliding window. AFFFAF splits into AFF and
// FAF, each with an answer, so its three failures in a row fail nothing; AFFFFF splits into AFF
// and FFF, and the second fails.
TEST(AliveCheck, ARoundFailsExactlyWhenEveryResultInItFailed) {
    struct Case {
        const char* what;
        uint8_t retry;
        std::string outcomes;
        std::vector<int> after;  // alive_result after each result
    } cases[] = {
        {"all fail", 3, "FFF", {0, 0, 2}},
        {"one answer among failures", 3, "FAF", {0, 0, 1}},
        {"answer last", 3, "FFA", {0, 0, 1}},
        {"failures carried over do not fail the next round", 3, "AFFFAF", {0, 0, 1, 1, 1, 1}},
        {"nor hide a failed one", 3, "AFFFFF", {0, 0, 1, 1, 1, 2}},
        {"one result a round", 1, "FAF", {2, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Action 4 neither holds off, reports nor resets, so the rounds run on undisturbed after a
        // failed one.
        Lanpower lp = checkedPort(c.retry, 4);
        FakeIo io;
        aliveResetAt(lp, 0, 0, io);
        Driver d{lp, io};
        EXPECT_EQ(d.results(c.outcomes), c.after);
    }
}

TEST(AliveCheck, ALongFailureRunFailsEveryRound) {
    // Past 255 failures in a row too: the verdict counts no failures, it asks for an answer.
    Lanpower lp = checkedPort(2, 4);
    FakeIo io;
    aliveResetAt(lp, 0, 0, io);
    Driver d{lp, io};
    const std::vector<int> after = d.results(std::string(300, 'F'));
    // With two results a round, verdicts fall on the odd indexes 1, 3, 5 and so on.
    for (std::size_t k = 1; k < after.size(); k += 2) ASSERT_EQ(after[k], 2) << "round ending at result " << k + 1;
}

// An 8-bit countdown that starts at 0 and is lowered before it is tested goes to 255 first and
// meets 0 again at the 256th result, index 255.
TEST(AliveCheck, RetryZeroMakesARoundOf256Results) {
    {
        SCOPED_TRACE("all 256 fail");
        Lanpower lp = checkedPort(0, 4);
        FakeIo io;
        aliveResetAt(lp, 0, 0, io);
        Driver d{lp, io};
        const auto after = d.results(std::string(256, 'F'));
        EXPECT_EQ(after[254], 0);
        EXPECT_EQ(after[255], 2);
    }
    {
        SCOPED_TRACE("one answer among 256");
        Lanpower lp = checkedPort(0, 4);
        FakeIo io;
        aliveResetAt(lp, 0, 0, io);
        Driver d{lp, io};
        // The answer comes first, so it has to be remembered through 255 failures until the round
        // is judged.
        const auto after = d.results("A" + std::string(255, 'F'));
        EXPECT_EQ(after[254], 0);
        EXPECT_EQ(after[255], 1);
    }
}

TEST(AliveCheck, EveryActionOfAFailedRound) {
    struct Case {
        uint8_t action;
        bool held_off, reported, reset;
    } cases[] = {
        {0, false, false, true}, {1, true, false, false}, {2, true, true, false},
        {3, false, true, true},  {4, false, false, false}, {255, false, false, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE("action " + std::to_string(c.action));
        Lanpower lp = checkedPort(2, c.action);
        FakeIo io;
        aliveResetAt(lp, 0, 0, io);
        Driver d{lp, io};
        d.results("FF");
        // tick() moves now on after the pass, so the judging pass ran 2 s earlier. Here the probes
        // start at 100 and 104, and the round is judged at 106.
        const uint32_t judged = d.now - 2;
        const AliveState& a = lp.alive_state;
        // A reset clears alive_result, so for actions 0 and 3 the verdict has to be stored after
        // the reset or it would be lost.
        EXPECT_EQ(a.alive_result[0], 2) << "published as failed whatever the action";
        EXPECT_EQ(lp.poe_config.port_alive_off[0], c.held_off ? 1 : 0);
        EXPECT_EQ(io.count("Device[0] will be turn off by alive check failed.\n"), c.held_off ? 1 : 0);
        EXPECT_EQ(io.count("[SYSLOG] Port 0 is not alive.\n"), c.reported ? 1 : 0);
        EXPECT_EQ(io.syslogs[0], c.reported ? 1 : 0);
        EXPECT_EQ(io.count("remove 0"), c.reset ? 2 : 1) << "once at the start, once more by a reset";
        // A reset and a hold-off both stamp the judging pass; for a hold-off that begins the 31
        // seconds. Otherwise the stamp stays at the last probe's start, one tick before.
        EXPECT_EQ(a.time[0], c.reset || c.held_off ? judged : judged - 2);
        EXPECT_EQ(a.retry[0], 2);
        EXPECT_EQ(a.ping_pending[0], 0);
    }
}

TEST(AliveCheck, PowerCycleHoldsOffFor31SecondsThenWaitsForTheReboot) {
    Lanpower lp = checkedPort(1, 1, 4, 20);
    FakeIo io;
    aliveResetAt(lp, 0, 0, io);
    Driver d{lp, io};
    d.results("F");
    ASSERT_EQ(lp.poe_config.port_alive_off[0], 1);
    // The failed result is read at 102. Ticks fall on even seconds, so the 31 s are first seen to
    // be over at 134, after 32 s.
    const uint32_t off_at = lp.alive_state.time[0];
    io.log.clear();
    lp.poe_config.alive_enable[0] = 0;  // changes nothing while held off
    lp.pse_status.port_power_state[0] = 1;
    while (lp.poe_config.port_alive_off[0] == 1) d.tick();
    EXPECT_TRUE(io.log.empty()) << "nothing printed or probed while held off";
    EXPECT_EQ(lp.alive_state.rebooting[0], 1);
    // The same stamp now marks the power-on, from which the reboot time is counted.
    const uint32_t on_at = lp.alive_state.time[0];
    EXPECT_GE(on_at - off_at, 31u);
    EXPECT_LT(on_at - off_at, 33u);
    // Power control powers the port again in that tick and resets the check.
    lp.poe_config.alive_enable[0] = 1;
    // This reset leaves rebooting set, so the wait for the device survives it.
    aliveResetAt(lp, 0, on_at, io);
    lp.pse_status.port_power_state[0] = 2;
    io.log.clear();
    uint32_t ok_at = 0;
    while (lp.alive_state.rebooting[0] == 1) {
        ok_at = d.now;
        d.tick();
    }
    EXPECT_EQ(io.log, (std::vector<std::string>{"Device[0] reboot ok.\n"}));
    // The wait has to exceed 20 s: the tick at exactly 20 is not enough, and the one at 22 ends
    // it.
    EXPECT_GT(ok_at - on_at, 20u);
    EXPECT_LE(ok_at - on_at, 22u);
    d.tick();
    EXPECT_EQ(io.count("probe 0"), 1) << "probing resumes at once: the interval has passed since power-on";
}

// Ticks are 2 s apart, so such an interval is due again at each pass. The new probe replaces the
// pending one before its result is read, and no verdict is reached.
TEST(AliveCheck, IntervalOfTwoSecondsOrLessNeverCompletesARound) {
    for (uint16_t interval : {0, 1, 2}) {
        Lanpower lp = checkedPort(1, 1, interval);
        FakeIo io;
        aliveResetAt(lp, 0, 0, io);
        Driver d{lp, io};
        io.loss[0] = 100;
        for (int k = 0; k < 50; ++k) d.tick();
        EXPECT_EQ(io.count("probe 0"), 50) << interval;
        EXPECT_EQ(io.count("loss 0"), 0) << interval;
        EXPECT_EQ(lp.alive_state.alive_result[0], 0);
    }
}

TEST(AliveCheck, ProbesAcrossTheDayWrap) {
    Lanpower lp = checkedPort(3, 4, 4);
    FakeIo io;
    aliveResetAt(lp, 0, 86396, io);
    io.log.clear();
    aliveCheckAt(lp, 86398, io);  // 2 s: nothing due
    aliveCheckAt(lp, 0, io);      // 4 s across the wrap: probe
    io.loss[0] = 0;
    aliveCheckAt(lp, 2, io);      // 2 s: read
    aliveCheckAt(lp, 4, io);      // 4 s: probe
    EXPECT_EQ(io.count("probe 0"), 2);
    EXPECT_EQ(io.count("loss 0"), 1);
    EXPECT_EQ(lp.alive_state.time[0], 4u);
}

TEST(AliveCheck, SkipsPortsNotCheckedOrUnpoweredAndDropsAMissingResult) {
    Lanpower lp = checkedPort(3, 4);
    FakeIo io;
    aliveResetAt(lp, 0, 0, io);
    lp.pse_status.port_power_state[0] = 1;
    aliveCheckAt(lp, 10, io);
    lp.pse_status.port_power_state[0] = 2;
    // Just the value 1 turns the check on; another nonzero value does not.
    lp.poe_config.alive_enable[0] = 2;
    aliveCheckAt(lp, 12, io);
    EXPECT_EQ(io.count("probe"), 0);
    lp.poe_config.alive_enable[0] = 1;
    aliveCheckAt(lp, 14, io);
    // The pass at 16 comes 2 s after the one at 14, too early for a new probe, so it looks for the
    // result and finds none. Dropping the pending mark lets probing go on.
    io.exists[0] = false;  // removed meanwhile
    aliveCheckAt(lp, 16, io);
    EXPECT_EQ(lp.alive_state.ping_pending[0], 0);
    EXPECT_EQ(lp.alive_state.retry[0], 3) << "a missing result is not counted";
    EXPECT_EQ(io.count("loss"), 0);
}

// A probe that cannot be started is no failed probe: nothing is read or counted, the next pass
// tries again, and the console says it once until a probe starts again.
TEST(AliveCheck, AProbeThatCannotBeStartedIsSaidOncePerEpisodeAndNotCounted) {
    // With a round of one result and action 1, a single start wrongly counted as a failure would
    // hold the port off.
    Lanpower lp = checkedPort(1, 1);
    FakeIo io;
    aliveResetAt(lp, 0, 0, io);
    Driver d{lp, io};
    d.results("A");
    const char* said = "Device[0] alive probe could not be started.\n";
    // The second episode shows that a successful start in between makes the message due again.
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE("episode " + std::to_string(episode));
        io.startable[0] = false;
        io.log.clear();
        for (int k = 0; k < 20; ++k) d.tick();
        EXPECT_EQ(io.count(said), 1);
        // Waiting out the 4 s interval between tries would give about 10 in 20 ticks. The two
        // spare ticks allow for the interval of the last started probe.
        EXPECT_GE(io.count("unstarted 0"), 18) << "tried again at every pass";
        EXPECT_EQ(io.count("loss"), 0);
        EXPECT_EQ(lp.alive_state.alive_result[0], 1) << "the last judged round stands";
        EXPECT_EQ(lp.poe_config.port_alive_off[0], 0);
        io.startable[0] = true;
        EXPECT_EQ(d.results("A"), (std::vector<int>{1}));
        EXPECT_EQ(io.count(said), 1);
    }
    io.log.clear();
    EXPECT_EQ(d.results("F"), (std::vector<int>{2})) << "a failed probe that ran still counts";
    EXPECT_EQ(io.count("Device[0] will be turn off by alive check failed.\n"), 1);
}

TEST(AliveCheck, KillStepEndsTheMarkedPortsProbesOnceAndWaitsForAdminAndReload) {
    Lanpower lp = checkedPort(3, 4);
    FakeIo io;
    lp.alive_state.config_change[0] = 1;
    lp.alive_state.config_change[2] = 1;
    lp.poe_config.poe_admin = 0;
    aliveCheckAt(lp, 4, io);
    lp.poe_config.poe_admin = 1;
    io.reload = true;
    aliveCheckAt(lp, 6, io);
    EXPECT_TRUE(io.log.empty()) << "nothing while PoE is off or a reload is pending";
    // The mark is kept, so the kill is put off and not lost.
    EXPECT_EQ(lp.alive_state.config_change[0], 1);
    io.reload = false;
    aliveCheckAt(lp, 8, io);
    // The pass at 8 cleared the marks, so this one ends nothing more.
    aliveCheckAt(lp, 10, io);
    EXPECT_EQ(io.count("end "), 1);
    // Ports 0 and 2 give the mask 1 + 4 = 5. Port 0's own probe is due in the same pass, and the
    // kill has to come first or it would end the new probe.
    EXPECT_EQ(io.log.front(), "end 5");
    EXPECT_EQ(lp.alive_state.config_change[0], 0);
    EXPECT_EQ(lp.alive_state.config_change[2], 0);
}

TEST(AliveReset, StartsThePortAfreshAndKeepsTheReloadMarksAndRebooting) {
    // Retry 5, action 2 and reboot 30 differ from each other, so a setting copied into the wrong
    // field shows.
    Lanpower lp = checkedPort(5, 2, 4, 30);
    AliveState& a = lp.alive_state;
    a.config_change[0] = 1;
    a.rebooting[0] = 1;
    a.ping_pending[0] = 1;
    a.alive_result[0] = 2;
    a.round_answered[0] = 1;
    lp.poe_config.port_alive_off[0] = 1;
    FakeIo io;
    aliveResetAt(lp, 0, 1234, io);
    EXPECT_EQ(a.reboot_time[0], 30);
    EXPECT_EQ(a.time[0], 1234u);
    EXPECT_EQ(a.retry[0], 5);
    EXPECT_EQ(a.action[0], 2);
    EXPECT_EQ(lp.poe_config.port_alive_off[0], 0);
    EXPECT_EQ(a.ping_pending[0] + a.alive_result[0] + a.round_answered[0], 0);
    // Kept so that a reset between a reload and the next kill step does not cancel the ending of
    // the old probe.
    EXPECT_EQ(a.config_change[0], 1);
    EXPECT_EQ(a.rebooting[0], 1);
    // Without the removal, a result left by an earlier probe could be read as the new one's.
    EXPECT_EQ(io.log, (std::vector<std::string>{"remove 0"}));
}

TEST(ProbeCommand, FormatsTheAddressFromItsFourBytes) {
    char text[96];
    // The last byte, 200, is above 127 and would come out negative if the bytes were read as
    // signed.
    EXPECT_EQ(probeCommand(text, sizeof text, ip("192.168.1.200")),
              "ping -c 1 -W 1 192.168.1.200 | grep \"packets received\"");
    EXPECT_EQ(probeCommand(text, sizeof text, Ipv4{0}), "ping -c 1 -W 1 0.0.0.0 | grep \"packets received\"");
    // The full command takes 49 characters. An empty result keeps a cut-off command from being
    // used.
    EXPECT_EQ(probeCommand(text, 20, ip("10.0.0.1")), "") << "a buffer too small gives nothing";
}
