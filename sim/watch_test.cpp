// The live view: its frames for boards in known states, and the event history of a scripted board
// whose events happen at known board times.
#include "sim/watch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/chip_model.hpp"
#include "sim/state.hpp"

namespace {

// Monday 2026-12-14 08:00:00 UTC in milliseconds; the tests run in UTC.
constexpr int64_t kMonday8 = 1797235200000;

class InUtc : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);  // board time is the local time of the board's clock
        tzset();
    }
};

// A snapshot as lanpowerd writes it, cut to the fields the view shows; time_s is Monday
// 2026-12-14 08:00:02.
const char* kJson = R"({"time_s":1797235202,"ports":[
  {"port":0,"power_state":2,"enable":1,"sched_on":0,"sched_reboot":0,"alive_result":1,"alive_off":0,"alive_enable":1,"alive_rebooting":0,"voltage_v":52.00},
  {"port":1,"power_state":1,"enable":2,"sched_on":1,"sched_reboot":1,"alive_result":0,"alive_off":0,"alive_enable":1,"alive_rebooting":1,"voltage_v":0.00},
  {"port":2,"power_state":1,"enable":1,"sched_on":0,"sched_reboot":0,"alive_result":2,"alive_off":1,"alive_enable":1,"alive_rebooting":0,"voltage_v":0.00},
  {"port":3,"power_state":1,"enable":0,"sched_on":0,"sched_reboot":0,"alive_result":2,"alive_off":0,"alive_enable":0,"alive_rebooting":0,"voltage_v":0.00}]})";

watch::Snapshot poweredBoard() {
    watch::Snapshot s;
    chip::initIdle(s.chip);
    sim::Device camera{};
    camera.pd_class = 3;
    camera.current_ma = 150;
    camera.voltage_v = 52;
    camera.power_w = 7;
    chip::attach(s.chip, 0, camera, chip::kNoClock);
    chip::writeRegister(s.chip, 0x12, 0x0F, chip::kNoClock);  // ports 0 and 1 Auto
    s.chip_ok = true;
    s.status_json = kJson;
    s.deli = "2, 1, 1, 1\n";
    s.status = "3, 10, 12, 2\n";
    s.cls = "3, 0, 0, 0\n";
    s.portcur = "150.00, 0.00, 0.00, 0.00\n";
    s.portpwr = "7, 0, 0, 0\n";
    s.temp = "27, 0\n";
    s.supply = "52.00\n";
    s.budget = "144\n";
    s.usage = "1\n";
    s.internet_status = "1\n";
    s.internet_led = "1\n";
    s.link_led = "0\n";
    s.switch_pos = "1\n";
    s.poe_ready = "1\n";
    return s;
}

watch::Event event(int64_t ms, const std::string& who, const std::string& text) {
    watch::Event e;
    e.ms = ms;
    e.who = who;
    e.text = text;
    return e;
}

using WatchFrame = InUtc;

// Without a width the port table has every column; the codes carry their words.
TEST_F(WatchFrame, BoardsInKnownStates) {
    struct Case {
        const char* name;
        watch::Snapshot snapshot;
        std::vector<std::string> expected;  // the frame's lines up to the event list
    } cases[] = {
        {"nothing published yet", watch::Snapshot{},
         {"board /b  (no board time yet)  PoE not ready",
          "port  mode       power  class  status         mA       V      W    enable  schedule       alive",
          "0     -          -      -      -              -        -      -    -       -              -",
          "1     -          -      -      -              -        -      -    -       -              -",
          "2     -          -      -      -              -        -      -    -       -              -",
          "3     -          -      -      -              -        -      -    -       -              -",
          "temperature - C  supply - V  budget - W  usage level -", "internet - (LED -)  link LED -  switch -",
          "no snapshot yet", "events (board time; ~ where the source gave none)"}},
        {"a camera powered, a scheduled port in its reboot minute, a port held off by the alive check",
         poweredBoard(),
         {"board /b  Mon 2026-12-14 08:00:02  PoE ready",
          "port  mode       power  class  status         mA       V      W    enable  schedule       alive",
          "0     Auto       on     3      3 delivering   150.00   52.00  7    on      -              probing, ok",
          "1     Auto       off    0      10 searching   0.00     0.00   0    sched   window+reboot  rebooting",
          "2     Shutdown   off    0      12 disabled    0.00     0.00   0    on      -              held off, FAILED",
          "3     Shutdown   off    0      2 no device    0.00     0.00   0    off     -              FAILED",
          "temperature 27 C  supply 52.00 V  budget 144 W  usage level 1", "internet up (LED on)  link LED off  switch 1",
          "no snapshot yet", "events (board time; ~ where the source gave none)"}},
    };
    for (const Case& c : cases) {
        watch::Frame f;
        f.root = "/b";
        f.snapshot = c.snapshot;
        EXPECT_EQ(watch::frameLines(f, 0, 0), c.expected) << c.name;
    }
}

