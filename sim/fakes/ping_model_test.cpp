// The fake ping's argument forms, busybox timing and texts, and the board's answers.
#include "sim/fakes/ping_model.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

namespace fakeping {
namespace {

// Tests argument parsing, the run loop and the board's answers separately. The run tests use
// ScriptedWorld, which picks replies by sequence number and adds up the requested sleeps, so a
// ten-second wait takes no real time and its length can be compared exactly. The answer tests call
// answerFor directly on a hand-built BoardState. parse puts a program name in front because
// parseArgs starts reading at index 1.
bool parse(std::vector<const char*> args, Options& o, std::string& error) {
    args.insert(args.begin(), "ping");
    return parseArgs(static_cast<int>(args.size()), args.data(), o, error);
}

// Every case starts from fresh Options, so a wait_s of 10 or a count of 0 in a row is the default,
// left alone when its flag is absent. In the "-qc" row the cluster sets quiet first, and c then
// takes its value from the next word.
TEST(PingArgs, TakesBusyboxForms) {
    struct Case {
        std::vector<const char*> args;
        unsigned count, wait_s, deadline_s;
        bool quiet;
    } cases[] = {
        {{"-c", "1", "-W", "1", "127.0.0.2"}, 1, 1, 0, false},
        {{"8.8.8.8", "-c", "1", "-w", "1"}, 1, 10, 1, false},  // inetwatch puts the address first
        {{"-c3", "-W2", "10.0.0.1"}, 3, 2, 0, false},
        {{"-qc", "2", "10.0.0.1"}, 2, 10, 0, true},
        {{"-4", "--", "10.0.0.1"}, 0, 10, 0, false},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(parse(c.args, o, error)) << error;
        EXPECT_EQ(o.count, c.count);
        EXPECT_EQ(o.wait_s, c.wait_s);
        EXPECT_EQ(o.deadline_s, c.deadline_s);
        EXPECT_EQ(o.quiet, c.quiet);
    }
}

// {"-c", "1"} is refused although the option is well formed: the 1 is used up as its value and no
// address remains. Each refusal must also leave a message.
TEST(PingArgs, RefusesWhatBusyboxRefuses) {
    const std::vector<std::vector<const char*>> cases = {
        {}, {"-c", "1"}, {"-c", "x", "10.0.0.1"}, {"-c"}, {"-x", "10.0.0.1"}, {"10.0.0.1", "10.0.0.2"},
    };
    for (const auto& args : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(parse(args, o, error)) << args.size();
        EXPECT_FALSE(error.empty());
    }
}

// Answers packets from a script and records the sleeps instead of taking them.
class ScriptedWorld : public World {
public:
    explicit ScriptedWorld(std::vector<Reply> replies) : replies_(std::move(replies)) {}
    Answer send(unsigned seq) override {
        // The last reply repeats once the script runs out, so {A} answers every packet. The script
        // must hold at least one reply, since back() needs an element.
        Reply r = seq < replies_.size() ? replies_[seq] : replies_.back();
        return {r, 412, 64};
    }
    // Never reports an interrupt, so a run here needs a count, a deadline or an unreachable reply
    // to end; a stalled reply would keep runPing sleeping for ever.
    bool sleepSeconds(unsigned s) override {
        slept += s;
        return true;
    }
    void out(const std::string& line) override { lines.push_back(line); }
    void err(const std::string& line) override { errors.push_back(line); }

