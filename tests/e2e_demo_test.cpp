// The demo's tour in its text form: every caption's effect shows, the board's event list puts each
// caption before what it caused, and nothing of the board is left; Ctrl-C on the live view leaves
// nothing either; bad options are named.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

namespace {

// Runs a shell command line; gives what it printed (both streams) and its wait status.
std::string runCommand(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

std::string runDemo(int* status) {
    return runCommand(std::string("DEMO_BUILD_DIR=") + DEMO_BUILD_DIR + " " + DEMO_SCRIPT + " --no-build --text --speed 10",
                      status);
}

// One line of the event list the demo prints at its end: " 08:00:02.250 lanpowerd: PoE ready."
// (a '~' in front where the source gave no time).
struct ListedEvent {
    bool exact;
    std::string time;  // HH:MM:SS.mmm, which sorts as the time does within one day
    std::string what;  // "lanpowerd: PoE ready."
};

std::vector<ListedEvent> eventList(const std::string& out) {
    std::vector<ListedEvent> events;
    const size_t end = out.find("\n== the board at the end\n");
    if (end == std::string::npos) return events;
    std::istringstream lines(out.substr(end));
    std::string line;
    const std::regex event(R"(^([ ~])(\d\d:\d\d:\d\d\.\d\d\d) (.*)$)");
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_match(line, m, event)) events.push_back({m[1] == " ", m[2], m[3]});
    return events;
}

// True when some process's command line or environment mentions text.
bool anyProcessMentions(const std::string& text) {
    DIR* proc = opendir("/proc");
    bool found = false;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        for (const char* what : {"/cmdline", "/environ"}) {
            std::ifstream f(std::string("/proc/") + e->d_name + what, std::ios::binary);
            std::stringstream s;
            s << f.rdbuf();
            if (s.str().find(text) != std::string::npos) found = true;
        }
    }
    closedir(proc);
    return found;
}

