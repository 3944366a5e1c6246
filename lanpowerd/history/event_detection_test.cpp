// Power event detection over consecutive ticks, reloads, the start and the stop.
#include "lanpowerd/history/event_detection.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <functional>
#include <string>
#include <vector>

namespace {

using Change = std::function<void(TickView&)>;

// A tick in which the chip answered every access: every port off by its setting, nothing
// attached, 27 degrees.
TickView quiet() {
    TickView v{};
    v.chip_answered = v.readings_whole = v.ports_polled = true;
    v.temperature = 27;
    // An off port adds no line while the watch has it off too, so the ports a case leaves alone
    // stay silent. Their cause is still remembered: a port that goes from this state to on in a
    // later tick is reported as enabled.
    for (int i = 0; i < kPorts; ++i) {
        v.port_off[i] = 1;
        v.off_cause[i] = EventCause::kDisabled;
        v.power_state[i] = 1;
        // Differs from the 0 of a fresh watch, so the first tick stores a changed status, but 12
        // is no fault code and adds no line.
        v.port_status[i] = 12;
    }
    return v;
}

// Port 0 on and delivering to a class 3 device.
void on0(TickView& v) {
    v.port_off[0] = 0;
    v.off_cause[0] = EventCause::kNone;
    // The step from another state to 2 is what yields the detected line, with the class as its
    // value. A second tick with the same values adds nothing.
    v.power_state[0] = 2;
    v.port_class[0] = 3;
    v.port_status[0] = 3;
}

// Port 0 off for cause, so no longer delivering.
Change off0(EventCause cause) {
    // Captured by value, since the returned Change outlives this call. power_state stays at the
    // quiet tick's 1, so delivery ends too, but detectPowerSwitch has cleared port_on earlier in
    // the same tick and no lost line joins the off line.
    return [cause](TickView& v) {
        v.port_off[0] = 1;
        v.off_cause[0] = cause;
        v.port_status[0] = 4;
    };
}

// The pending events without time and sequence number: "port event cause [key=value]".
std::vector<std::string> take(EventWatch& w) {
    std::vector<std::string> out;
    for (int i = 0; i < w.pending.count; ++i) {
        char line[kEventLineSize + 1];
        // The sequence number 1 is arbitrary, as it is cut off below.
        std::string text(formatEventLine(line, sizeof line, w.pending.events[i], 1));
        // A line without "port=" makes find return npos, and substr then throws, so a changed line
        // format ends the test with an exception instead of passing unnoticed.
        text = text.substr(text.find("port="));              // after the time
        text = text.substr(0, text.rfind(" seq="));          // before the number
        // Removes the first occurrence of each key and leaves later ones such as class= or status=
        // in place: "port=0 event=off cause=schedule" becomes "0 off schedule".
        for (const char* key : {"port=", "event=", "cause="}) text.erase(text.find(key), std::string(key).size());
        out.push_back(text);
    }
    // Emptying the batch lets the next call return just the events added since this one. The
    // remembered port states in w are not touched.
    w.pending.count = 0;
    return out;
}

// Runs ticks, each the quiet tick with its changes applied in order; gives the events of the
// last tick only (the ones before set the scene).
std::vector<std::string> lastTick(const std::vector<std::vector<Change>>& ticks, EventWatch& w) {
    // With no ticks at all the result is empty and w is unchanged.
    std::vector<std::string> events;
    for (const auto& changes : ticks) {
        // Each tick starts from quiet() again, so a change lasts for one tick: a port that should
        // stay on needs on0 in every tick of the case. What carries over is w alone, also from one
        // call to the next when the caller passes the same w.
        TickView v = quiet();
        for (const Change& c : changes) c(v);
        // Also drops anything the caller left pending, so that the first tick's result holds its
        // own events only.
        w.pending.count = 0;
        detectTickEvents(w, v);
        events = take(w);
    }
    return events;
}

}  // namespace