// At 80 columns the table drops the voltage and shortens the names, and no line reaches the
// last column; the event list fills the rest of the height, newest last, under the pinned step.
TEST_F(WatchFrame, FitsTheTerminal) {
    watch::EventLog log;
    log.add(event(kMonday8, "tour", "the access point on port 1 hangs: the alive check power-cycles it"));
    for (int i = 0; i < 30; ++i)
        log.add(event(kMonday8 + 1000 * i, "lanpowerd", "a console line long enough to need cutting at eighty columns " +
                                                            std::to_string(i)));
    watch::Frame f;
    f.root = "/tmp/lanpower-demo.XXXXXX";
    f.snapshot = poweredBoard();
    f.events = &log;
    for (const auto [width, height] : {std::pair{80, 24}, std::pair{160, 50}, std::pair{60, 16}}) {
        const std::vector<std::string> lines = watch::frameLines(f, width, height);
        ASSERT_EQ(static_cast<int>(lines.size()), height) << width;
        for (const std::string& line : lines) EXPECT_LT(static_cast<int>(line.size()), width) << line;
        EXPECT_EQ(lines[1].rfind("step 1 at 08:00:00: the access point", 0), 0u) << lines[1];
        const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return !l.empty(); });
        EXPECT_EQ(last->rfind(" 08:00:29.000 lanpowerd: a console line", 0), 0u) << width << ": " << *last;
    }
    const std::vector<std::string> narrow = watch::frameLines(f, 80, 24);
    EXPECT_EQ(narrow[2], "  power-cycles it");  // the step wraps onto a second line
    EXPECT_EQ(narrow[3], "p mode pwr cls status         mA      W   en    schedule      alive");
    EXPECT_EQ(narrow[4], "0 Auto on  3   3 delivering   150.00  7   on    -             probing, ok");
    EXPECT_EQ(narrow[6], "2 Shut off 0   12 disabled    0.00    0   on    -             held off, FAILED");
    EXPECT_EQ(narrow[11], "events (board time; ~ where the source gave none)");
    EXPECT_EQ(narrow[12].substr(0, 14), " 08:00:18.000 ");  // 12 rows left: the last 12 events
}