// The lines of lanpowerd's power-event history the demo prints last.
std::vector<std::string> historyLines(const std::string& out) {
    std::vector<std::string> lines;
    const size_t start = out.find("\n== the power-event history of this run");
    if (start == std::string::npos) return lines;
    std::istringstream text(out.substr(out.find('\n', start + 1) + 1));
    std::string line;
    while (std::getline(text, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(Demo, EveryStepOfTheTourShowsItsEffectAndNothingIsLeft) {
    SIMTEST_SKIP_ON_MIPS("the demo runs the host programs");
    int status = -1;
    const std::string out = runDemo(&status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("!!"), std::string::npos) << out;
    // Each caption is followed by at least one effect seen.
    const std::regex step(R"(\n== (\d+)\. ([^\n]*)\n((   -> [^\n]*\n)*))");
    int steps = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), step); it != std::sregex_iterator(); ++it) {
        ++steps;
        const std::string caption = (*it)[2];
        if (caption != "end of the tour") EXPECT_FALSE((*it)[3].str().empty()) << caption;
    }
    EXPECT_GE(steps, 10) << out;

    // The board's event list: every event at the board time it happened, in time order, and each
    // caption before what it caused: the events a step waits for lie between its caption and the
    // next. The internet, report and reboot-end steps cause file changes and no recorded event.
    const std::vector<ListedEvent> events = eventList(out);
    ASSERT_FALSE(events.empty()) << out;
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_TRUE(events[i].exact) << events[i].what;
        if (i > 0) EXPECT_LE(events[i - 1].time, events[i].time) << events[i].what;
    }
    const struct {
        const char* caption;
        std::vector<std::string> effects;  // regular expressions, in the order they happen
    } tour[] = {
        {"lanpowerd starts", {"^lanpowerd: PoE ready\\.$", "^lanpowerd: reg 12 <- ..: ports Auto Auto "}},
        {"the web interface switches port 1 off", {"^lanpowerd: reg 12 <- ..: ports \\w+ Shut "}},
        {"... and on again", {"^lanpowerd: reg 12 <- ..: ports \\w+ Auto "}},
        {"Monday 08:02", {"^lanpowerd: reg 12 <- ..: ports \\w+ \\w+ Auto "}},
        {"Monday 08:03", {"^lanpowerd: reg 12 <- ..: ports \\w+ \\w+ Shut "}},
        {"the access point on port 1 hangs",
         {"^lanpowerd: Device\\[1\\] will be turn off by alive check failed\\.$",
          "^lanpowerd: reg 12 <- ..: ports \\w+ Shut ", "^lanpowerd: reg 12 <- ..: ports \\w+ Auto ",
          "^lanpowerd: Device\\[1\\] reboot ok\\.$"}},
        {"Monday 08:05", {"^lanpowerd: reg 12 <- ..: ports Shut ", "^lanpowerd: reg 12 <- ..: ports Auto "}},
        {"the internet goes down", {}},
        {"... and comes back", {}},
        {"the report uploader", {}},
        {"the operation-mode switch moves to 2",
         {"^modewatch: Operation Mode change, Reboot system now!$", "^reboot: reboot requested$"}},
        {"the board reboots", {}},
        {"end of the tour", {}},
    };
    std::vector<size_t> captions;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].what.rfind("tour: ", 0) == 0) captions.push_back(i);
    ASSERT_EQ(captions.size(), std::size(tour)) << out;
    for (size_t c = 0; c < captions.size(); ++c) {
        EXPECT_EQ(events[captions[c]].what.rfind(std::string("tour: ") + tour[c].caption, 0), 0u)
            << events[captions[c]].what;
        const size_t until = c + 1 < captions.size() ? captions[c + 1] : events.size();
        size_t at = captions[c] + 1;
        for (const std::string& effect : tour[c].effects) {
            const std::regex pattern(effect);
            while (at < until && !std::regex_search(events[at].what, pattern)) ++at;
            EXPECT_LT(at, until) << tour[c].caption << ": no '" << effect << "' after the caption\n" << out;
            ++at;
        }
    }

    // The tour's end: lanpowerd's history of the run, from the board's start, numbered without
    // gaps, oldest first, holding the tour's power events in the order they happened, the timed
    // ones in the board minute the tour set for them.
    const std::vector<std::string> history = historyLines(out);
    ASSERT_FALSE(history.empty()) << out;
    const std::regex entry(R"(^(\d+) (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) port=[-0-3] event=\S+ cause=\S+.* seq=(\d+)$)");
    long long previous = 0;
    for (size_t i = 0; i < history.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(history[i], m, entry)) << history[i];
        EXPECT_EQ(std::stoul(m[3]), i + 1) << history[i];
        EXPECT_LE(previous, std::stoll(m[1])) << history[i];
        previous = std::stoll(m[1]);
    }
    EXPECT_NE(history[0].find(" port=- event=start cause=boot "), std::string::npos) << history[0];
    const char* const happened[] = {
        " port=1 event=off cause=disabled ",  // the web interface switches port 1 off
        " port=1 event=on cause=enabled ",    // ... and on again
        " 08:02:\\d\\d port=2 event=on cause=schedule ",
        " 08:03:\\d\\d port=2 event=off cause=schedule ",
        " port=1 event=off cause=alive-check rounds=1 ",
        " port=1 event=on cause=alive-check ",
        " 08:05:\\d\\d port=0 event=off cause=reboot-minute ",
        " port=0 event=on cause=reboot-minute ",
    };
    size_t at = 0;
    for (const char* what : happened) {
        const std::regex pattern(what);
        while (at < history.size() && !std::regex_search(history[at], pattern)) ++at;
        EXPECT_LT(at, history.size()) << "no '" << what << "' in its place in the history\n" << out;
        ++at;
    }

    for (const char* effect : {"Device[1] will be turn off by alive check failed.", "Device[1] reboot ok.",
                               "/tmp/report_capacity holds 12.50/30.00/7.25/", "reboot requested"})
        EXPECT_NE(out.find(effect), std::string::npos) << effect;
    // The board's directory is gone, and no process of it runs on.
    std::smatch board;
    ASSERT_TRUE(std::regex_search(out, board, std::regex(R"(board (/tmp/lanpower-demo\.\w+))"))) << out;
    struct stat st;
    EXPECT_NE(stat(board[1].str().c_str(), &st), 0) << board[1];
    EXPECT_FALSE(anyProcessMentions(board[1].str())) << board[1];
}

