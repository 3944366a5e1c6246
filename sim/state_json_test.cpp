// The board as JSON: the strict JSON check, and the object merging lanpowerd's snapshot with the
// board's state whatever the snapshot holds.
#include "sim/state_json.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/chip_model.hpp"

namespace {

// Covers the scanners through jsonValid: valid texts first, then refused ones. The 40 nested
// arrays at the end exceed the depth limit although their brackets balance.
TEST(JsonValid, TakesWhatAStrictParserTakes) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"{}", true},
        {" [ ] \n", true},
        {"{\"a\":[1,-2.5e3,0.25,1E+2,true,false,null,\"x\\u00e9\\n\\\"\"],\"b\":{}}", true},
        {"0", true},
        {"\"s\"", true},
        {"", false},
        {"{", false},
        {"{\"a\":1,}", false},
        {"[1,]", false},
        {"{\"a\" 1}", false},
        {"{'a':1}", false},
        {"NaN", false},
        {"[Infinity]", false},
        {"01", false},
        {"1.", false},
        {"-", false},
        {".5", false},
        {"tru", false},
        {"\"a\x01\"", false},
        {"\"\\x\"", false},
        {"\"\\u12g4\"", false},
        {"\"open", false},
        {"{} {}", false},
        {"{\"time_s\":1,\"ports\":[{\"port\":0", false},  // a snapshot cut short
        {std::string(40, '[') + std::string(40, ']'), false},  // nested deeper than any snapshot
    };
    // The text is printed on failure, as the loop gives no other hint which case broke.
    for (const auto& c : cases) EXPECT_EQ(sim::jsonValid(c.text), c.valid) << c.text;
}

// A board with a class 3 camera on port 0 in Auto mode (powered) and the switch at 2.
sim::BoardFiles cameraBoard() {
    // Shared starting point of the board tests. The snapshot, the settings and the nodes other
    // than SWITCH_STATUS stay unset, so a test fills in just what it is about.
    sim::BoardFiles f;
    chip::initIdle(f.chip);
    sim::Device camera{};
    camera.pd_class = 3;
    camera.current_ma = 150;
    camera.voltage_v = 53;
    camera.power_w = 7;
    camera.answers_ping = 1;
    camera.boot_ms = 3000;
    // inet_pton stores the address in the form appendDevice hands to inet_ntop, so it comes back
    // as the same text.
    inet_pton(AF_INET, "127.0.0.2", &camera.ip);
    chip::attach(f.chip, 0, camera, chip::kNoClock);
    // The value 0x03 puts port 0 in mode 3, shown as "Auto", and leaves the other ports at 0,
    // shown as "Shutdown".
    chip::writeRegister(f.chip, 0x12, 0x03, chip::kNoClock);
    // The index follows kJsonNodes, where entry 6 is SWITCH_STATUS. The line feed is there to be
    // dropped in the output.
    f.nodes[6] = "2\n";  // SWITCH_STATUS
    return f;
}

TEST(BoardJson, MergesTheSnapshotPortByPortWithTheBoard) {
    sim::BoardFiles f = cameraBoard();
    // Given with plain quotes, so the expected text below also checks the escaping.
    f.settings.port_desc[0] = "Camera \"hall\"";
    f.settings.config_lock = true;
    // "usage_level" stands after the ports here but is expected before them, because boardJson
    // moves the ports behind the other top-level fields.
    f.snapshot = "{\"time_s\":1797120000,\"temperature_c\":45,\"ports\":[{\"port\":0,\"status_code\":3},"
                 "{\"port\":1,\"status_code\":12},{\"port\":2},{\"port\":3}],\"usage_level\":1}\n";
    const std::string json = sim::boardJson("/tmp/b", f);
    EXPECT_TRUE(sim::jsonValid(json)) << json;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix check.
    // It pins the field order and the two decimals of the real numbers.
    EXPECT_EQ(json.rfind("{\"snapshot\":\"published\",\"time_s\":1797120000,\"temperature_c\":45,\"usage_level\":1,"
                         "\"ports\":[{\"port\":0,\"status_code\":3,\"port_desc\":\"Camera \\\"hall\\\"\","
                         "\"chip\":{\"opmode\":3,\"mode\":\"Auto\",\"powered\":true},"
                         "\"device\":{\"class\":3,\"current_ma\":150.00,\"voltage_v\":53.00,\"power_w\":7,"
                         "\"ip\":\"127.0.0.2\",\"ping\":\"answers\",\"hung\":false,\"boot_ms\":3000}},"
                         "{\"port\":1,\"status_code\":12,\"port_desc\":\"\",\"chip\":{\"opmode\":0,\"mode\":\"Shutdown\",\"powered\":false},"
                         "\"device\":null},",
                         0),
              0u)
        << json;
    // The speed itself is left out of the expected text, since it may come from a clock page
    // instead of the state.
    EXPECT_NE(json.find("],\"board\":{\"root\":\"/tmp/b\",\"clock_speed\":"), std::string::npos) << json;
    EXPECT_NE(json.find("\"config_lock\":true,\"internet_status\":null,\"proc\":{\"POE_RESET\":null,"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"SWITCH_STATUS\":\"2\","), std::string::npos) << json;
    EXPECT_NE(json.find("\"registers\":[0,"), std::string::npos) << json;
    // These close the register list, the board and the whole object.
    EXPECT_EQ(json.substr(json.size() - 3), "]}}");
}

