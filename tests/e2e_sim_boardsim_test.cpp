// boardsim as a person types it: every bad command line is named in one line (the argument, the
// value, what is allowed) and changes nothing; help and version; show --json and watch --json on
// a board whose lanpowerd runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::expectOk;
using simtest::SimBoard;
using simtest::sped;
using simtest::waitUntil;

namespace {

// What a bad command line must say: "boardsim: ARGUMENT: 'VALUE' ...; allowed: ...ALLOWED...", or
// for a missing argument "boardsim: ARGUMENT is missing; allowed: ...ALLOWED...".
struct Bad {
    // An empty list stands for ROOT with no command after it.
    std::vector<std::string> args;  // after ROOT
    // Argument name as the message prints it, with its placeholder where it has one, such as "temp
    // DEGC" or "reg set VV".
    std::string argument;
    std::string value;  // "" for a missing argument
    // A fragment, not the whole list: it may stand anywhere after "; allowed: ".
    std::string allowed;
};

// Checks one refused command line against its row. It returns nothing because ASSERT_ leaves just
// this function: the caller's loop goes on to its next row, and what names the row in the failure
// text.
void expectNamed(const simtest::RunResult& r, const Bad& c, const std::string& what) {
    EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << what;
    // Needed before the line count below: for an empty text find gives npos and size() - 1 wraps
    // to the same number, so the one-line check would pass on no message at all.
    ASSERT_FALSE(r.err.empty()) << what;
    // The first line feed must also be the last character, which rules out both a second line and
    // a line without its end.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": one line: " << r.err;
    // The empty value picks the form. The row for "temp 500" wants "boardsim: temp DEGC: '500' "
    // at the start; the row for "temp" alone wants "boardsim: temp DEGC is missing;".
    const std::string head = "boardsim: " + c.argument + (c.value.empty() ? " is missing;" : ": '" + c.value + "' ");
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << what << ": " << r.err << "wanted it to start: " << head;
    // Searching from this position on keeps the argument and the echoed value from counting as the
    // allowed text: "create" in a message's head proves nothing about its list.
    const size_t allowed = r.err.find("; allowed: ");
    ASSERT_NE(allowed, std::string::npos) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.allowed, allowed), std::string::npos) << what << ": " << r.err << "wanted: " << c.allowed;
}

