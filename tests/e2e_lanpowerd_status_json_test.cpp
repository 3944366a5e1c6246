// lanpowerd's status snapshot /tmp/poe_status.json on the simulated board: Python's json module
// parses it after every tick, it agrees with the status lists of the same tick, and a reader
// polling it never finds it missing or cut.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::SimBoard;
using simtest::sped;
using simtest::waitUntil;

namespace {

using simtest::expectOk;

// Checks every sample directory under argv[1]: its poe_status.json must be one line that a
// strict parser takes (no NaN or Infinity), with the documented fields, and every list file
// beside it must hold what the snapshot says. Prints each fault and the number checked.
const char* kCheckScript = R"PY(
import json, os, sys

def no_constant(name):
    raise ValueError("not JSON: " + name)

def joined(ports, key, sep=", ", fmt="{}"):
    return sep.join(fmt.format(p[key]) for p in ports)

root, faults, checked = sys.argv[1], [], 0
for sample in sorted(os.listdir(root)):
    where = os.path.join(root, sample)
    try:
        text = open(os.path.join(where, "poe_status.json")).read()
        if not text.endswith("}\n") or text.count("\n") != 1:
            raise ValueError("not one line: %r" % text)
        j = json.loads(text, parse_constant=no_constant)
        ports = j["ports"]
        if [p["port"] for p in ports] != [0, 1, 2, 3]:
            raise ValueError("ports %r" % ports)
        keys = {"port", "opmode", "power_state", "delivery", "class", "standard", "status_code", "current_ma",
                "voltage_v", "power_w", "enable", "priority", "port_mode", "alive_result", "alive_off",
                "alive_enable", "alive_rebooting",
                "sched_on", "sched_reboot", "port_off"}
        for p in ports:
            if set(p) != keys:
                raise ValueError("port fields %r" % sorted(p))
        if not isinstance(j["time_s"], int) or j["time_s"] <= 0:
            raise ValueError("time_s %r" % j["time_s"])
        # The newest line of the event history: at least the daemon's start.
        if not isinstance(j.get("event_seq"), int) or j["event_seq"] < 1:
            raise ValueError("event_seq %r" % j.get("event_seq"))
        lists = {
            "poe_temp": "%d, 0" % j["temperature_c"],
            "power_usage": "%d" % j["total_power_w"],
            "poe_power_budget": "%d" % j["power_budget_w"],
            "poe_power_supply": "%.2f" % j["supply_voltage_v"],
            "poe_class": joined(ports, "class"),
            "poe_deli": joined(ports, "delivery"),
            "poe_status": joined(ports, "status_code"),
            "poe_portcur": joined(ports, "current_ma", fmt="{:.2f}"),
            "poe_portpwr": joined(ports, "power_w"),
            "poe_alive_result": joined(ports, "alive_result"),
            "port_priority": joined(ports, "priority", sep=","),
            "poe_port_mode": joined(ports, "port_mode"),
        }
        for name, want in lists.items():
            path = os.path.join(where, name)
            if os.path.exists(path) and open(path).read() != want + "\n":
                faults.append("%s/%s: list %r, snapshot %r" % (sample, name, open(path).read(), want))
        checked += 1
    except Exception as e:
        faults.append("%s: %s" % (sample, e))
print("\n".join(faults + ["checked %d" % checked]))
sys.exit(1 if faults else 0)
)PY";

// Runs the check over dir; gives its output and whether it passed.
bool checkSamples(const SimBoard& board, const std::string& dir, std::string* out) {
    const std::string script = board.root() + "/check_status_json.py";
    std::ofstream(script) << kCheckScript;
    const std::string report = board.root() + "/check_status_json.out";
    const int rc = std::system(("python3 " + script + " " + dir + " > " + report + " 2>&1").c_str());
    std::ifstream in(report);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return rc == 0;
}

const std::vector<std::string> kSampled = {
    "poe_status.json", "poe_temp",         "power_usage",  "poe_power_budget", "poe_power_supply",
    "poe_class",       "poe_deli",         "poe_status",   "poe_portcur",      "poe_portpwr",
    "poe_alive_result", "port_priority",   "poe_port_mode",
};

// A file's identity: every atomic replacement gives a new inode and change time.
struct Identity {
    ino_t ino = 0;
    long sec = 0, nsec = 0;
    bool operator==(const Identity&) const = default;
};

bool identities(const SimBoard& board, std::vector<Identity>* out) {
    out->clear();
    for (const auto& name : kSampled) {
        struct stat st;
        if (::stat(board.path("/tmp/" + name).c_str(), &st) != 0) return false;
        out->push_back({st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec});
    }
    return true;
}