TEST(EventDetection, ComparesEachTickWithTheTicksBefore) {
    const Change first = [](TickView& v) { v.first_pass = true; };
    // power_state keeps the quiet tick's 1, which separates the on line from the detected line
    // that on0 would add in the same tick.
    const Change on0_idle = [](TickView& v) {  // on, nothing attached
        v.port_off[0] = 0;
        v.off_cause[0] = EventCause::kNone;
        v.port_status[0] = 2;
    };
    // Meant to follow on0 in a tick: it overrides the readings but leaves port_off at 0. The port
    // is still on when delivery ends, which is the condition for a lost line.
    const Change gone = [](TickView& v) { v.power_state[0] = 1, v.port_class[0] = 0, v.port_status[0] = 2; };
    // Status 7 is a fault code, and detectPortReadings compares the status before the delivery,
    // hence the fault line ahead of the lost line.
    const Change overload = [](TickView& v) { v.power_state[0] = 1, v.port_class[0] = 0, v.port_status[0] = 7; };
    const Change round_ok = [](TickView& v) { v.alive_result[0] = 1; };
    // Both flags go down together, as a tick without any answer cannot have whole readings. With
    // partly, chip_answered stays true and no chip-lost line is due.
    const Change unanswered = [](TickView& v) { v.chip_answered = false, v.readings_whole = false; };
    const Change partly = [](TickView& v) { v.readings_whole = false; };
    // Stands for failed reads. Compared after a delivering tick, power_state 0 would give a lost
    // line, so a case using it shows that the comparison was skipped.
    const Change zeros = [](TickView& v) { v.power_state[0] = 0, v.port_status[0] = 0; };
    const Change locked = [](TickView& v) { v.ports_polled = false; };
    const Change hot = [](TickView& v) { v.temperature_failed = true; };
    // Gives all ports the board's cause, so off0 has to come after it if port 0 is to differ. The
    // other ports are off already and add no line.
    const Change admin = [](TickView& v) {
        for (int i = 0; i < kPorts; ++i) v.off_cause[i] = EventCause::kAdmin;
    };
    // Port 1 stays off here: a fault is reported whatever the port's power, and again only after
    // the status has changed in between.
    const Change short1 = [](TickView& v) { v.port_status[1] = 6; };
    // The action decides who reports a failed round: 1 and 2 leave it to the off line, other
    // values give a not-alive line. Result 0 changes neither the verdict nor the count of failed
    // rounds.
    const auto round = [](uint8_t result, uint8_t action) {
        return Change([=](TickView& v) { v.alive_result[0] = result, v.alive_action[0] = action; });
    };

    // The ticks before the last build the state. For the second failed round: on, off (count 1),
    // on with result 0 (count kept), off (count 2), so rounds=2. With round_ok in the third tick
    // the count returns to 0 and the last off gives rounds=1.
    struct Case {
        const char* what;
        std::vector<std::vector<Change>> ticks;
        std::vector<std::string> events;
    } cases[] = {
        {"the first decision powers a port", {{first, on0}}, {"0 on startup", "0 detected device class=3"}},
        {"a port off at start stays unmentioned", {{first}}, {}},
        {"on, the device found a tick later", {{first, on0_idle}, {on0}}, {"0 detected device class=3"}},
        {"window closes: off, no loss", {{first, on0}, {off0(EventCause::kSchedule)}}, {"0 off schedule"}},
        {"window opens", {{first}, {off0(EventCause::kSchedule)}, {on0}}, {"0 on schedule", "0 detected device class=3"}},
        {"reboot hold begins", {{first, on0}, {off0(EventCause::kRebootMinute)}}, {"0 off reboot-minute"}},
        {"reboot hold ends", {{first, on0}, {off0(EventCause::kRebootMinute)}, {on0}},
         {"0 on reboot-minute", "0 detected device class=3"}},
        {"alive check cycles the port", {{first, on0}, {off0(EventCause::kAliveCheck)}}, {"0 off alive-check rounds=1"}},
        {"and powers it again", {{first, on0}, {off0(EventCause::kAliveCheck)}, {on0_idle}}, {"0 on alive-check rounds=1"}},
        {"a second failed round in a row",
         {{first, on0}, {off0(EventCause::kAliveCheck)}, {on0}, {off0(EventCause::kAliveCheck)}},
         {"0 off alive-check rounds=2"}},
        {"a round that ended well starts the count again",
         {{first, on0}, {off0(EventCause::kAliveCheck)}, {on0, round_ok}, {off0(EventCause::kAliveCheck)}},
         {"0 off alive-check rounds=1"}},
        {"disabled, then enabled", {{first}, {on0}}, {"0 on enabled", "0 detected device class=3"}},
        {"PoE off for the board", {{first, on0}, {admin, off0(EventCause::kAdmin)}}, {"0 off admin"}},
        {"and on again", {{first, on0}, {admin, off0(EventCause::kAdmin)}, {on0}},
         {"0 on admin", "0 detected device class=3"}},
        {"device detached while on", {{first, on0}, {on0, gone}}, {"0 lost no-device status=2"}},
        {"device attached again", {{first, on0}, {on0, gone}, {on0}}, {"0 detected device class=3"}},
        {"overload: the fault, then the loss", {{first, on0}, {on0, overload}},
         {"0 fault overload status=7", "0 lost overload status=7"}},
        {"a fault on a port that is off", {{first}, {short1}}, {"1 fault short status=6"}},
        {"the same fault code again is no new fault", {{first}, {short1}, {short1}}, {}},
        {"a status that is no fault", {{first}, {[](TickView& v) { v.port_status[2] = 10; }}}, {}},
        {"no access answered: chip lost", {{first, on0}, {on0, unanswered, zeros}}, {"- chip-lost no-answer"}},
        {"and only once", {{first, on0}, {on0, unanswered, zeros}, {on0, unanswered, zeros}}, {}},
        {"and back, with the port as it was", {{first, on0}, {on0, unanswered, zeros}, {on0}}, {"- chip-back answer"}},
        {"failed reads in a tick are no readings", {{first, on0}, {on0, partly, zeros}}, {}},
        {"nor is a tick under the configuration lock", {{first, on0}, {on0, locked, zeros}}, {}},
        {"decisions still count in such ticks", {{first, on0}, {off0(EventCause::kSchedule), partly}}, {"0 off schedule"}},
        {"temperature failure value", {{first}, {hot}}, {"- temperature failure-value value=255"}},
        {"and a reading again", {{first}, {hot}, {}}, {"- temperature reading celsius=27"}},
        {"a failure value amid failed reads is not trusted", {{first}, {hot, partly}}, {}},
        {"a reported device stops answering", {{first, on0}, {on0, round(2, 3)}}, {"0 not-alive alive-check action=3"}},
        {"once, however many rounds fail", {{first, on0}, {on0, round(2, 3)}, {on0, round(0, 3)}, {on0, round(2, 3)}}, {}},
        {"and answers again", {{first, on0}, {on0, round(2, 0)}, {on0, round(2, 0)}, {on0, round(1, 0)}},
         {"0 alive alive-check"}},
        {"then stops again: a new line", {{first, on0}, {on0, round(2, 0)}, {on0, round(1, 0)}, {on0, round(2, 0)}},
         {"0 not-alive alive-check action=0"}},
        {"a check that does nothing but judge", {{first, on0}, {on0, round(2, 7)}}, {"0 not-alive alive-check action=7"}},
        {"a power-cycling check has its off line instead", {{first, on0}, {on0, round(2, 2)}}, {}},
        {"rounds that end well are no news", {{first, on0}, {on0, round(1, 3)}}, {}},
    };
    for (const Case& c : cases) {
        // A fresh watch per case, so no remembered cause, fault or verdict leaks into the next
        // one.
        EventWatch w{};
        EXPECT_EQ(lastTick(c.ticks, w), c.events) << c.what;
    }
}