// The cases fail at different stages: no file, invalid JSON, ports that are no list, elements that
// are no objects, and a top level that is an array. An empty file counts as unreadable, not as
// missing.
TEST(BoardJson, AMissingOrUnreadableSnapshotLeavesTheBoardAlone) {
    const struct {
        std::optional<std::string> snapshot;
        const char* says;
    } cases[] = {
        {std::nullopt, "missing"},
        {"", "unreadable"},
        {"{\"time_s\":1,\"ports\":[{\"port\":0", "unreadable"},
        {"{\"time_s\":1,\"ports\":3}", "unreadable"},
        {"{\"time_s\":1,\"ports\":[1,2]}", "unreadable"},
        {"[{\"port\":0}]", "unreadable"},
        {"{\"time_s\":NaN,\"ports\":[]}", "unreadable"},
    };
    for (const auto& c : cases) {
        sim::BoardFiles f = cameraBoard();
        f.snapshot = c.snapshot;
        const std::string json = sim::boardJson("/tmp/b", f);
        EXPECT_TRUE(sim::jsonValid(json)) << json;
        // "ports" must follow "snapshot" directly, which shows that no field such as "time_s"
        // leaks out of a refused snapshot. The port number is the one boardJson adds itself.
        EXPECT_EQ(json.rfind(std::string("{\"snapshot\":\"") + c.says + "\",\"ports\":[{\"port\":0,\"port_desc\":\"\",\"chip\":", 0), 0u)
            << json;
        // The last port is checked too, as four ports are expected whatever the snapshot was.
        EXPECT_NE(json.find("{\"port\":3,\"port_desc\":\"\",\"chip\":{\"opmode\":0,"), std::string::npos) << json;
    }
}

// The store file's descriptions as the view and the JSON show them: escapes decoded, anything
// but printable ASCII as '?', a port the store lacks as "".
TEST(BoardSettings, PortDescriptionsFromTheStoreFile) {
    // Port 2 has an empty description and port 3 no line at all, and both are expected as "".
    const std::string store =
        "apmib-store 1\n# comment\n16101 port_enable 1,1,1,1\n16138 port_desc[0] \"Camera \\\"hall\\\"\"\n"
        "16139 port_desc[1] \"AP \\\\ \\x41\\x07\\xc3\"\n16140 port_desc[2] \"\"\ncrc32 00000000\n";
    const auto desc = sim::portDescriptions(store);
    EXPECT_EQ(desc[0], "Camera \"hall\"");
    // \x41 decodes to the printable A, while \x07 and \xc3 fall outside printable ASCII and turn
    // into one '?' apiece.
    EXPECT_EQ(desc[1], "AP \\ A??");
    EXPECT_EQ(desc[2], "");
    EXPECT_EQ(desc[3], "");
    EXPECT_EQ(sim::portDescriptions("")[0], "");
}

TEST(BoardJson, EscapesWhatTheBoardsFilesHold) {
    sim::BoardFiles f = cameraBoard();
    // The length counts five bytes: the digit, the quote, the backslash, 0x01 and the line feed.
    // The last is removed and the three before it come out escaped.
    f.nodes[1] = std::string("1\"\\\x01\n", 5);  // POE_READY: a quote, a backslash, a control byte
    const std::string json = sim::boardJson("/tmp/a \"b\"", f);
    EXPECT_TRUE(sim::jsonValid(json)) << json;
    // The root path is escaped like file contents, since a directory name may hold quotes.
    EXPECT_NE(json.find("\"root\":\"/tmp/a \\\"b\\\"\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"POE_READY\":\"1\\\"\\\\\\u0001\""), std::string::npos) << json;
}

}  // namespace
