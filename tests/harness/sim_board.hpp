// End-to-end test harness: a fresh simulated board in a temporary directory, programs run on it
// through sim/run, and direct access to its chip, faults and device trace.
#pragma once
#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

// The programs under test: the host build's (BOARDSIM_TARGET unset or "host"), or the board build's
// MIPS programs under qemu-mips (BOARDSIM_TARGET=mips; the build in BOARDSIM_MIPS_BUILD_DIR, by
// default the mips preset's), or the musl build's (BOARDSIM_TARGET=musl: MIPS programs too, by
// default the mips-musl preset's, run with the musl sysroot, BOARDSIM_MIPS_SYSROOT). Every scenario
// runs on all three; ctest registers each test once per target.
bool onMips();  // mips or musl
bool onMusl();

// The lib/ folder of the build whose programs run (host or board build).
std::string programLibDir();

// Skips the running test on the MIPS pass; why says what of the scenario qemu cannot give.
#define SIMTEST_SKIP_ON_MIPS(why) \
    if (simtest::onMips()) GTEST_SKIP() << "not on the MIPS pass: " << why

struct RunResult {
    std::string out, err;
    int status = -1;  // exit code, or 128 + signal
};

// The board clock's pace for RunOptions::speed: as fast as the programs allow.
constexpr int kUnpaced = 0;

struct RunOptions {
    // "@YYYY-MM-DD HH:MM:SS": the board's wall clock, set when no program of the board runs
    std::string faketime;
    int speed = 1;          // board clock pace: no faster than speed x real time, or kUnpaced
    double timeout_s = 30;  // run(): killed after this long; stop(): waits this long before SIGKILL
    bool trace_clock = false;  // the program stamps its trace lines with its (board) clock
};

// One device access of ROOT/sim/trace, or (trace_clock) one reading of the program's wall clock
// (clock) or one open of a board /proc node (node, the path in text).
// Fields a line does not carry are -1 (reg, value, seen), 0 (request, arg) or empty (text).
struct TraceLine {
    int pid = 0;
    std::string op;  // open open-fail select read read-short write write-malformed pin pin-refused close clock node
    int reg = -1;
    int value = -1;
    std::string text;  // unescaped: the text read or written
    unsigned long request = 0;
    long arg = 0;
    double clock = -1;  // the program's clock at the access, seconds since the epoch (trace_clock)
    int64_t seen = -1;  // clock: the seconds the program's wall clock reading (time()) gave it
};

// A process of a board: one whose environment carries the board's root, or a zombie left by one.
struct BoardProcess {
    int pid = 0;
    int ppid = 0;
    char state = '?';     // as /proc/PID/stat gives it: R S D Z T ...
    std::string command;  // the arguments joined by blanks (empty for a zombie)
};

// A started program: its launcher's process group, its output files, and whether it was reaped.
// Shared by the Process and the board, which kills what is still running when it goes.
struct Child;

// A program started on the board. Its output goes to files, so it never blocks on a full pipe. The
// launcher (unshare) leads the process group; the program runs inside the board's namespaces as
// the child of the namespace's first process.
class Process {
public:
    explicit Process(std::shared_ptr<Child> child);
    ~Process();  // kills what is still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The program's pid as it sees it: getpid(), its device trace lines, its temporary files.
    int pid() const;
    // The program's pid on this machine, for signals and /proc; -1 once it has ended.
    int hostPid() const;
    bool running();
    // Sends sig to the launcher's process group (the program and the children it keeps in its
    // group; the launcher and the namespace's first process let it pass), waits for the program to
    // end (SIGKILL after the start's timeout), kills what is left of the group and returns the
    // output. What the program left in its namespace ends with it. On a program that has ended
    // already it only collects.
    RunResult stop(int sig = SIGTERM);
    std::string outSoFar() const;
    std::string errSoFar() const;
    // Waits up to timeout_s for the program to end by itself; false if it still runs.
    bool wait(double timeout_s);

private:
    std::shared_ptr<Child> child_;
};

class SimBoard {
public:
    SimBoard();   // a fresh board (boardsim create) in a new temporary directory
    ~SimBoard();  // kills what it started and removes the directory (kept when SIMTEST_KEEP is set)
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& board_path) const { return root_ + board_path; }
    std::string read(const std::string& board_path) const;  // "" when missing
    // A /proc node as a reader of the board's driver sees it. A program writes a node in place
    // (truncate, then write), so the board's plain file reads empty for a moment while a node
    // written every tick is rewritten: read again then, for up to 100 ms ("" when it stays so).
    std::string node(const std::string& name) const;
    bool exists(const std::string& board_path) const;
    void write(const std::string& board_path, const std::string& text) const;

    // Runs a program on the board (sim/run) to its end. Names are looked up in the target build's
    // bin/, then (test probes the board build lacks) in the host build's.
    RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& = {});
    std::unique_ptr<Process> start(const std::string& program, const std::vector<std::string>& args,
                                   const RunOptions& = {});
    RunResult boardsim(const std::vector<std::string>& args);
    // A tool of the host build (boardsim, storectl) with exactly these arguments and no board root.
    RunResult tool(const std::string& name, const std::vector<std::string>& args);
    RunResult storectl(const std::vector<std::string>& args);

    // The chip as a program reads it; a write as a program makes it (0x12 powers ports).
    uint8_t reg(uint8_t r) const;
    void setReg(uint8_t r, uint8_t v);
    void setFault(const std::string& name, bool on);  // device-missing short-read pin-refused temp-failure
    std::vector<TraceLine> trace() const;
    void clearTrace();
    // Register reads and writes only, in order: "r 12", "w 12 05".
    std::vector<std::string> registerTraffic() const;
    // The processes running on this board, and the zombies their children left, from /proc.
    std::vector<BoardProcess> processes() const;

    // The board clock. holdUntil lets the board run until a board time ("@YYYY-MM-DD HH:MM:SS" or
    // "+SECONDS" from now) and returns once it stands there and every program waits (a failure
    // fails the test); set before a program starts, the board holds there from its start. letGo
    // lets it run on; stepClock steps its wall clock ("-25", "+3600") as an NTP correction would.
    void holdUntil(const std::string& when);
    void letGo();
    void stepClock(const std::string& by);
    // The board's wall clock in seconds since the epoch, -1 before the board has a clock.
    double clockNow() const;
    // Board seconds since the board's clock began, -1 before it has one.
    double boardSeconds() const;

private:
    std::unique_ptr<Process> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   double timeout_s);
    RunResult runToEnd(std::unique_ptr<Process> process, double timeout_s);

    std::string base_, root_;
    int outputs_ = 0;
    std::vector<std::shared_ptr<Child>> children_;
};

// Sets one store item through storectl (which commits it); a failure fails the test.
void setItem(SimBoard& board, const std::string& item, const std::string& value);

// Expects a run to have ended with status 0; what names it in the failure with its output.
void expectOk(const RunResult& r, const std::string& what);

// Options for a program on a board clock paced at speed (kUnpaced: as fast as it goes).
RunOptions sped(int speed, double timeout_s = 60);

// Polls cond every every_ms milliseconds until it holds or timeout_s of real time have passed. A
// look at the board reads and parses its files: looked at every 20 ms, the scenarios leave the
// machine's cores to the programs under test; a state that lasts only a moment (the timer lock
// of one tick) is looked for more often.
bool waitUntil(const std::function<bool()>& cond, double timeout_s = 20, int every_ms = 20);

// How often what occurs in text.
int countOf(const std::string& text, const std::string& what);

// Parses one trace line; false when it is not one.
bool parseTraceLine(const std::string& line, TraceLine* out);

}  // namespace simtest
