// The end-to-end harness: boards in temporary directories, programs started through sim/run in
// their own process groups with output in files, and the board's state read and changed directly.
#include "tests/harness/sim_board.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/chip_model.hpp"
#include "sim/clock_page.hpp"
#include "sim/state.hpp"

extern char** environ;

namespace simtest {

// How long a hold may take in real time before the test fails (a stuck board, not a slow one).
constexpr double kHoldTimeout = 600;

struct Child {
    int pid = -1;
    int pidfd = -1;  // readable once the program has ended (it stays unreaped until reap())
    bool reaped = false;
    int status = -1;
    double timeout_s = 30;
    std::string out_path, err_path;
    std::string pid_path;  // where sim/run writes the program's pid; empty for a program started directly
    int board_pid = 0;     // read from pid_path once known
};

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True once the program has ended, waiting up to timeout_s; never reaps it.
bool ended(Child& c, double timeout_s) {
    if (c.reaped) return true;
    if (c.pidfd >= 0) {
        pollfd p{c.pidfd, POLLIN, 0};
        const int ms = timeout_s <= 0 ? 0 : static_cast<int>(timeout_s * 1000);
        int r;
        while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR) {
        }
        return r > 0;
    }
    // No pidfd: look without reaping, in short steps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == c.pid)
            return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void killGroup(Child& c, int sig) { kill(-c.pid, sig); }

// The child of the namespace's first process (machine pid init, a child of launcher) that the
// namespace numbers init: the program. Its other children, while it sets the board up, are mount
// and mkdir. 0 until there is one.
int programOf(int init, int launcher) {
    const std::string stat = slurp("/proc/" + std::to_string(init) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    int ppid = 0;
    fields >> state >> ppid;
    if (ppid != launcher) return 0;  // the pid was reused: the namespace has ended
    std::istringstream children(slurp("/proc/" + std::to_string(init) + "/task/" + std::to_string(init) + "/children"));
    for (int child = 0; children >> child;) {
        std::istringstream status(slurp("/proc/" + std::to_string(child) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("NSpid:", 0) == 0 && std::atoi(line.c_str() + line.find_last_of(" \t") + 1) == init)
                return child;
    }
    return 0;
}

// Ends what is left of the group once the program has ended, then reaps the program. The group
// id cannot be reused before the reap, so the kill reaches nothing else.
void finish(Child& c) {
    if (c.reaped) return;
    killGroup(c, SIGKILL);
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    c.reaped = true;
    if (c.pidfd >= 0) close(c.pidfd);
    c.pidfd = -1;
}

RunResult stopChild(Child& c, int sig) {
    if (!ended(c, 0)) {
        killGroup(c, sig);
        if (!ended(c, c.timeout_s)) {
            killGroup(c, SIGKILL);
            ended(c, 60);
        }
    }
    finish(c);
    return {slurp(c.out_path), slurp(c.err_path), c.status};
}

std::string mipsBuildDir() {
    const char* dir = std::getenv("BOARDSIM_MIPS_BUILD_DIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    return onMusl() ? SIMTEST_MUSL_BUILD_DIR : SIMTEST_MIPS_BUILD_DIR;
}

// The C library the MIPS programs run with under qemu; "" leaves it to sim/run (glibc's).
std::string mipsSysroot() {
    const char* dir = std::getenv("BOARDSIM_MIPS_SYSROOT");
    if (dir != nullptr && dir[0] != '\0') return dir;
    return onMusl() ? SIMTEST_MUSL_SYSROOT : "";
}

std::string resolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    if (onMips()) {
        const std::string board_built = mipsBuildDir() + "/bin/" + program;
        if (access(board_built.c_str(), X_OK) == 0) return board_built;
    }
    const std::string built = std::string(SIMTEST_BIN_DIR) + "/" + program;
    return access(built.c_str(), X_OK) == 0 ? built : program;
}

std::string hex2(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", v & 0xFF);
    return text;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'r') out += '\r';
        else if (c >= '0' && c <= '7' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i, 3), nullptr, 8));
            i += 2;
        } else out += c;
    }
    return out;
}

}  // namespace

bool onMips() {
    static const bool mips = [] {
        const char* target = std::getenv("BOARDSIM_TARGET");
        return target != nullptr && (std::strcmp(target, "mips") == 0 || std::strcmp(target, "musl") == 0);
    }();
    return mips;
}

bool onMusl() {
    static const bool musl = [] {
        const char* target = std::getenv("BOARDSIM_TARGET");
        return target != nullptr && std::strcmp(target, "musl") == 0;
    }();
    return musl;
}

std::string programLibDir() { return onMips() ? mipsBuildDir() + "/lib" : SIMTEST_LIB_DIR; }