TEST(Boardsim, EveryBadArgumentIsNamedWithItsValueAndWhatIsAllowed) {
    SIMTEST_SKIP_ON_MIPS("boardsim is the host's tool either way");
    SimBoard board;
    // Gives the board a device that a wrongly accepted command could alter. Port 2 stays empty,
    // which the "hang 2" row needs: its number is in range and it is refused for the missing
    // device.
    expectOk(board.boardsim({"attach", "0", "class=3"}), "attach");
    // Taken after the attach and before the first bad command, so the comparison at the end sees
    // just what the rows did.
    const std::string state = board.read("/sim/state"), node = board.read("/proc/SWITCH_STATUS");
    // Each row holds the words after ROOT, the argument blamed, the value echoed and a piece of
    // the allowed text. Register numbers and values are read as hex, so "100" is refused as 256,
    // past ff, although it would fit as a decimal. A surplus word is blamed on the command itself,
    // as in "detach 1 2", where port 1 is good and "2" is the value named.
    const Bad cases[] = {
        {{}, "COMMAND", "", "create show watch reg attach"},
        {{"frobnicate"}, "COMMAND", "frobnicate", "create show watch reg attach"},
        {{"create", "x"}, "create", "x", "nothing after it"},
        {{"show", "--xml"}, "show OPTION", "--xml", "--json"},
        {{"show", "--json", "x"}, "show", "x", "nothing after it"},
        {{"watch", "--frames", "x"}, "watch --frames N", "x", "1..1000000"},
        {{"watch", "--frames", "0"}, "watch --frames N", "0", "1..1000000"},
        {{"watch", "--frames"}, "watch --frames N", "", "1..1000000"},
        {{"watch", "--fast"}, "watch OPTION", "--fast", "--frames N, --text, --json"},
        {{"watch", "--text", "--json"}, "watch --json", "--text", "one of them"},
        {{"reg"}, "reg get|set", "", "reg get RR, reg set RR VV"},
        {{"reg", "peek", "12"}, "reg get|set", "peek", "get RR, set RR VV"},
        {{"reg", "get"}, "reg get RR", "", "00..ff (hex)"},
        {{"reg", "get", "100"}, "reg get RR", "100", "00..ff (hex)"},
        {{"reg", "get", "zz"}, "reg get RR", "zz", "00..ff (hex)"},
        {{"reg", "get", "12", "13"}, "reg", "13", "reg get RR, nothing after it"},
        {{"reg", "set", "1g", "1"}, "reg set RR", "1g", "00..ff (hex)"},
        {{"reg", "set", "12"}, "reg set VV", "", "00..ff (hex)"},
        {{"reg", "set", "12", "100"}, "reg set VV", "100", "00..ff (hex)"},
        {{"attach"}, "attach PORT", "", "0..3"},
        {{"attach", "4"}, "attach PORT", "4", "0..3"},
        {{"attach", "1", "class=5"}, "attach class=C", "5", "0..4"},
        {{"attach", "1", "current=lots"}, "attach current=MA", "lots", "0..8000"},
        {{"attach", "1", "voltage=400"}, "attach voltage=V", "400", "0..382"},
        {{"attach", "1", "power=7.5"}, "attach power=W", "7.5", "0..255"},
        {{"attach", "1", "ip=1.2.3"}, "attach ip=A.B.C.D", "1.2.3", "0..255"},
        {{"attach", "1", "answers=3"}, "attach answers=A", "3", "0 silent, 1 answers ping, 2"},
        {{"attach", "1", "boot=-1"}, "attach boot=MS", "-1", "0..86400000"},
        {{"attach", "1", "colour=red"}, "attach SETTING", "colour=red", "class=0..4 current=MA"},
        {{"attach", "1", "class"}, "attach SETTING", "class", "class=0..4 current=MA"},
        {{"detach", "-1"}, "detach PORT", "-1", "0..3"},
        {{"detach", "1", "2"}, "detach", "2", "detach PORT, nothing after it"},
        {{"hang", "a"}, "hang PORT", "a", "0..3"},
        {{"hang", "2"}, "hang PORT", "2", "attach PORT first"},
        {{"temp"}, "temp DEGC", "", "-27..216"},
        {{"temp", "500"}, "temp DEGC", "500", "-27..216"},
        {{"temp", "hot"}, "temp DEGC", "hot", "-27..216"},
        {{"temp", " 40"}, "temp DEGC", " 40", "-27..216"},
        {{"supply", "lots"}, "supply VOLTS", "lots", "0..382"},
        {{"supply", "nan"}, "supply VOLTS", "nan", "0..382"},
        {{"fault", "x", "on"}, "fault NAME", "x", "device-missing, short-read, pin-refused, temp-failure"},
        {{"fault", "short-read"}, "fault NAME on|off", "", "on, off"},
        {{"fault", "short-read", "yes"}, "fault NAME on|off", "yes", "on, off"},
        {{"link"}, "link FLAG", "", "0..255, or link fail on|off"},
        {{"link", "a", "b"}, "link FLAG", "a", "0..255"},
        {{"link", "1", "256"}, "link CODE", "256", "0..255"},
        {{"link", "fail", "maybe"}, "link fail on|off", "maybe", "on, off"},
        {{"internet", "sideways"}, "internet up|down", "sideways", "up, down"},
        {{"switch"}, "switch N", "", "0..255"},
        {{"switch", "abc"}, "switch N", "abc", "0..255"},
        {{"switch", "256"}, "switch N", "256", "0..255"},
        {{"trace", "all"}, "trace [clear]", "all", "clear"},
        {{"trace", "clear", "x"}, "trace", "x", "trace [clear], nothing after it"},
    };
    for (const auto& c : cases) {
        // Rebuilds the command line as typed, for the failure text.
        std::string what = "boardsim ROOT";
        for (const auto& a : c.args) what += " " + a;
        expectNamed(board.boardsim(c.args), c, what);
    }
    // One comparison after the whole table: if it fails, it tells that the board changed but not
    // which row did it.
    EXPECT_EQ(board.read("/sim/state"), state) << "a bad command line changed the board";
    EXPECT_EQ(board.read("/proc/SWITCH_STATUS"), node);

    // Before ROOT: no board is looked for.
    expectNamed(board.tool("boardsim", {}), {{}, "ROOT", "", "the board's directory"}, "boardsim");
    // tool passes the words as given, without the board's directory in front, so "--frames" stands
    // where ROOT belongs and is refused there, before it could be read as an option of watch.
    expectNamed(board.tool("boardsim", {"--frames", "2"}), {{}, "ROOT", "--frames", "--help, -h, --version"},
                "boardsim --frames");
    expectNamed(board.tool("boardsim", {"/", "create"}), {{}, "ROOT", "/", "not /"}, "boardsim / create");
}