// What a technician needs beside the table: a port that its schedule holds off says so, the
// ports' descriptions, the configuration lock while it is held, and no made-up time.
TEST_F(WatchFrame, SaysWhyAPortIsOffAndWhatHoldsTheBoard) {
    const std::string scheduled_closed = R"({"enable":2,"sched_on":0})", scheduled_open = R"({"enable":2,"sched_on":1})",
                      plain = R"({"enable":1,"sched_on":0})";
    EXPECT_EQ(watch::statusText("3, 12, 12, 12\n", 1, scheduled_closed), "off (schedule)");
    EXPECT_EQ(watch::statusText("3, 12, 12, 12\n", 1, scheduled_open), "12 disabled");
    EXPECT_EQ(watch::statusText("3, 12, 12, 12\n", 2, plain), "12 disabled");
    EXPECT_EQ(watch::statusText("3, 2, 12, 12\n", 1, scheduled_closed), "2 no device");
    EXPECT_EQ(watch::statusText("", 0, scheduled_closed), "-");

    watch::EventLog log;
    watch::Event unknown = event(0, "lanpowerd", "started without a board clock");
    unknown.exact = false;
    log.add(unknown);
    log.add(event(kMonday8, "tour", "step one"));
    watch::Frame f;
    f.root = "/b";
    f.snapshot = poweredBoard();
    f.snapshot.settings.port_desc[0] = "Camera hall";
    f.snapshot.settings.port_desc[2] = "Light";
    f.snapshot.settings.config_lock = true;
    f.events = &log;
    const std::vector<std::string> lines = watch::frameLines(f, 0, 0);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("ports: 0 \"Camera hall\"  2 \"Light\"")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("configuration lock held (/tmp/poe_config_lock): port status polling waits"));
    EXPECT_TRUE(has("~?            lanpowerd: started without a board clock")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(" 08:00:00.000 tour: step one"));
    f.snapshot.settings = {};
    const std::vector<std::string> plain_lines = watch::frameLines(f, 0, 0);
    EXPECT_EQ(plain_lines.size(), lines.size() - 2) << "neither line without a description or the lock";
}

TEST_F(WatchFrame, StatusWordsBesideTheCodes) {
    struct Case {
        int code;
        const char* word;
    } cases[] = {{0, ""}, {1, "over budget"}, {2, "no device"}, {3, "delivering"}, {4, "off"},
                 {10, "searching"}, {12, "disabled"}, {13, ""}};
    for (const Case& c : cases) EXPECT_STREQ(watch::statusWord(c.code), c.word) << c.code;
}

// The line that says whether the board runs: never a frozen view of a stopped board, and a
// reboot that does not look like a fault.
TEST_F(WatchFrame, SaysWhetherTheBoardRuns) {
    const std::vector<watch::Program> all_up = {{"lanpowerd", true}, {"inetwatch", true}};
    const std::vector<watch::Program> lanpowerd_down = {{"lanpowerd", false}, {"inetwatch", true}};
    const std::vector<watch::Program> all_down = {{"lanpowerd", false}, {"inetwatch", false}};
    watch::EventLog no_reboot, one_reboot, reboots;
    one_reboot.add(event(kMonday8 + 6000, "reboot", "reboot requested"));
    for (int i = 0; i < 3; ++i) reboots.add(event(kMonday8 + 6000 + 3000 * i, "reboot", "reboot requested"));
    struct Case {
        const char* name;
        std::vector<watch::Program> programs;
        int64_t age;
        bool real_time;
        const watch::EventLog* log;
        const char* line;
    } cases[] = {
        {"running", all_up, 1, false, &no_reboot, "lanpowerd, inetwatch running, snapshot 1 s old"},
        {"a daemon stopped", lanpowerd_down, 40, false, &no_reboot,
         "lanpowerd not running / last snapshot 40 s ago"},
        {"no pid files, no new snapshot", {}, 11, false, &no_reboot,
         "no snapshot for 11 s: lanpowerd stopped or stalls"},
        {"no pid files, fresh snapshot on the real clock", {}, 2, true, &no_reboot, "snapshot 2 s (real time) old"},
        {"a reboot the board survives", all_up, 1, false, &reboots,
         "reboot requested at 08:00:06 (3x): the simulated board does not restart, so it is asked again"},
        {"a reboot that ended the programs", all_down, 30, false, &one_reboot,
         "board rebooted at 08:00:06: its programs have ended (a simulated board stays down)"},
    };
    for (const Case& c : cases) {
        watch::Frame f;
        f.programs = c.programs;
        f.snapshot_age_s = c.age;
        f.age_in_real_time = c.real_time;
        f.events = c.log;
        EXPECT_EQ(watch::boardStateLine(f), c.line) << c.name;
    }
}