bool parseTraceLine(const std::string& line, TraceLine* out) {
    TraceLine t;
    std::istringstream in(line);
    if (!(in >> t.pid >> t.op)) return false;
    // A clock stamp, when the program was asked for one, is the line's last word.
    const size_t at = line.rfind(" @");
    if (at != std::string::npos && line.find('"', at) == std::string::npos) t.clock = std::stod(line.substr(at + 2));
    // The quoted text runs from the first '"' to the last one.
    const size_t open = line.find('"'), close = line.rfind('"');
    if (open != std::string::npos && close > open) t.text = unescape(line.substr(open + 1, close - open - 1));
    std::string a, b;
    if (t.op == "select" || t.op == "read-short" || t.op == "write-malformed") {
        if (!(in >> a)) return false;
        t.reg = std::stoi(a, nullptr, 16);
    } else if (t.op == "read" || t.op == "write") {
        if (!(in >> a >> b)) return false;
        t.reg = std::stoi(a, nullptr, 16);
        t.value = std::stoi(b, nullptr, 16);
    } else if (t.op == "pin" || t.op == "pin-refused") {
        if (!(in >> a >> t.arg)) return false;
        t.request = std::stoul(a, nullptr, 16);
    } else if (t.op == "clock") {
        if (!(in >> t.seen)) return false;
    } else if (t.op != "open" && t.op != "open-fail" && t.op != "close" && t.op != "node") {
        return false;
    }
    *out = t;
    return true;
}

Process::Process(std::shared_ptr<Child> child) : child_(std::move(child)) {}

Process::~Process() {
    if (!child_->reaped) stopChild(*child_, SIGKILL);
}