// Copies the snapshot and the lists into dir when they all come from one tick: none was
// replaced while they were read, and at an instant in between no tick was running (the timer
// lock was absent), so all of them were left by the last complete tick.
bool sampleOneTick(const SimBoard& board, const std::string& dir) {
    std::vector<Identity> before, after;
    if (!identities(board, &before) || board.exists("/tmp/poe_timer_lock")) return false;
    std::vector<std::string> texts;
    for (const auto& name : kSampled) texts.push_back(board.read("/tmp/" + name));
    if (!identities(board, &after) || before != after) return false;
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < kSampled.size(); ++i) std::ofstream(dir + "/" + kSampled[i]) << texts[i];
    return true;
}

// Port 0 powers a class 3 device, port 1 is enabled and empty, port 2 powers a class 0 device,
// port 3 has a device but is disabled.
void setUpFourPorts(SimBoard& board) {
    expectOk(board.storectl({"defaults", "--force"}), "storectl defaults");
    expectOk(board.storectl({"set", "port_enable", "1,1,1,0"}), "storectl set");
    expectOk(board.storectl({"set", "port_priority", "2,0,1,0"}), "storectl set");
    expectOk(board.storectl({"set", "port_mode", "1,0,0,1"}), "storectl set");
    expectOk(board.boardsim({"attach", "0", "class=3", "current=122.07", "voltage=52", "power=13", "ip=127.0.0.10"}),
             "attach 0");
    expectOk(board.boardsim({"attach", "2", "class=0", "current=500", "voltage=51", "power=6", "ip=127.0.0.12"}),
             "attach 2");
    expectOk(board.boardsim({"attach", "3", "class=2", "current=80", "voltage=50", "power=4", "ip=127.0.0.13"}),
             "attach 3");
    expectOk(board.boardsim({"temp", "45"}), "temp");
    expectOk(board.boardsim({"supply", "50.79"}), "supply");
}

}  // namespace

TEST(LanpowerdStatusJson, EveryTickParsesAndAgreesWithItsLists) {
    SimBoard board;
    setUpFourPorts(board);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/poe_status.json"); })) << daemon->outSoFar();

    // The board changes between samples: the temperature every time, a device on port 1 coming
    // and going with its own current and power, so each sample is of another tick's state.
    const std::string samples = board.root() + "/samples";
    for (int k = 0; k < 12; ++k) {
        const int celsius = 30 + k;
        expectOk(board.boardsim({"temp", std::to_string(celsius)}), "temp");
        if (k % 3 == 1)
            expectOk(board.boardsim({"attach", "1", "class=2", "current=" + std::to_string(100 + 10 * k),
                                     "voltage=50", "power=" + std::to_string(k), "ip=127.0.0.11"}),
                     "attach 1");
        if (k % 3 == 0 && k > 0) expectOk(board.boardsim({"detach", "1"}), "detach 1");
        const std::string want_temp = std::to_string(celsius) + ", 0\n";
        ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_temp") == want_temp; })) << daemon->outSoFar();
        ASSERT_TRUE(waitUntil([&] {
            // A sample of a tick that already saw this temperature.
            return sampleOneTick(board, samples + "/" + std::to_string(k)) &&
                   board.read("/tmp/poe_temp") == want_temp;
        })) << "no sample of one tick";
    }
    std::string report;
    EXPECT_TRUE(checkSamples(board, samples, &report)) << report;
    EXPECT_NE(report.find("checked 12"), std::string::npos) << report;
    daemon->stop();
}

TEST(LanpowerdStatusJson, AReaderPollingItNeverFindsItMissingOrCut) {
    SimBoard board;
    setUpFourPorts(board);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    const std::string path = board.path("/tmp/poe_status.json");
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/poe_status.json"); })) << daemon->outSoFar();

    std::set<std::string> seen;  // every tick's snapshot differs: its time moves on
    std::set<ino_t> versions;
    int reads = 0, missing = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((reads < 400 || versions.size() < 5) && std::chrono::steady_clock::now() < end) {
        ++reads;
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            ++missing;
            continue;
        }
        struct stat st;
        ::fstat(fd, &st);
        versions.insert(st.st_ino);
        char text[4096];
        ssize_t n = ::read(fd, text, sizeof text);
        ::close(fd);
        seen.insert(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    daemon->stop();
    EXPECT_GE(reads, 400);
    EXPECT_GE(versions.size(), 5u) << "the file was rewritten while it was read";
    EXPECT_EQ(missing, 0);

    // Every text read, parsed on its own.
    const std::string samples = board.root() + "/samples";
    int k = 0;
    for (const auto& text : seen) {
        const std::string dir = samples + "/" + std::to_string(k++);
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/poe_status.json") << text;
    }
    std::string report;
    EXPECT_TRUE(checkSamples(board, samples, &report)) << report;
    EXPECT_NE(report.find("checked " + std::to_string(seen.size())), std::string::npos) << report;
}