TEST(WatchEvents, StampsEndTheLine) {
    struct Case {
        const char* line;
        bool stamped;
        int64_t ms;
        const char* rest;
        int micros = 0;
    } cases[] = {
        {"7 write 12 03 \"D   3\" @1797235200.042", true, 1797235200042, "7 write 12 03 \"D   3\""},
        {"7 write 12 03 \"D   3\" @1797235200.042917", true, 1797235200042, "7 write 12 03 \"D   3\"", 917},
        {"6 four digits @1797235201.5000", false, 0, "6 four digits @1797235201.5000"},
        {"6 seven digits @1797235201.5000000", false, 0, "6 seven digits @1797235201.5000000"},
        {"6 a message @ the end @1797235201.500", true, 1797235201500, "6 a message @ the end"},
        {"6 no stamp", false, 0, "6 no stamp"},
        {"6 cut stamp @1797235201.5", false, 0, "6 cut stamp @1797235201.5"},
        {"6 stamp with trailing text @1797235201.500 x", false, 0, "6 stamp with trailing text @1797235201.500 x"},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        int64_t ms = 0;
        int micros = -1;
        EXPECT_EQ(watch::splitStamp(line, &ms, &micros), c.stamped) << c.line;
        EXPECT_EQ(line, c.rest);
        if (c.stamped) EXPECT_EQ(ms, c.ms) << c.line;
        if (c.stamped) EXPECT_EQ(micros, c.micros) << c.line;
    }
}

TEST(WatchEvents, WhatEachSourceLineSays) {
    using K = watch::SourceKind;
    struct Case {
        K kind;
        const char* line;
        const char* who;  // nullptr: no event
        int pid;
        const char* text;
    } cases[] = {
        {K::Trace, "42 write 12 33 \"D  33\"", "", 42, "reg 12 <- 33: ports Auto Shut Auto Shut"},
        {K::Trace, "42 write 12 1b \"D  1b\"", "", 42, "reg 12 <- 1b: ports Auto Semi Man Shut"},
        {K::Trace, "42 write 14 ff \"D  ff\"", nullptr, 0, ""},  // the commit that follows every write
        {K::Trace, "42 read 12 33 \"  33\"", nullptr, 0, ""},
        {K::Trace, "garbage", nullptr, 0, ""},
        {K::Syslog, "6 Notice: [PD Alive Check] Port 2 is not alive.", "syslog", 0,
         "Notice: [PD Alive Check] Port 2 is not alive."},
        // lanpowerd's copy of a history line, which the view shows from the history itself.
        {K::Syslog, "6 1797235201 2026-12-14 08:00:01 port=1 event=on cause=schedule seq=8", nullptr, 0, ""},
        {K::Console, "9532 lanpowerd: PoE ready.", "lanpowerd", 9532, "PoE ready."},
        {K::Console, "9532 lanpowerd: ", nullptr, 0, ""},
        {K::Reboot, "reboot", "reboot", 0, "reboot requested"},
        {K::Reboot, "reboot -f", "reboot", 0, "reboot requested (-f)"},
        {K::Tour, "the internet goes down", "tour", 0, "the internet goes down"},
    };
    for (const Case& c : cases) {
        watch::Event e;
        ASSERT_EQ(watch::parseEvent(c.kind, c.line, &e), c.who != nullptr) << c.line;
        if (c.who == nullptr) continue;
        EXPECT_EQ(e.who, c.who) << c.line;
        EXPECT_EQ(e.pid, c.pid) << c.line;
        EXPECT_EQ(e.text, c.text) << c.line;
    }
}

TEST(WatchEvents, TheLogKeepsTimeOrder) {
    watch::EventLog log(4);
    log.add(event(3000, "a", "third"));
    log.add(event(1000, "a", "first"));  // arrives late: goes to its place
    log.add(event(3000, "b", "third, learnt later"));
    log.add(event(2000, "b", "second"));
    std::vector<std::string> texts;
    for (const auto& e : log.events()) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third", "third, learnt later"}));
    log.add(event(4000, "a", "fourth"));  // beyond the capacity the oldest goes
    EXPECT_EQ(log.events().front().text, "second");
    EXPECT_EQ(log.events().back().seq, 5u);
    EXPECT_EQ(watch::currentStep(log).number, 0);
}