int Process::pid() const {
    Child& c = *child_;
    if (c.pid_path.empty()) return c.pid;
    // The namespace's first process writes it before it starts the program; a launcher that
    // refused to start anything never writes it.
    for (;;) {
        if (c.board_pid > 0) return c.board_pid;
        const bool gone = ended(c, 0);
        c.board_pid = std::atoi(slurp(c.pid_path).c_str());
        if (c.board_pid > 0 || gone) return c.board_pid > 0 ? c.board_pid : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int Process::hostPid() const {
    Child& c = *child_;
    if (c.pid_path.empty()) return ended(c, 0) ? -1 : c.pid;
    // The board pid is the machine's pid of the namespace's first process (the launcher's child).
    const int init = pid();
    if (init <= 0) return -1;
    for (;;) {
        const bool gone = ended(c, 0);
        if (const int program = programOf(init, c.pid); program > 0) return program;
        if (gone) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool Process::running() { return !ended(*child_, 0); }

bool Process::wait(double timeout_s) { return ended(*child_, timeout_s); }

RunResult Process::stop(int sig) { return stopChild(*child_, sig); }

std::string Process::outSoFar() const { return slurp(child_->out_path); }

std::string Process::errSoFar() const { return slurp(child_->err_path); }

SimBoard::SimBoard() {
    char base[] = "/tmp/simboard-XXXXXX";
    if (mkdtemp(base) == nullptr) {
        ADD_FAILURE() << "cannot make a board directory: " << std::strerror(errno);
        return;
    }
    base_ = base;
    root_ = base_ + "/board";
    std::filesystem::create_directories(base_ + "/out");
    if (onMips() && access((mipsBuildDir() + "/lib/libboardsim_shim.so").c_str(), R_OK) != 0)
        ADD_FAILURE() << "no board build in " << mipsBuildDir() << " (build its preset first: mips or mips-musl)";
    RunResult created = boardsim({"create"});
    if (created.status != 0) ADD_FAILURE() << "boardsim create failed:\n" << created.out << created.err;
}

SimBoard::~SimBoard() {
    for (auto& c : children_)
        if (!c->reaped) stopChild(*c, SIGKILL);
    // What the programs started in groups of their own (a daemon's probes) outlives their group.
    for (const BoardProcess& p : processes())
        if (p.state != 'Z') kill(p.pid, SIGKILL);
    if (base_.empty()) return;
    if (std::getenv("SIMTEST_KEEP") != nullptr) {
        std::fprintf(stderr, "simtest: board kept in %s\n", root_.c_str());
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

std::vector<BoardProcess> SimBoard::processes() const {
    struct Seen {
        BoardProcess p;
        bool on_board;
    };
    std::vector<Seen> all;
    const std::string mark = "BOARD_ROOT=" + root_;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return {};
    while (dirent* e = readdir(dir)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string base = "/proc/" + std::string(e->d_name);
        const std::string stat = slurp(base + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        Seen s{};
        s.p.pid = pid;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        fields >> state >> s.p.ppid;
        s.p.state = state.empty() ? '?' : state[0];
        std::string args = slurp(base + "/cmdline");
        while (!args.empty() && args.back() == '\0') args.pop_back();
        std::replace(args.begin(), args.end(), '\0', ' ');
        s.p.command = args;
        const std::string env = slurp(base + "/environ");
        for (size_t at = 0; at < env.size();) {
            const size_t end = env.find('\0', at);
            const std::string entry = env.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (entry == mark) s.on_board = true;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        all.push_back(s);
    }
    closedir(dir);
    std::vector<BoardProcess> out;
    for (const Seen& s : all) {
        bool take = s.on_board;
        if (!take && s.p.state == 'Z')
            for (const Seen& parent : all) take = take || (parent.on_board && parent.p.pid == s.p.ppid);
        if (take) out.push_back(s.p);
    }
    return out;
}

std::string SimBoard::read(const std::string& board_path) const { return slurp(path(board_path)); }

std::string SimBoard::node(const std::string& name) const {
    std::string text = read("/proc/" + name);
    for (int i = 0; i < 100 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        text = read("/proc/" + name);
    }
    return text;
}

bool SimBoard::exists(const std::string& board_path) const { return access(path(board_path).c_str(), F_OK) == 0; }

void SimBoard::write(const std::string& board_path, const std::string& text) const {
    std::ofstream out(path(board_path), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) ADD_FAILURE() << "cannot write " << path(board_path);
}

std::unique_ptr<Process> SimBoard::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                         double timeout_s) {
    auto child = std::make_shared<Child>();
    const std::string stem = base_ + "/out/" + std::to_string(++outputs_);
    child->out_path = stem + ".out";
    child->err_path = stem + ".err";
    for (size_t i = 0; i + 1 < argv.size() && argv[i] != "--"; ++i)
        if (argv[i] == "--pid-file") child->pid_path = argv[i + 1];
    child->timeout_s = timeout_s;

    // Everything the child needs is built before the fork.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& set : env)
            if (entry.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0) replaced = true;
        if (!replaced) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);
    const int out = open(child->out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(child->err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);

    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // A test killed by its runner takes the program with it; the setting survives the
        // launcher's execs, which all stay in this process.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // It starts with the default signal handling, as from a shell, whatever the test runner
        // ignores (a signal ignored at start cannot be caught by a shell script).
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE}) signal(sig, SIG_DFL);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Nothing the test runner left open reaches the program: it starts as from a shell.
        syscall(SYS_close_range, 3U, ~0U, 0U);
        execve(args[0], args.data(), envp.data());
        dprintf(STDERR_FILENO, "simtest: cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    close(out);
    close(err);
    close(in);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        child->reaped = true;
        return std::make_unique<Process>(child);
    }
    setpgid(pid, pid);  // also here, so the group exists before any kill
    child->pid = pid;
    child->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    children_.push_back(child);
    return std::make_unique<Process>(child);
}

RunResult SimBoard::runToEnd(std::unique_ptr<Process> process, double timeout_s) {
    if (process->wait(timeout_s)) return process->stop(SIGKILL);
    RunResult r = process->stop(SIGKILL);
    r.err += "[simtest: killed after " + std::to_string(timeout_s) + " s]\n";
    ADD_FAILURE() << "program did not end within " << timeout_s << " s";
    return r;
}

std::unique_ptr<Process> SimBoard::start(const std::string& program, const std::vector<std::string>& args,
                                         const RunOptions& options) {
    std::vector<std::string> argv = {"/bin/bash", std::string(SIMTEST_SIM_DIR) + "/run", root_};
    if (!options.faketime.empty()) argv.insert(argv.end(), {"--faketime", options.faketime});
    if (options.speed != 1)
        argv.insert(argv.end(), {"--speed", options.speed == kUnpaced ? "max" : std::to_string(options.speed)});
    argv.insert(argv.end(), {"--pid-file", base_ + "/out/" + std::to_string(outputs_ + 1) + ".pid"});
    argv.push_back("--");
    argv.push_back(resolveProgram(program));
    argv.insert(argv.end(), args.begin(), args.end());
    std::unique_ptr<Process> process = spawn(argv,
                 {std::string("BOARDSIM_BUILD_DIR=") + SIMTEST_BUILD_DIR,
                  std::string("BOARDSIM_BIN_DIR=") + SIMTEST_BIN_DIR,
                  std::string("BOARDSIM_LIB_DIR=") + SIMTEST_LIB_DIR,
                  std::string("BOARDSIM_TRACE_CLOCK=") + (options.trace_clock ? "1" : "0"),
                  "BOARDSIM_MIPS_BUILD_DIR=" + mipsBuildDir(), "BOARDSIM_MIPS_SYSROOT=" + mipsSysroot()},
                 options.timeout_s);
    // Back once the program has joined the board's clock (its pid is written after that), so what
    // the test does next to the clock finds the program's date and pace.
    process->pid();
    return process;
}

RunResult SimBoard::run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    return runToEnd(start(program, args, options), options.timeout_s);
}

RunResult SimBoard::boardsim(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(SIMTEST_BIN_DIR) + "/boardsim", root_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runToEnd(spawn(argv, {}, 30), 30);
}

void SimBoard::holdUntil(const std::string& when) {
    // The programs take the real time they need to get there: a busy machine only slows them.
    std::vector<std::string> argv = {std::string(SIMTEST_BIN_DIR) + "/boardsim", root_, "clock", "until", when};
    const RunResult r = runToEnd(spawn(argv, {}, kHoldTimeout), kHoldTimeout);
    ASSERT_EQ(r.status, 0) << "clock until " << when << "\n" << r.out << r.err;
}

void SimBoard::letGo() {
    const RunResult r = boardsim({"clock", "go"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

void SimBoard::stepClock(const std::string& by) {
    const RunResult r = boardsim({"clock", "step", by});
    ASSERT_EQ(r.status, 0) << "clock step " << by << "\n" << r.out << r.err;
}

double SimBoard::clockNow() const {
    sim::ClockPage page;
    return page.open(root_.c_str()) ? static_cast<double>(page.wallNanos()) / 1e9 : -1;
}

double SimBoard::boardSeconds() const {
    sim::ClockPage page;
    return page.open(root_.c_str()) ? static_cast<double>(page.elapsed()) / 1e9 : -1;
}

RunResult SimBoard::tool(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(SIMTEST_BIN_DIR) + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return runToEnd(spawn(argv, {}, 30), 30);
}

RunResult SimBoard::storectl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(SIMTEST_BIN_DIR) + "/storectl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runToEnd(spawn(argv, {"BOARD_ROOT=" + root_}, 30), 30);
}

uint8_t SimBoard::reg(uint8_t r) const {
    sim::Session session(root_.c_str());
    EXPECT_TRUE(session.ok()) << "no board state under " << root_;
    return chip::readRegister(session.state(), r);
}

void SimBoard::setReg(uint8_t r, uint8_t v) {
    sim::Session session(root_.c_str());
    ASSERT_TRUE(session.ok()) << "no board state under " << root_;
    chip::writeRegister(session.state(), r, v, chip::kNoClock);
}

void SimBoard::setFault(const std::string& name, bool on) {
    sim::Session session(root_.c_str());
    ASSERT_TRUE(session.ok()) << "no board state under " << root_;
    sim::Faults& f = session.state().faults;
    const uint8_t v = on ? 1 : 0;
    if (name == "device-missing") f.device_missing = v;
    else if (name == "short-read") f.short_read = v;
    else if (name == "pin-refused") f.pin_refused = v;
    else if (name == "temp-failure") f.temp_failure = v;
    else ADD_FAILURE() << "no fault named " << name;
}

std::vector<TraceLine> SimBoard::trace() const {
    std::string text;
    {
        sim::Session session(root_.c_str());  // appends happen under this lock
        text = read("/sim/trace");
    }
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        TraceLine t;
        if (parseTraceLine(line, &t))
            lines.push_back(t);
        else
            ADD_FAILURE() << "unreadable trace line: " << line;
    }
    return lines;
}

void SimBoard::clearTrace() {
    sim::Session session(root_.c_str());
    session.clearTrace();
}

std::vector<std::string> SimBoard::registerTraffic() const {
    std::vector<std::string> traffic;
    for (const TraceLine& t : trace()) {
        if (t.op == "read") traffic.push_back("r " + hex2(t.reg));
        if (t.op == "write") traffic.push_back("w " + hex2(t.reg) + " " + hex2(t.value));
    }
    return traffic;
}

void setItem(SimBoard& board, const std::string& item, const std::string& value) {
    // --force: a scenario may store a value that means nothing, as a field fault leaves one.
    auto r = board.storectl({"set", "--force", item, value});
    ASSERT_EQ(r.status, 0) << item << " " << value << "\n" << r.out << r.err;
}

void expectOk(const RunResult& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
}

RunOptions sped(int speed, double timeout_s) {
    RunOptions options;
    options.speed = speed;
    options.timeout_s = timeout_s;
    return options;
}

bool waitUntil(const std::function<bool()>& cond, double timeout_s, int every_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    }
    return true;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace simtest