    unsigned slept = 0;
    std::vector<std::string> lines, errors;

private:
    std::vector<Reply> replies_;
};

constexpr Reply A = Reply::answered;
constexpr Reply S = Reply::silent;

// Durations, counts and statuses as busybox 1.35 ping gave them against loopback.
TEST(PingRun, FollowsBusyboxTiming) {
    // seconds is the sum of all sleeps, both between packets and at the end. For count 2, wait 3
    // and no replies that is 1 + 3 = 4; for {S, A} it is 1 between the packets and 1 after the
    // last, so 2. A deadline of 2 allows packets at 0 and 1 seconds, then sleeps the remaining
    // second and skips the final wait.
    struct Case {
        unsigned count, wait_s, deadline_s;
        std::vector<Reply> replies;
        unsigned seconds, transmitted, received;
        int status;
    } cases[] = {
        {1, 1, 0, {A}, 0, 1, 1, 0},
        {2, 10, 0, {A}, 1, 2, 2, 0},
        {1, 1, 0, {S}, 1, 1, 0, 1},
        {1, 10, 1, {S}, 10, 1, 0, 1},  // -c 1 -w 1: the deadline is not looked at after the last packet
        {3, 1, 0, {S}, 3, 3, 0, 1},
        {2, 3, 0, {S}, 4, 2, 0, 1},
        {3, 10, 2, {S}, 2, 2, 0, 1},
        {0, 10, 2, {S}, 2, 2, 0, 1},
        {0, 10, 2, {A}, 2, 2, 2, 0},
        {3, 10, 1, {A}, 1, 1, 1, 1},   // a deadline before -c replies: failure
        {2, 10, 0, {S, A}, 2, 2, 1, 0}, // some answered: one more second for the rest
    };
    for (const Case& c : cases) {
        Options o;
        o.count = c.count;
        o.wait_s = c.wait_s;
        o.deadline_s = c.deadline_s;
        o.host = "10.0.0.1";
        ScriptedWorld world(c.replies);
        Result r = runPing(o, "10.0.0.1", world);
        // Names the row's options in any failure of the expectations below it.
        SCOPED_TRACE(testing::Message() << "-c " << c.count << " -W " << c.wait_s << " -w " << c.deadline_s);
        EXPECT_EQ(world.slept, c.seconds);
        EXPECT_EQ(r.transmitted, c.transmitted);
        EXPECT_EQ(r.received, c.received);
        EXPECT_EQ(r.status, c.status);
    }
}

// Host and address differ here, so the texts show which is used where: both in the first line, the
// address in the reply, the host in the statistics. The silent second packet prints nothing but
// counts as lost: (2 - 1) * 100 / 2 = 50. With a single reply, min, avg and max are equal.
TEST(PingRun, PrintsBusyboxTexts) {
    Options o;
    o.count = 2;
    o.host = "10.1";
    ScriptedWorld world({A, S});
    runPing(o, "10.0.0.1", world);
    const std::vector<std::string> expected = {
        "PING 10.1 (10.0.0.1): 56 data bytes",
        "64 bytes from 10.0.0.1: seq=0 ttl=64 time=0.412 ms",
        "",
        "--- 10.1 ping statistics ---",
        "2 packets transmitted, 1 packets received, 50% packet loss",
        "round-trip min/avg/max = 0.412/0.412/0.412 ms",
    };
    EXPECT_EQ(world.lines, expected);
}

// The opening line is already out when the first send fails, so it is the only standard output;
// the failure text goes to the error stream.
TEST(PingRun, UnreachableEndsWithoutStatistics) {
    Options o;
    o.count = 1;
    o.host = "8.8.8.8";
    ScriptedWorld world({Reply::unreachable});
    Result r = runPing(o, "8.8.8.8", world);
    EXPECT_TRUE(r.unreachable);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(world.lines, std::vector<std::string>{"PING 8.8.8.8 (8.8.8.8): 56 data bytes"});
    EXPECT_EQ(world.errors, std::vector<std::string>{"ping: sendto: Network is unreachable"});
}

// inet_aton stores network byte order, the order in which answerFor compares addresses with those
// of the ports.
uint32_t ip(const char* text) {
    in_addr a{};
    inet_aton(text, &a);
    return a.s_addr;
}

TEST(PingAnswer, DevicesAndTheInternet) {
    // Must not be zero: a powered_at_ms of 0 is how the cases below make a device unpowered.
    constexpr uint64_t kPowerOn = 1'000'000;
    sim::BoardState base{};
    sim::Device& d = base.ports[1];
    d.attached = 1;
    d.answers_ping = 1;
    d.ip = ip("127.0.0.3");
    d.boot_ms = 5000;
    d.powered_at_ms = kPowerOn;
    // The copy is attached, powered and booted like port 1, so only its answers_ping of 0 keeps it
    // silent.
    base.ports[2] = d;
    base.ports[2].ip = ip("203.0.113.7");
    base.ports[2].answers_ping = 0;

    // change edits the case's own copy of the board; nullptr leaves it as built. The first two
    // rows mark the boot boundary: with boot_ms 5000 the device answers at exactly 5000 ms after
    // power-on but not at 4999. The outside-address row has the internet up, so it would be
    // answered if a silent device did not claim its address.
    struct Case {
        const char* what;
        const char* address;
        uint64_t now_ms;
        uint8_t internet_up;
        void (*change)(sim::BoardState&);
        Reply reply;
    } cases[] = {
        {"booted device", "127.0.0.3", kPowerOn + 5000, 0, nullptr, Reply::answered},
        {"still booting", "127.0.0.3", kPowerOn + 4999, 1, nullptr, Reply::silent},
        {"unpowered", "127.0.0.3", kPowerOn + 9000, 1, [](sim::BoardState& s) { s.ports[1].powered_at_ms = 0; },
         Reply::silent},
        {"unwilling", "127.0.0.3", kPowerOn + 9000, 1, [](sim::BoardState& s) { s.ports[1].answers_ping = 0; },
         Reply::silent},
        {"detached", "127.0.0.3", kPowerOn + 9000, 1, [](sim::BoardState& s) { s.ports[1].attached = 0; },
         Reply::silent},
        {"stalling", "127.0.0.3", kPowerOn, 1, [](sim::BoardState& s) { s.ports[1].answers_ping = 2; },
         Reply::stalled},
        {"stalling but unpowered", "127.0.0.3", kPowerOn, 1,
         [](sim::BoardState& s) { s.ports[1].answers_ping = 2, s.ports[1].powered_at_ms = 0; }, Reply::silent},
        {"local, no device", "192.168.1.20", kPowerOn, 1, nullptr, Reply::silent},
        {"device on an outside address", "203.0.113.7", kPowerOn + 9000, 1, nullptr, Reply::silent},
        {"internet up", "8.8.8.8", kPowerOn, 1, nullptr, Reply::answered},
        {"internet down", "8.8.8.8", kPowerOn, 0, nullptr, Reply::silent},
        {"no route", "8.8.8.8", kPowerOn, kInternetNoRoute, nullptr, Reply::unreachable},
    };
    for (const Case& c : cases) {
        // A new copy for each case, because both change and answerFor may modify the state.
        sim::BoardState s = base;
        s.internet_up = c.internet_up;
        if (c.change) c.change(s);
        EXPECT_EQ(answerFor(s, ip(c.address), c.now_ms).reply, c.reply) << c.what;
    }
}

}  // namespace
}  // namespace fakeping