TEST(WatchEvents, TheStepIsTheLastCaption) {
    watch::EventLog log;
    log.add(event(1000, "tour", "one"));
    log.add(event(2000, "tour", "two"));
    log.add(event(3000, "tour", "not seen: its effect"));
    log.add(event(2500, "lanpowerd", "PoE ready."));
    const watch::Step step = watch::currentStep(log);
    EXPECT_EQ(step.number, 2);
    EXPECT_EQ(step.ms, 2000);
    EXPECT_EQ(step.text, "two");
}

// A scripted board: each source gets lines whose board times are known, written source by source
// and out of time order, as the view finds them when it polls late.
class ScriptedBoard : public InUtc {
protected:
    void SetUp() override {
        InUtc::SetUp();
        char dir[] = "/tmp/watch_test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        for (const char* sub : {"/sim", "/log", "/tmp", "/proc"}) std::filesystem::create_directories(root_ + sub);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void append(const std::string& path, const std::string& text) const {
        std::ofstream(root_ + path, std::ios::app) << text;
    }
    // " @<s>.<ms>" of kMonday8 + ms, or " @<s>.<us>" with the microseconds past it.
    static std::string at(int64_t ms, int micros = -1) {
        const int64_t t = kMonday8 + ms;
        char stamp[32];
        if (micros < 0)
            std::snprintf(stamp, sizeof stamp, " @%lld.%03lld", static_cast<long long>(t / 1000),
                          static_cast<long long>(t % 1000));
        else
            std::snprintf(stamp, sizeof stamp, " @%lld.%03lld%03d", static_cast<long long>(t / 1000),
                          static_cast<long long>(t % 1000), micros);
        return stamp;
    }
    static std::vector<std::string> listed(const watch::EventLog& log) {
        std::vector<std::string> lines;
        for (const auto& e : log.events()) {
            const std::string who = e.who.empty() ? log.nameOf(e.pid) : e.who;
            lines.push_back((e.exact ? "" : "~") + watch::clockText(e.ms) + " " + who + ": " + e.text);
        }
        return lines;
    }

    std::string root_;
};

TEST_F(ScriptedBoard, EventsInTheOrderTheyHappenedWithTheirOwnTimes) {
    // What happened: 08:00:00.100 the tour's caption; .200 lanpowerd says it reloads; .300 it
    // writes the mode register; 08:00:01.000 syslog; 08:00:02.500 a reboot request.
    append("/sim/reboot.log", "reboot" + at(2500) + "\n");
    append("/sim/syslog", "6 Notice: [PD Alive Check] Port 1 is not alive." + at(1000) + "\n");
    append("/sim/trace", "9532 read 70 20 \"  20\"" + at(290) + "\n9532 write 12 03 \"D   3\"" + at(300) + "\n");
    append("/sim/console", "9532 lanpowerd: poeConfigInit" + at(200) + "\n");
    append("/log/tour.log", "the web interface switches port 1 off" + at(100) + "\n");
    watch::EventReader reader(root_);
    watch::EventLog log;
    reader.poll(kMonday8 + 5000, nullptr, log);
    EXPECT_EQ(listed(log), (std::vector<std::string>{
                               "08:00:00.100 tour: the web interface switches port 1 off",
                               "08:00:00.200 lanpowerd: poeConfigInit",
                               "08:00:00.300 lanpowerd: reg 12 <- 03: ports Auto Shut Shut Shut",
                               "08:00:01.000 syslog: Notice: [PD Alive Check] Port 1 is not alive.",
                               "08:00:02.500 reboot: reboot requested",
                           }));

    // Later polls: a console line that happened before the syslog line goes before it; a line
    // without a stamp gets the time the view saw it, marked; a line's rest arrives later; what was
    // listed keeps its time.
    append("/sim/console", "9532 lanpowerd: Device[1] will be turn off" + at(900) + "\n9532 lanpowerd: par");
    append("/sim/syslog", "6 a line from a board without the trace clock\n");
    reader.poll(kMonday8 + 7000, nullptr, log);
    append("/sim/console", std::string("tial line") + at(6000) + "\n");
    reader.poll(kMonday8 + 8000, nullptr, log);
    EXPECT_EQ(listed(log), (std::vector<std::string>{
                               "08:00:00.100 tour: the web interface switches port 1 off",
                               "08:00:00.200 lanpowerd: poeConfigInit",
                               "08:00:00.300 lanpowerd: reg 12 <- 03: ports Auto Shut Shut Shut",
                               "08:00:00.900 lanpowerd: Device[1] will be turn off",
                               "08:00:01.000 syslog: Notice: [PD Alive Check] Port 1 is not alive.",
                               "08:00:02.500 reboot: reboot requested",
                               "08:00:06.000 lanpowerd: partial line",
                               "~08:00:07.000 syslog: a line from a board without the trace clock",
                           }));

    // A cleared trace is read again from its start.
    std::ofstream(root_ + "/sim/trace", std::ios::trunc) << "9532 write 12 0f \"D   f\"" + at(9000) + "\n";
    reader.poll(kMonday8 + 9500, nullptr, log);
    EXPECT_EQ(listed(log).back(), "08:00:09.000 lanpowerd: reg 12 <- 0f: ports Auto Auto Shut Shut");

    // Within one board millisecond the microseconds keep the order in which one program wrote its
    // lines, though the trace is read before the console.
    append("/sim/trace", "9532 write 12 03 \"D   3\"" + at(9600, 640) + "\n");
    append("/sim/console", "9532 lanpowerd: Device[1] will be turn off" + at(9600, 95) + "\n");
    reader.poll(kMonday8 + 9700, nullptr, log);
    const std::vector<std::string> all = listed(log);
    EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()),
              (std::vector<std::string>{"08:00:09.600 lanpowerd: Device[1] will be turn off",
                                        "08:00:09.600 lanpowerd: reg 12 <- 03: ports Auto Shut Shut Shut"}));
}