TEST(EventDetection, ReloadSwitchesAndWhatItEndsName) {
    const Change first = [](TickView& v) { v.first_pass = true; };
    auto reload = [](EventWatch& w, uint32_t items, bool port0_on, EventCause cause0) {
        ReloadView r{};
        r.items = items;
        r.wanted_on[0] = port0_on ? 1 : 0;
        r.off_cause[0] = cause0;
        // The other ports are wanted off and recorded off, so the reload refreshes their cause
        // without adding a line.
        for (int i = 1; i < kPorts; ++i) r.off_cause[i] = EventCause::kDisabled;
        detectReloadEvents(w, r);
        return take(w);
    };
    using Lines = std::vector<std::string>;
    {
        // Disabled by a reload: the reload's line, then the port named by its setting; the next
        // tick adds nothing.
        EventWatch w{};
        lastTick({{first, on0}}, w);
        EXPECT_EQ(reload(w, kItemPortEnable, false, EventCause::kDisabled),
                  (Lines{"- reload request items=port_enable", "0 off disabled"}));
        // The reload already recorded the port as off, so this tick finds no switch. Delivery ends
        // here as well, but port_on is 0 and no lost line follows.
        EXPECT_EQ(lastTick({{off0(EventCause::kDisabled)}}, w), Lines{});
        // Enabled again: the reload leaves the port off until the next decision, which names it.
        EXPECT_EQ(reload(w, kItemPortEnable, false, EventCause::kNone), (Lines{"- reload request items=port_enable"}));
        // The second reload gave no cause for port 0, yet the stored kDisabled outlasts it, and
        // onCause turns that into enabled.
        EXPECT_EQ(lastTick({{on0}}, w), (Lines{"0 on enabled", "0 detected device class=3"}));
    }
    {
        // An alive-check power cycle that a reload cuts short ends by the reload.
        EventWatch w{};
        lastTick({{first, on0}, {off0(EventCause::kAliveCheck)}}, w);
        EXPECT_EQ(reload(w, 0, false, EventCause::kNone), (Lines{"- reload request items=none"}));
        // The alive check's hold does not outlast a reload, so the stored cause became kReload.
        // The on line therefore carries no rounds value.
        EXPECT_EQ(lastTick({{on0}}, w), (Lines{"0 on reload", "0 detected device class=3"}));
    }
    {
        // PoE off for the board by a reload, and on again by the next one before a tick.
        EventWatch w{};
        lastTick({{first, on0}}, w);
        EXPECT_EQ(reload(w, kItemPoeAdmin, false, EventCause::kAdmin), (Lines{"- reload request items=poe_admin", "0 off admin"}));
        // No tick runs in between, so the cause must come from what the first reload stored:
        // kAdmin stays admin when the power returns.
        EXPECT_EQ(reload(w, kItemPoeAdmin, true, EventCause::kNone), (Lines{"- reload request items=poe_admin", "0 on admin"}));
    }
    {
        // Disabled and enabled again by two reloads in a row.
        EventWatch w{};
        lastTick({{first, on0}}, w);
        reload(w, kItemPortEnable, false, EventCause::kDisabled);
        EXPECT_EQ(reload(w, kItemPortEnable, true, EventCause::kNone), (Lines{"- reload request items=port_enable", "0 on enabled"}));
    }
    {
        // A reload whose programming unpowers a port that its decision keeps on: no setting
        // says why, so the reload does.
        EventWatch w{};
        lastTick({{first, on0}}, w);
        // With no cause given, kReload is both reported and stored, which is why the next reload
        // names itself for the on line too.
        EXPECT_EQ(reload(w, kItemPortEnable, false, EventCause::kNone), (Lines{"- reload request items=port_enable", "0 off reload"}));
        EXPECT_EQ(reload(w, kItemPortEnable, true, EventCause::kNone), (Lines{"- reload request items=port_enable", "0 on reload"}));
    }
    {
        // A reload that changes nothing of the port leaves its reason alone.
        EventWatch w{};
        lastTick({{first}, {off0(EventCause::kSchedule)}}, w);
        // The reload passes the schedule as the current cause. With kNone instead, the stored
        // kSchedule would have become kReload and the next on line would say so.
        reload(w, kItemPortPriority, false, EventCause::kSchedule);
        EXPECT_EQ(lastTick({{on0}}, w), (Lines{"0 on schedule", "0 detected device class=3"}));
    }
}