TEST(Boardsim, CreateSaysWhyItCannotMakeTheBoard) {
    SIMTEST_SKIP_ON_MIPS("boardsim is the host's tool either way");
    SimBoard board;
    // Two levels are absent above the last name, so making just the last directory cannot succeed.
    const std::string missing = board.root() + "/no/such/parent";
    expectNamed(board.tool("boardsim", {missing, "create"}),
                {{}, "create ROOT", missing, "a directory whose parent exists"}, "missing parent");
    // Looks at the topmost absent level: a create that made some of the parents and then gave up
    // would show here too.
    EXPECT_FALSE(std::filesystem::exists(board.root() + "/no"));
    // The same refusal again for its cause, which names the direct parent and not the topmost
    // absent directory.
    EXPECT_NE(board.tool("boardsim", {missing, "create"}).err.find("its parent " + board.root() + "/no/such does not exist"),
              std::string::npos);
    // An existing regular file, so its parent is there and the refusal can come just from its not
    // being a directory.
    const std::string file = board.root() + "/sim/state";
    expectNamed(board.tool("boardsim", {file, "create"}), {{}, "create ROOT", file, "a directory"}, "a file as ROOT");
    // The parent exists here as well, which leaves the blank as the one reason to refuse.
    const std::string spaced = board.root() + "/my board";
    expectNamed(board.tool("boardsim", {spaced, "create"}), {{}, "create ROOT", spaced, "letters, digits"},
                "a blank in ROOT");

    // A board is never made over a board unless asked: its devices and trace stay.
    expectOk(board.boardsim({"attach", "1", "class=2"}), "attach");
    // Holds the device on port 1, so a create that went through would not leave this text as it
    // is.
    const std::string state = board.read("/sim/state");
    expectNamed(board.boardsim({"create"}), {{}, "create ROOT", board.root(), "create --force"}, "create twice");
    EXPECT_EQ(board.read("/sim/state"), state);
    // A mistyped option must be named itself, and not be taken for a plain create or for --force.
    expectNamed(board.boardsim({"create", "--forse"}), {{}, "create", "--forse", "create [--force]"}, "create --forse");
    expectOk(board.boardsim({"create", "--force"}), "create --force");
    // The device attached above is gone from a new board, so the state has to differ from the
    // saved text.
    EXPECT_NE(board.read("/sim/state"), state) << "made anew";

    // A board that is not there is not a bad command line: status 1, and how to make one.
    auto none = board.tool("boardsim", {missing, "show"});
    // expectNamed does not fit here: it wants status 2 and a list of allowed values, while this
    // command line is well formed.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "boardsim: no board at " + missing + " (no sim/state there; make one with: boardsim ROOT create)\n");
}

TEST(Boardsim, HelpGoesToStandardOutputAndVersionNamesTheRelease) {
    SIMTEST_SKIP_ON_MIPS("boardsim is the host's tool either way");
    SimBoard board;
    // Help is asked for before ROOT, after ROOT and in place of a command's argument. In the last
    // form "-h" must win over being read as a temperature, which would end with status 2.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {board.root(), "--help"}, {board.root(), "temp", "-h"}}) {
        auto r = board.tool("boardsim", args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        // rfind from position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(r.out.rfind("usage: boardsim ROOT COMMAND", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("  temp DEGC "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Exit status: 0 done, 1 "), std::string::npos) << r.out;
    }
    for (const std::string tool : {"boardsim", "storectl"}) {
        auto r = board.tool(tool, {"--version"});
        EXPECT_EQ(r.status, 0) << tool;
        EXPECT_EQ(r.out, tool + " 1.0.0\n");
    }
}

// Python's json module takes each line, and every line holds what the check asks of it.
const char* kCheckScript = R"PY(
import json, sys
lines = open(sys.argv[1]).read().split("\n")
assert lines[-1] == "", "no line feed at the end"
for line in lines[:-1]:
    j = json.loads(line, parse_constant=lambda name: (_ for _ in ()).throw(ValueError(name)))
    assert j["snapshot"] == "published", j["snapshot"]
    ports = j["ports"]
    assert [p["port"] for p in ports] == [0, 1, 2, 3], ports
    cam = ports[0]
    assert cam["status_code"] == 3 and cam["class"] == 3 and cam["chip"]["powered"], cam
    assert cam["device"]["ip"] == "127.0.0.2" and cam["device"]["class"] == 3, cam
    assert ports[1]["device"] is None and ports[1]["status_code"] == 2, ports[1]
    b = j["board"]
    assert b["proc"]["POE_READY"] == "1" and b["proc"]["SWITCH_STATUS"] == "1", b["proc"]
    assert b["temperature_c"] == j["temperature_c"] == 41, (b["temperature_c"], j["temperature_c"])
    assert len(b["registers"]) == 256 and b["registers"][0x12] & 3 == 3, b["registers"][0x12]
