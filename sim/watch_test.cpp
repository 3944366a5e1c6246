// The live view's frames for boards in known states, and the event sources it follows.
#include "sim/watch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sim/chip_model.hpp"

namespace {

// A snapshot as lanpowerd writes it, cut to the fields the view shows; time_s is Monday
// 2026-12-14 08:00:02 in UTC.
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
    s.status = "3, 2, 12, 12\n";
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

TEST(WatchFrame, BoardsInKnownStates) {
    setenv("TZ", "UTC", 1);  // board time is the local time of the snapshot's seconds
    tzset();
    struct Case {
        const char* name;
        watch::Snapshot snapshot;
        std::vector<std::string> expected;  // the frame's first lines
    } cases[] = {
        {"nothing published yet", watch::Snapshot{},
         {"board /b   board time -   PoE not ready",
          "port  mode       power  class status  mA       V      W    enable  schedule       alive",
          "0     -          -      -     -       -        -      -    -       -              -",
          "1     -          -      -     -       -        -      -    -       -              -",
          "2     -          -      -     -       -        -      -    -       -              -",
          "3     -          -      -     -       -        -      -    -       -              -",
          "temperature - C   supply - V   budget - W   usage level -",
          "internet - (LED -)   link LED -   switch -", "events"}},
        {"a camera powered, a scheduled port in its reboot minute, a port held off by the alive check",
         poweredBoard(),
         {"board /b   board time Mon 2026-12-14 08:00:02   PoE ready",
          "port  mode       power  class status  mA       V      W    enable  schedule       alive",
          "0     Auto       on     3     3       150.00   52.00  7    on      -              probing, ok",
          "1     Auto       off    0     2       0.00     0.00   0    sched   window+reboot  rebooting",
          "2     Shutdown   off    0     12      0.00     0.00   0    on      -              held off, FAILED",
          "3     Shutdown   off    0     12      0.00     0.00   0    off     -              FAILED",
          "temperature 27 C   supply 52.00 V   budget 144 W   usage level 1",
          "internet up (LED on)   link LED off   switch 1", "events"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = watch::frameLines("/b", c.snapshot, {});
        ASSERT_EQ(lines.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], c.expected[i]) << c.name;
    }
}

TEST(WatchFrame, ShowsTheLastEventsOnly) {
    std::deque<watch::Event> events;
    for (int i = 0; i < 20; ++i) events.push_back({"08:00:02", "event " + std::to_string(i)});
    const std::vector<std::string> lines = watch::frameLines("/b", watch::Snapshot{}, events);
    EXPECT_EQ(lines[lines.size() - 12], "  08:00:02 event 8");
    EXPECT_EQ(lines.back(), "  08:00:02 event 19");
}

TEST(WatchEvents, TraceWritesToTheModeRegistersOnly) {
    struct Case {
        const char* line;
        const char* event;
    } cases[] = {
        {"42 write 12 33 \"D  33\"", "reg 12 <- 33 (pid 42)"},
        {"42 write 14 ff \"D  ff\"", "reg 14 <- ff (pid 42)"},
        {"42 write 89 90 \"D  90\"", ""},
        {"42 read 12 33 \"  33\"", ""},
        {"42 open", ""},
        {"garbage", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(watch::traceEvent(c.line), c.event) << c.line;
}

TEST(WatchEvents, FollowsTraceSyslogRebootAndConsoleLogs) {
    char dir[] = "/tmp/watch_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    mkdir((root + "/sim").c_str(), 0755);
    mkdir((root + "/log").c_str(), 0755);
    auto append = [&](const std::string& path, const std::string& text) {
        std::ofstream(root + path, std::ios::app) << text;
    };
    append("/sim/trace", "7 write 12 03 \"D   3\"\n");
    watch::EventReader reader(root);
    reader.skipExisting();  // what was there before the view started is not an event
    std::deque<watch::Event> events;
    append("/sim/trace", "7 write 12 00 \"D   0\"\n7 read 70 20 \"  20\"\n");
    append("/sim/syslog", "6 Notice: [PD Alive Check] Port 2 is not alive.\n");
    append("/sim/reboot.log", "reboot\n");
    append("/log/lanpowerd.log", "Device[1] will be turn off by alive check failed.\npartial");
    reader.poll("08:00:04", events);
    std::vector<std::string> texts;
    for (const auto& e : events) texts.push_back(e.stamp + " " + e.text);
    const std::vector<std::string> expected = {
        "08:00:04 reg 12 <- 00 (pid 7)",
        "08:00:04 syslog: Notice: [PD Alive Check] Port 2 is not alive.",
        "08:00:04 reboot requested (reboot)",
        "08:00:04 lanpowerd: Device[1] will be turn off by alive check failed.",
    };
    EXPECT_EQ(texts, expected);
    // The rest of a line arrives later; a cleared trace is read again from its start.
    events.clear();
    append("/log/lanpowerd.log", " line\n");
    std::ofstream(root + "/sim/trace", std::ios::trunc) << "8 write 14 ff \"D  ff\"\n";
    reader.poll("08:00:06", events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "reg 14 <- ff (pid 8)");
    EXPECT_EQ(events[1].text, "lanpowerd: partial line");
    std::system(("rm -rf " + root).c_str());
}

}  // namespace