// A status file's change is stamped with the file's modification time on the board's clock; the
// first look only learns the state (the file is rewritten every round, its time is not a change's).
// A long run's trace is a ring: the newest accesses stay, the whole never passes twice the limit,
// and a view that polls now and then sees every write once, also across a turn-over.
TEST_F(ScriptedBoard, TheTraceIsARingAndTheViewMissesNothingOfIt) {
    sim::BoardState state{};
    chip::initIdle(state);
    ASSERT_TRUE(sim::writeNewState(root_.c_str(), state));
    sim::setTraceLimit(400);
    watch::EventReader reader(root_);
    watch::EventLog log;
    for (int i = 0; i < 60; ++i) {
        {
            sim::Session session(root_.c_str());
            ASSERT_TRUE(session.ok());
            session.trace("write 12 %02x", i);
            session.trace("write 14 ff");
        }
        if (i % 7 == 0) reader.poll(kMonday8, nullptr, log);
    }
    reader.poll(kMonday8, nullptr, log);
    sim::setTraceLimit(0);
    std::vector<std::string> seen;
    for (const auto& e : log.events()) seen.push_back(e.text.substr(0, 12));
    std::vector<std::string> wanted;
    for (int i = 0; i < 60; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "reg 12 <- %02x", i);
        wanted.push_back(text);
    }
    EXPECT_EQ(seen, wanted);
    const auto size = [&](const char* name) { return std::filesystem::file_size(root_ + "/sim/" + name); };
    EXPECT_LE(size("trace"), 400u);
    EXPECT_LE(size("trace.1"), 400u);
    std::ifstream trace(root_ + "/sim/trace");
    std::string line, last;
    while (std::getline(trace, line)) last = line;
    EXPECT_NE(last.find(" write 14 ff"), std::string::npos) << "whole lines, the newest last: " << last;
    {
        sim::Session session(root_.c_str());
        session.clearTrace();
    }
    EXPECT_EQ(size("trace"), 0u);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/sim/trace.1"));
}