print("%d objects, times %s" % (len(lines) - 1, " ".join(str(json.loads(l)["time_s"]) for l in lines[:-1])))
)PY";

// Runs the script above over text, one JSON object per line, and returns what it printed. Standard
// error goes into the same report, so a failed assertion's traceback reaches the test's message;
// rc is 0 when every line passed. The files have fixed names in the board's directory, and a
// second call replaces those of the first.
std::string checkJsonLines(const SimBoard& board, const std::string& text, int* rc) {
    const std::string script = board.root() + "/check.py", lines = board.root() + "/lines.json";
    // Both streams are temporaries, closed at the end of their statements, so the files are
    // complete before python3 opens them.
    std::ofstream(script) << kCheckScript;
    std::ofstream(lines) << text;
    const std::string report = board.root() + "/check.out";
    *rc = std::system(("python3 " + script + " " + lines + " > " + report + " 2>&1").c_str());
    std::ifstream in(report);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Boardsim, ShowAndWatchJsonMergeTheDaemonsSnapshotWithTheBoard) {
    SimBoard board;
    // The script has this device's class 3 and address written into it, as well as the 41 degrees
    // set next and an empty port 1: change them in both places.
    expectOk(board.boardsim({"attach", "0", "class=3", "current=150", "voltage=53", "power=7", "ip=127.0.0.2"}),
             "attach");
    expectOk(board.boardsim({"temp", "41"}), "temp");
    auto before = board.boardsim({"show", "--json"});
    expectOk(before, "show --json before lanpowerd");
    // With no daemon started there is no snapshot to merge, yet the ports are still listed from
    // the board, with an empty description.
    EXPECT_EQ(before.out.rfind("{\"snapshot\":\"missing\",\"ports\":[{\"port\":0,\"port_desc\":\"\",\"chip\":", 0), 0u)
        << before.out;
    // The store's description and the configuration lock, in the JSON and in the tables.
    simtest::setItem(board, "port_desc[0]", "Camera hall");
    // An empty file is enough: the lock is held by being there.
    board.write("/tmp/poe_config_lock", "");
    auto described = board.boardsim({"show", "--json"});
    EXPECT_NE(described.out.find("{\"port\":0,\"port_desc\":\"Camera hall\",\"chip\":"), std::string::npos) << described.out;
    EXPECT_NE(described.out.find("\"config_lock\":true,"), std::string::npos) << described.out;
    auto tables = board.boardsim({"show"});
    // The description in quotes ends port 0's row; the "1 " after the line feed is the start of
    // port 1's row.
    EXPECT_NE(tables.out.find(" ms  \"Camera hall\"\n1 "), std::string::npos) << tables.out;
    EXPECT_NE(tables.out.find("\nconfiguration lock held (/tmp/poe_config_lock)"), std::string::npos) << tables.out;
    std::filesystem::remove(board.path("/tmp/poe_config_lock"));

    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    // The first entry of this list is port 0's status code. The script demands 3 for it, so a show
    // taken before the daemon has powered the port could fail the check.
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_status").rfind("3, ", 0) == 0; })) << daemon->outSoFar();
    auto show = board.boardsim({"show", "--json"});
    expectOk(show, "show --json");
    // One line feed means one object, on one line.
    EXPECT_EQ(std::count(show.out.begin(), show.out.end(), '\n'), 1) << show.out;
    int rc = 0;
    std::string report = checkJsonLines(board, show.out, &rc);
    EXPECT_EQ(rc, 0) << report << show.out;

    // One object at once, then one per poll tick: each of another tick, in the board's time order.
    auto watch = board.boardsim({"watch", "--json", "--frames", "3"});
    expectOk(watch, "watch --json");
    report = checkJsonLines(board, watch.out, &rc);
    EXPECT_EQ(rc, 0) << report << watch.out;
    // The script's last line reads like "3 objects, times A B C"; the 6 skips "times " itself and
    // leaves the three numbers.
    std::istringstream times(report.substr(report.find("times ") + 6));
    // A time that is missing from the report stays or becomes 0, and one of the strict comparisons
    // below then fails.
    long t0 = 0, t1 = 0, t2 = 0;
    times >> t0 >> t1 >> t2;
    EXPECT_LT(t0, t1) << report;
    EXPECT_LT(t1, t2) << report;
    daemon->stop();
}

}  // namespace
