// The status snapshot's text: field names and values, the widest records, floats that JSON
// cannot carry, and the published file tick after tick. Whether the text parses is checked end
// to end by a real JSON parser.
#include "lanpowerd/status/status_json.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.hpp"

namespace {

// The static buffer is overwritten by each call, so the text is returned as a copy. It is also
// separate from the buffer publishStatusJson keeps, which lets the last test compare the two.
std::string json(const PseStatus& status, const PoeConfig& config, const AliveState& alive, int64_t time_s = 0,
                 uint64_t event_seq = 0) {
    static char out[kStatusJsonSize];
    return std::string(formatStatusJson(out, sizeof out, time_s, status, config, alive, event_seq));
}

}  // namespace

TEST(StatusJson, OneLineWithEveryFieldOfTheTick) {
    PseStatus status{};
    status.temperature = -3;
    status.supply_voltage = 50.78784f;
    // From 15 up to 29 the usage level is 1, as the expected text has it.
    status.total_power = 19;
    status.port_opmode[0] = 3;
    status.port_power_state[0] = 2;
    status.port_class[0] = 3;
    status.port_status[0] = 3;
    status.port_current[0] = 122.07f;
    status.port_voltage[0] = 52.0f;
    status.port_power[0] = 13;
    status.port_opmode[3] = 0;
    status.port_power_state[3] = 2;  // Shutdown wins: delivery 0
    PoeConfig config{};
    // The settings are spread over the ports, so a value printed under the wrong port no longer
    // matches. alive_enable comes from the configuration, but alive_result and alive_rebooting
    // come from the alive state.
    config.port_enable[0] = 2;
    config.port_priority[1] = 1;
    config.port_mode[2] = 1;
    config.port_sched_on[0] = 1;
    config.port_sched_reboot[1] = 1;
    config.port_alive_off[2] = 1;
    config.port_off[2] = 1;
    AliveState alive{};
    alive.alive_result[2] = 1;
    config.alive_enable[1] = 1;
    alive.rebooting[3] = 1;

    // The conversions stand in the order in which the formatter prints the fields, and the
    // arguments of portText must follow it. The standard is written as a plain 0 because no port
    // sets it here.
    const std::string port = R"({"port":%d,"opmode":%d,"power_state":%d,"delivery":%d,"class":%d,"standard":0,)"
                             R"("status_code":%d,"current_ma":%s,"voltage_v":%s,"power_w":%d,"enable":%d,"priority":%d,)"
                             R"("port_mode":%d,"alive_result":%d,"alive_off":%d,"alive_enable":%d,"alive_rebooting":%d,)"
                             R"("sched_on":%d,"sched_reboot":%d,"port_off":%d})";
    // Current and voltage are passed as text, so the expected decimals are spelled out by hand and
    // not produced by a second float conversion.
    auto portText = [&](int p, int opmode, int state, int delivery, int klass, int code, const char* current,
                        const char* voltage, int power, int enable, int priority, int mode, int alive_result,
                        int alive_off, int alive_enable, int rebooting, int sched_on, int sched_reboot, int off) {
        char text[512];
        std::snprintf(text, sizeof text, port.c_str(), p, opmode, state, delivery, klass, code, current, voltage, power,
                      enable, priority, mode, alive_result, alive_off, alive_enable, rebooting, sched_on, sched_reboot,
                      off);
        return std::string(text);
    };
    // The sequence number is the largest 32-bit value and must come out unsigned, not as -1.
    EXPECT_EQ(json(status, config, alive, 1797120000, 4294967295U),
              R"({"time_s":1797120000,"temperature_c":-3,"supply_voltage_v":50.79,"power_budget_w":120,)"
              R"("total_power_w":19,"usage_level":1,"ports":[)" +
                  portText(0, 3, 2, 2, 3, 3, "122.07", "52.00", 13, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0) + "," +
                  portText(1, 0, 0, 0, 0, 0, "0.00", "0.00", 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0) + "," +
                  portText(2, 0, 0, 0, 0, 0, "0.00", "0.00", 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1) + "," +
                  portText(3, 0, 2, 0, 0, 0, "0.00", "0.00", 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0) +
                  R"(],"event_seq":4294967295})" + "\n");
}