TEST_F(ScriptedBoard, StatusFileChangesAtTheirBoardTime) {
    // The board's clock: real time 1000 s read 08:00:00, running ten times as fast.
    const sim::BoardClock clock{1000LL * 1000000000, kMonday8 * 1000000, 10};
    auto write = [&](const std::string& path, const char* text, int64_t real_ms) {
        std::ofstream(root_ + path, std::ios::trunc) << text;
        const timespec times[2] = {{static_cast<time_t>(real_ms / 1000), (real_ms % 1000) * 1000000},
                                   {static_cast<time_t>(real_ms / 1000), (real_ms % 1000) * 1000000}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root_ + path).c_str(), times, 0), 0);
    };
    write("/tmp/internet_status", "1\n", 1000000);
    write("/proc/SWITCH_STATUS", "1\n", 1000000);
    watch::EventReader reader(root_);
    watch::EventLog log;
    reader.poll(kMonday8, &clock, log);
    EXPECT_TRUE(log.events().empty());
    write("/tmp/internet_status", "0\n", 1000500);  // half a real second later: 08:00:05
    write("/proc/SWITCH_STATUS", "2\n", 1001250);   // 08:00:12.500
    reader.poll(kMonday8 + 20000, &clock, log);
    EXPECT_EQ(listed(log), (std::vector<std::string>{"08:00:05.000 inetwatch: internet down",
                                                     "08:00:12.500 board: operation-mode switch 1 -> 2"}));
}

// lanpowerd's history is replaced whole and drops its oldest lines: the view takes the lines above
// the last seq= it took, each at the board second it carries, among the other sources' events.
TEST_F(ScriptedBoard, TheDaemonsHistoryAtItsOwnBoardSeconds) {
    const auto line = [](int64_t s, const char* rest) {
        const time_t t = static_cast<time_t>(kMonday8 / 1000 + s);
        struct tm utc {};
        gmtime_r(&t, &utc);
        char text[160];
        std::snprintf(text, sizeof text, "%lld %04d-%02d-%02d %02d:%02d:%02d %s\n", static_cast<long long>(t),
                      utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, rest);
        return std::string(text);
    };
    const auto replace = [&](const std::string& text) { std::ofstream(root_ + "/tmp/poe_events", std::ios::trunc) << text; };
    append("/sim/trace", "9532 write 12 03 \"D   3\"" + at(2300) + "\n");
    append("/log/tour.log", "the web interface switches port 1 off" + at(1500) + "\n");
    replace(line(0, "port=- event=start cause=boot seq=1") + line(2, "port=1 event=off cause=disabled seq=2"));
    watch::EventReader reader(root_);
    watch::EventLog log;
    reader.poll(kMonday8 + 3000, nullptr, log);
    EXPECT_EQ(listed(log), (std::vector<std::string>{
                               "08:00:00.000 history: board start: boot",
                               "08:00:01.500 tour: the web interface switches port 1 off",
                               "08:00:02.000 history: port 1 off: disabled",
                               "08:00:02.300 : reg 12 <- 03: ports Auto Shut Shut Shut",
                           }));

    // The file rewritten with its oldest line gone and two new ones, one of them of a second the
    // view has listed already: only the new lines come, at their own times, none twice.
    replace(line(2, "port=1 event=off cause=disabled seq=2") + line(2, "port=2 event=lost cause=no-device status=2 seq=3") +
            line(5, "port=- event=reload cause=request items=port_enable seq=4") + "1797235 torn");
    reader.poll(kMonday8 + 6000, nullptr, log);
    reader.poll(kMonday8 + 7000, nullptr, log);
    EXPECT_EQ(listed(log), (std::vector<std::string>{
                               "08:00:00.000 history: board start: boot",
                               "08:00:01.500 tour: the web interface switches port 1 off",
                               "08:00:02.000 history: port 1 off: disabled",
                               "08:00:02.000 history: port 2 lost: no-device status=2",
                               "08:00:02.300 : reg 12 <- 03: ports Auto Shut Shut Shut",
                               "08:00:05.000 history: board reload: request items=port_enable",
                           }));

    // A board whose RAM went starts its history again at seq=1: every line of it counts.
    replace(line(9, "port=- event=start cause=boot seq=1"));
    reader.poll(kMonday8 + 9500, nullptr, log);
    EXPECT_EQ(listed(log).back(), "08:00:09.000 history: board start: boot");
    EXPECT_EQ(log.events().size(), 7u);
}

}  // namespace
