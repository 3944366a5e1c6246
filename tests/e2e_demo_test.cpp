// The demo's tour in its text form: every caption's effect shows, and nothing of the board is left;
// Ctrl-C on the live view leaves nothing either.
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

namespace {

std::string runDemo(int* status) {
    const std::string command =
        std::string("DEMO_BUILD_DIR=") + DEMO_BUILD_DIR + " " + DEMO_SCRIPT + " --no-build --text --speed 10 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *status = pclose(pipe);
    return out;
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

TEST(Demo, EveryStepOfTheTourShowsItsEffectAndNothingIsLeft) {
    const char* target = std::getenv("BOARDSIM_TARGET");
    if (target != nullptr && std::string(target) == "mips") GTEST_SKIP() << "the demo runs the host programs";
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
    const char* target = std::getenv("BOARDSIM_TARGET");
    if (target != nullptr && std::string(target) == "mips") GTEST_SKIP() << "the demo runs the host programs";
    int status = -1;
    const std::string out = interruptLiveDemo(&status);
    ASSERT_NE(out.find("PoE ready"), std::string::npos) << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    std::smatch board;
    ASSERT_TRUE(std::regex_search(out, board, std::regex(R"(board (/tmp/lanpower-demo\.\w+))"))) << out;
    struct stat st;
    EXPECT_NE(stat(board[1].str().c_str(), &st), 0) << board[1];
    EXPECT_FALSE(anyProcessMentions(board[1].str())) << board[1];
}

}  // namespace