TEST(StatusJson, WidestRecordsFitAndNonFiniteFloatsAreNull) {
    PseStatus status{};
    // With its sign this takes 11 characters, the most a 32-bit temperature can need.
    status.temperature = INT32_MIN;
    status.supply_voltage = -FLT_MAX;
    status.total_power = 65535;
    for (int p = 0; p < kPorts; ++p) {
        status.port_opmode[p] = status.port_power_state[p] = status.port_class[p] = 255;
        status.port_standard[p] = status.port_status[p] = status.port_power[p] = 255;
        // Each of these prints as 43 characters. With the supply voltage there are nine such
        // readings, 387 characters in all, the largest share of the values' width.
        status.port_current[p] = -FLT_MAX;
        status.port_voltage[p] = -FLT_MAX;
    }
    PoeConfig config{};
    for (int p = 0; p < kPorts; ++p) {
        config.port_enable[p] = config.port_priority[p] = config.port_mode[p] = config.port_off[p] = 255;
        config.port_alive_off[p] = config.port_sched_on[p] = config.port_sched_reboot[p] = 255;
        config.alive_enable[p] = 255;
    }
    AliveState alive{};
    for (uint8_t& r : alive.alive_result) r = 255;
    for (uint8_t& r : alive.rebooting) r = 255;
    // The history's numbers are 64-bit, up to 18 digits.
    const std::string widest = json(status, config, alive, INT64_MIN, 999999999999999999ULL);
    // Stops the test on an empty text, because size() - 34 would then wrap round and substr would
    // throw. The 34 characters are 14 up to the colon, 18 digits, the closing brace and the line
    // feed; finding them at the end shows that nothing was cut.
    ASSERT_FALSE(widest.empty()) << "the widest snapshot must fit its buffer";
    EXPECT_EQ(widest.substr(widest.size() - 34), "],\"event_seq\":999999999999999999}\n");

    // Starts again from a zeroed record, so the three readings set next are the only ones that are
    // not finite.
    status = PseStatus{};
    status.supply_voltage = NAN;
    status.port_current[1] = INFINITY;
    status.port_voltage[2] = -INFINITY;
    const std::string text = json(status, PoeConfig{}, AliveState{});
    EXPECT_NE(text.find(R"("supply_voltage_v":null,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("port":1,)"), std::string::npos);
    // Looks for the two neighbouring fields together: port 1 must lose its current but keep its
    // voltage, and port 2 the other way round.
    EXPECT_NE(text.find(R"("current_ma":null,"voltage_v":0.00)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("current_ma":0.00,"voltage_v":null)"), std::string::npos) << text;
    for (const char* bad : {"nan", "inf"}) EXPECT_EQ(text.find(bad), std::string::npos) << text;

    // Too small a buffer gives nothing rather than a cut snapshot that no parser would take.
    char small[64];
    // The text fits up to the supply voltage, 53 characters, but the next piece needs 38 and only
    // 10 are left. That marks the whole text as spoiled, and later pieces are refused even if they
    // are short enough to fit.
    EXPECT_EQ(formatStatusJson(small, sizeof small, 0, status, PoeConfig{}, AliveState{}, 0), "");
    // The buffer itself must be empty too, not just the returned view, although the first pieces
    // had already been copied into it.
    EXPECT_STREQ(small, "");
}

// The published snapshot reuses the last one's text when only the time moved: whatever changed,
// the file holds exactly what the formatter gives for that tick (a time of another length, a
// reading that went to -0.0, an event).
TEST(StatusJson, PublishedSnapshotIsTheFormattersTextTickAfterTick) {
    char dir_template[] = "/tmp/status_json_test.XXXXXX";
    const std::string root = mkdtemp(dir_template);
    ASSERT_EQ(mkdir((root + "/tmp").c_str(), 0755), 0);
    setenv("BOARD_ROOT", root.c_str(), 1);
    ASSERT_TRUE(paths::init());

    PseStatus status{};
    status.port_current[0] = 0.0f;
    status.supply_voltage = 52.5f;
    PoeConfig config{};
    AliveState alive{};
    struct Tick {
        int64_t time_s;
        float current;
        uint32_t event_seq;
    };
    // The ticks drive both ways of publishing. From 98 to 99 only the digits are overwritten; 100
    // needs one more digit, so the rest of the text moves one byte to the right, and 8 moves it
    // two bytes back. A changed reading or event number formats everything anew. At -6 the NaN has
    // the same bytes as at -5, so the values count as unchanged and only the time is rewritten.
    const Tick ticks[] = {
        {98, 0.0f, 0}, {99, 0.0f, 0}, {100, 0.0f, 0},  // longer time
        {8, 0.0f, 0},                                  // shorter time
        {10, -0.0f, 0},                                // same length, a reading now -0.00
        {12, -0.0f, 7},                                // an event
        {-5, NAN, 7}, {-6, NAN, 7},                    // null, and the same again
        {14, 0.0f, 7},
    };
    for (const Tick& t : ticks) {
        status.port_current[0] = t.current;
        publishStatusJson(t.time_s, status, config, alive, t.event_seq);
        // Opened afresh on each tick, because publishing replaces the file and a stream kept open
        // could go on reading the old one.
        std::ifstream in(root + "/tmp/poe_status.json");
        const std::string published((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The expected text is formatted from scratch on every tick, so a mistake in reusing the
        // previous text, such as a leftover digit or a wrong length, shows up as a difference.
        EXPECT_EQ(published, json(status, config, alive, t.time_s, t.event_seq)) << "time " << t.time_s;
    }
    ASSERT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}
