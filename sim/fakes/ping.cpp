// Fake ping of the simulated board: answers from the board's state (devices on the ports, the
// internet) with busybox ping's texts and timing, records each call in ROOT/sim/ping.log, and
// never sends a packet.
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "sim/chip_model.hpp"
#include "sim/fakes/ping_model.hpp"
#include "sim/state.hpp"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int) { g_interrupted = 1; }

// Appends "<args...> -> <outcome>" with one write, so concurrent probes never mix their lines.
void logCall(const char* root, int argc, char** argv, const char* outcome) {
    std::string line;
    for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + " ";
    line += std::string("-> ") + outcome + "\n";
    char path[512];
    if (!sim::simPath(path, sizeof path, root, "ping.log")) return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

class BoardWorld : public fakeping::World {
public:
    BoardWorld(const char* root, uint32_t ip, int argc, char** argv) : root_(root), ip_(ip), argc_(argc), argv_(argv) {}

    fakeping::Answer send(unsigned) override {
        fakeping::Answer answer{fakeping::Reply::silent, 0, 0};
        {
            sim::Session session(root_);
            if (session.ok()) answer = fakeping::answerFor(session.state(), ip_, chip::nowMillis());
        }
        // Logged as it begins: a stalled ping may never end by itself.
        if (answer.reply == fakeping::Reply::stalled) logCall(root_, argc_, argv_, "stalled");
        return answer;
    }

    // nanosleep runs on the board clock.
    bool sleepSeconds(unsigned seconds) override {
        timespec left{static_cast<time_t>(seconds), 0};
        while (nanosleep(&left, &left) != 0) {
            if (errno != EINTR || g_interrupted) return false;
        }
        return !g_interrupted;
    }

    void out(const std::string& line) override { std::printf("%s\n", line.c_str()); }
    void err(const std::string& line) override {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", line.c_str());
    }

private:
    const char* root_;
    uint32_t ip_;
    int argc_;
    char** argv_;
};

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* root = std::getenv("BOARD_ROOT");
    if (root == nullptr || root[0] == '\0') {
        std::fprintf(stderr, "ping: BOARD_ROOT is not set: this ping only answers on a simulated board\n");
        return 1;
    }
    fakeping::Options options;
    std::string error;
    if (!fakeping::parseArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "ping: %s\nusage: ping [-q] [-c CNT] [-W SEC] [-w SEC] [-s SIZE] ADDRESS\n",
                     error.c_str());
        logCall(root, argc, argv, "error");
        return 1;
    }
    in_addr addr{};
    if (inet_aton(options.host.c_str(), &addr) == 0) {
        std::fprintf(stderr, "ping: bad address '%s'\n", options.host.c_str());
        logCall(root, argc, argv, "error");
        return 1;
    }
    {
        sim::Session session(root);
        if (!session.ok()) {
            std::fprintf(stderr, "ping: no simulated board under %s\n", root);
            return 1;
        }
    }

    struct sigaction action {};
    action.sa_handler = onInterrupt;  // no SA_RESTART: the interrupt ends the sleep
    sigaction(SIGINT, &action, nullptr);

    BoardWorld world(root, addr.s_addr, argc, argv);
    const fakeping::Result result = fakeping::runPing(options, inet_ntoa(addr), world);
    logCall(root, argc, argv,
            result.unreachable ? "unreachable" : result.received != 0 ? "answered" : result.stalled ? "interrupted" : "silent");
    return result.status;
}