// The pid of the demo's live view (boardsim watch, a child of the demo's shell), or 0.
pid_t liveViewOf(pid_t demo) {
    pid_t found = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string pid, comm, state;
        long ppid = 0;
        if (f >> pid >> comm >> state >> ppid && ppid == demo && comm == "(boardsim)") found = std::atoi(pid.c_str());
    }
    closedir(proc);
    return found;
}

// Runs the demo in its terminal form on a pseudo-terminal and, once the live view shows the daemon
// ready, types Ctrl-C. The live view ends at Ctrl-C on its own, often before the demo's cleanup
// runs; it is interrupted first here so that order is the one tested. Gives everything printed;
// *status is the demo's wait status.
std::string interruptLiveDemo(int* status) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return {};
    if (pid == 0) {
        setenv("DEMO_BUILD_DIR", DEMO_BUILD_DIR, 1);
        execl(DEMO_SCRIPT, DEMO_SCRIPT, "--no-build", "--speed", "10", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string out;
    bool typed = false;
    char buffer[4096];
    // The limit only keeps a demo that never ends from hanging the test.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO: nothing holds the terminal any more
        out.append(buffer, static_cast<size_t>(n));
        if (!typed && out.find("PoE ready") != std::string::npos) {
            const pid_t view = liveViewOf(pid);
            if (view > 0 && kill(view, SIGINT) == 0) {
                // Gone once the demo's shell has reaped it.
                while (kill(view, 0) == 0) usleep(10 * 1000);
            }
            typed = write(master, "\003", 1) == 1;
        }
    }
    close(master);
    waitpid(pid, status, 0);
    return out;
}

TEST(Demo, CtrlCOnTheLiveViewEndsEverythingAndRemovesTheBoard) {
    SIMTEST_SKIP_ON_MIPS("the demo runs the host programs");
    int status = -1;
    const std::string out = interruptLiveDemo(&status);
    ASSERT_NE(out.find("PoE ready"), std::string::npos) << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    // The history of the run so far, as at the tour's end: at least the daemon's start.
    const size_t history = out.find("== the power-event history of this run (boardsim ROOT events)");
    ASSERT_NE(history, std::string::npos) << out;
    EXPECT_NE(out.find("event=start", history), std::string::npos) << out.substr(history);
    std::smatch board;
    ASSERT_TRUE(std::regex_search(out, board, std::regex(R"(board (/tmp/lanpower-demo\.\w+))"))) << out;
    struct stat st;
    EXPECT_NE(stat(board[1].str().c_str(), &st), 0) << board[1];
    EXPECT_FALSE(anyProcessMentions(board[1].str())) << board[1];
}

// Each bad option is named with what is allowed, status 2; --speed=N is --speed N.
TEST(Demo, NamesWhatIsWrongWithItsOptions) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"--bogus", 2, "tools/demo: unknown option '--bogus'"},
        {"--speed", 2, "tools/demo: --speed needs a value (1..99)"},
        {"--speed=0", 2, "tools/demo: --speed takes a whole number from 1 to 99, not '0'"},
        {"--speed 100", 2, "tools/demo: --speed takes a whole number from 1 to 99, not '100'"},
        // A good speed gets as far as the build, which is missing here.
        {"--speed=50 --no-build", 2, "tools/demo: no build of the demo's programs in '/nonexistent/build'"},
        {"--speed 50 --no-build", 2, "tools/demo: no build of the demo's programs in '/nonexistent/build'"},
        {"--help", 0, "usage: tools/demo [--keep] [--speed N] [--text] [--no-build]"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string out =
            runCommand(std::string("DEMO_BUILD_DIR=/nonexistent/build ") + DEMO_SCRIPT + " " + c.args, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.args << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
}

}  // namespace
