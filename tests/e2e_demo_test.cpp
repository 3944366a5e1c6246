// The demo's tour in its text form: every caption's effect shows, and nothing of the board is left.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