TEST(EventDetection, StatusCodeWordsAndFaults) {
    struct Case {
        uint8_t code;
        const char* word;
        bool fault;
    } cases[] = {
        {0, "unknown", false},  {1, "budget", true},          {2, "no-device", false},
        {3, "delivering", false}, {4, "not-powered", false}, {5, "management-off", false},
        {6, "short", true},     {7, "overload", true},        {8, "temperature-overload", true},
        {9, "startup-overload", true}, {10, "searching", false}, {11, "invalid-device", true},
        {12, "port-disabled", false}, {13, "unknown", false}, {15, "unknown", false},
    };
    for (const Case& c : cases) {
        // The cast to int prints the code as a number; a uint8_t would be streamed as a character.
        EXPECT_STREQ(statusWord(c.code), c.word) << int{c.code};
        EXPECT_EQ(isFaultStatus(c.code), c.fault) << int{c.code};
    }
}

TEST(ReloadItems, EachStoredFieldIsItsOwnItemAndRuntimeFieldsAreNone) {
    PoeConfig a{};
    PowerSchedule sa[kSchedules]{};
    struct Case {
        // The schedules are passed as a reference to the whole array, so a change can reach any
        // record and the size stays part of the type.
        std::function<void(PoeConfig&, PowerSchedule (&)[kSchedules])> change;
        uint32_t items;
    } cases[] = {
        {[](PoeConfig& c, auto&) { c.poe_admin = 1; }, kItemPoeAdmin},
        {[](PoeConfig& c, auto&) { c.port_enable[3] = 2; }, kItemPortEnable},
        {[](PoeConfig& c, auto&) { c.port_desc[1][30] = 'x'; }, kItemPortDesc},
        {[](PoeConfig& c, auto&) { c.port_alive_ip[2].s_addr = 1; }, kItemPortAliveIp},
        {[](PoeConfig& c, auto&) { c.port_sched_index[0] = 1, c.poe_limit_mode = 2; }, kItemPortSchedIndex | kItemPoeLimitMode},
        {[](PoeConfig&, auto& s) { s[3].sched_reboot[15] = 10101; }, kItemSchedules},
        {[](PoeConfig& c, auto& s) {
             // Fields that changedItems does not compare; all of them differ here and the result
             // must still be 0.
             c.port_off[0] = 1, c.port_sched_on[1] = 1, c.port_alive_off[2] = 1, c.port_sched_reboot[3] = 1;
             s[0].sched_reboot_stamp = 5;
         },
         0},
    };
    for (const Case& c : cases) {
        // Starting from a copy of the baseline leaves the case's own change as the sole
        // difference, so a stray extra bit fails the test.
        PoeConfig b = a;
        PowerSchedule sb[kSchedules];
        for (int k = 0; k < kSchedules; ++k) sb[k] = sa[k];
        c.change(b, sb);
        EXPECT_EQ(changedItems(a, sa, b, sb), c.items);
    }
}

TEST(EventDetection, StartAndStop) {
    // The values are arbitrary, since take cuts the time off each line.
    const EventTime t{1000, 2026, 1, 2, 3, 4, 5};
    using Lines = std::vector<std::string>;
    EventWatch w{};
    noteStart(w, t, false);
    noteStart(w, t, true);
    noteStop(w, t, SIGTERM);
    noteStop(w, t, SIGINT);
    // All four calls add to the same batch and are read back in call order. Board events carry
    // port -1, which is written as "-".
    EXPECT_EQ(take(w), (Lines{"- start boot", "- start restart", "- stop sigterm", "- stop sigint"}));
}
