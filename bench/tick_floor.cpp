// The floor of bench/insns: the system calls of the daemon's steady poll tick and reload checks, and
// nothing else. Every path is built once at start, every text is a constant; each second it waits
// for the interval timer as the daemon does and checks the reload and report requests, and every
// second second it runs the tick's file and register accesses in the daemon's order.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "pse/bridge_device.hpp"

namespace {

volatile std::sig_atomic_t g_seconds = 0;

void onAlarm(int) { g_seconds = g_seconds + 1; }

// A path under the board root, built once.
struct Path {
    char text[256];
    char temp[288];  // "<path>.<pid>.tmp"
};

// The precision caps keep both strings within their buffers: 200 characters of root plus a name of
// up to 29 fit in 256, and 250 plus 30 fit in 288.
void build(Path& p, const char* root, const char* name, const char* suffix) {
    std::snprintf(p.text, sizeof p.text, "%.200s%s", root, name);
    std::snprintf(p.temp, sizeof p.temp, "%.250s%.30s", p.text, suffix);
}

// Indexes into g_paths; the order must match kNames in main, entry by entry, or a text goes to the
// wrong file.
enum : int {
    kLock, kReinit, kReport, kConfigLock, kDevice, kFailed, kUsageLevel, kTemp, kBudget, kUsage,
    kSingle0, kSingle1, kSingle2, kSingle3, kSupply, kClass, kDeli, kStatus, kCurrent, kPower, kAlive,
    kJson, kCount
};
Path g_paths[kCount];

struct Text {
    const char* bytes;
    std::size_t length;
};
// N counts the terminating zero, so "30\n" gives length 3, with no strlen at run time.
template <std::size_t N>
constexpr Text text(const char (&s)[N]) { return {s, N - 1}; }

// Writes a new file beside the target and renames it over the target, so a reader finds the old
// text or the new, not a mixture. O_EXCL makes the open fail if the temporary name is taken, and
// the target then stays as it was.
void replace(int file, Text t) {
    const Path& p = g_paths[file];
    const int fd = ::open(p.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, t.bytes, t.length) < 0) {}
    ::close(fd);
    ::rename(p.temp, p.text);
}

// Writes in place, as a procfs node cannot be replaced by a rename.
void node(int file, Text t) {
    const int fd = ::open(g_paths[file].text, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, t.bytes, t.length) < 0) {}
    ::close(fd);
}

bool there(int file) {
    struct stat st;
    return ::stat(g_paths[file].text, &st) == 0;
}

// Each register costs four system calls: open, ioctl to select it, read, close. The 24 accesses of
// a tick therefore make 96 calls. A failed open skips that register.
void readRegisters(const unsigned char* regs, int count) {
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(g_paths[kDevice].text, O_RDWR);
        if (fd < 0) continue;
        char buffer[bridge::kReadSize];
        ::ioctl(fd, bridge::kSelectRegister, static_cast<unsigned long>(regs[i]));
        if (::read(fd, buffer, sizeof buffer) < 0) {}
        ::close(fd);
    }
}

// The daemon's steady tick on a board of two powered devices, in its order.
constexpr unsigned char kTemperature[] = {0x70};
constexpr unsigned char kBudgetRegs[] = {0x89};
constexpr unsigned char kMeasure[] = {0x10, 0x30, 0x31, 0x32, 0x33, 0x92, 0x38, 0x39, 0x3a, 0x3b, 0x94};
constexpr unsigned char kPort0[] = {0x12, 0x10, 0x0c};
constexpr unsigned char kPort1[] = {0x10};
constexpr unsigned char kPort2[] = {0x10, 0x0e};
constexpr unsigned char kPort3[] = {0x10};
constexpr unsigned char kLast[] = {0x75, 0x76, 0x72, 0x71};
// Sum of the array lengths above, 1 + 1 + 11 + 3 + 1 + 2 + 1 + 4; nothing derives it, so it has to
// be kept in step by hand.
constexpr int kRegisterAccesses = 24;

// The lock file spans the whole tick: created or, if already there, given the current time by
// futimens, and unlinked as the last step.
void tick() {
    const int lock = ::open(g_paths[kLock].text, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (lock >= 0) {
        ::futimens(lock, nullptr);
        ::close(lock);
    }
    readRegisters(kTemperature, 1);
    node(kFailed, text("0\n"));
    replace(kTemp, text("45, 0\n"));
    there(kReinit);
    readRegisters(kBudgetRegs, 1);
    replace(kBudget, text("120\n"));
    // sizeof equals the element count because the elements are single bytes, here 11.
    readRegisters(kMeasure, sizeof kMeasure);
    replace(kUsage, text("30\n"));
    there(kConfigLock);
    readRegisters(kPort0, sizeof kPort0);
    replace(kSingle0, text("EnDis=Auto\nStatus=2\nClass=3\nMode=AF\n"));
    readRegisters(kPort1, sizeof kPort1);
    replace(kSingle1, text("EnDis=Auto\nStatus=1\nClass=0\nMode=AF\n"));
    readRegisters(kPort2, sizeof kPort2);
    replace(kSingle2, text("EnDis=Auto\nStatus=2\nClass=4\nMode=AF\n"));
    readRegisters(kPort3, sizeof kPort3);
    replace(kSingle3, text("EnDis=Auto\nStatus=1\nClass=0\nMode=AF\n"));
    readRegisters(kLast, sizeof kLast);
    replace(kSupply, text("52.51\n"));
    replace(kClass, text("3, 0, 4, 0\n"));
    replace(kDeli, text("2, 1, 2, 1\n"));
    replace(kStatus, text("3, 2, 3, 2\n"));
    replace(kCurrent, text("122.07, 0.00, 480.00, 0.00\n"));
    replace(kPower, text("5, 0, 25, 0\n"));
    replace(kAlive, text("0, 0, 0, 0\n"));
    node(kUsageLevel, text("2\n"));
    replace(kJson, text("{\"time_s\":1765699200,\"temperature_c\":40,\"supply_voltage_v\":52.51,\"power_budget_w\":120,"
                        "\"total_power_w\":30,\"usage_level\":2,\"ports\":[]}\n"));
    ::unlink(g_paths[kLock].text);
}

}  // namespace

int main() {
    const char* root = std::getenv("BOARD_ROOT");
    if (root == nullptr) root = "";
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.tmp", static_cast<long>(::getpid()));
    static const char* const kNames[kCount] = {
        "/tmp/poe_timer_lock", "/tmp/poe_reinit", "/tmp/need_report", "/tmp/poe_config_lock", "/dev/rtl_i2c_pd",
        "/proc/POE_FAILED", "/proc/POE_POWER_USAGE", "/tmp/poe_temp", "/tmp/poe_power_budget", "/tmp/power_usage",
        "/tmp/poe_single_port_status_0", "/tmp/poe_single_port_status_1", "/tmp/poe_single_port_status_2",
        "/tmp/poe_single_port_status_3", "/tmp/poe_power_supply", "/tmp/poe_class", "/tmp/poe_deli",
        "/tmp/poe_status", "/tmp/poe_portcur", "/tmp/poe_portpwr", "/tmp/poe_alive_result", "/tmp/poe_status.json",
    };
    for (int i = 0; i < kCount; ++i) build(g_paths[i], root, kNames[i], suffix);
    std::printf("register accesses per tick: %d\n", kRegisterAccesses);
    // The loop below does not end, so a line still buffered for a pipe or file would not come out.
    std::fflush(stdout);

    struct sigaction action {};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    // Restarts system calls that an alarm interrupts in the middle of a tick; sigsuspend returns
    // all the same.
    action.sa_flags = SA_RESTART;
    struct itimerval interval {};
    interval.it_value.tv_sec = 1;
    interval.it_interval.tv_sec = 1;
    // The handler goes in before the timer starts, because an unhandled SIGALRM ends the process.
    if (sigaction(SIGALRM, &action, nullptr) != 0 || setitimer(ITIMER_REAL, &interval, nullptr) != 0) return 1;
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    std::sig_atomic_t done = 0;
    for (;;) {
        sigset_t open;
        // SIGALRM is blocked before the counter is tested; an alarm landing between the test and
        // the wait would otherwise go unnoticed until the next one. sigsuspend lets it in and
        // waits in one step.
        sigprocmask(SIG_BLOCK, &alarm, &open);
        if (g_seconds == done) {
            sigset_t waiting = open;
            sigdelset(&waiting, SIGALRM);
            sigsuspend(&waiting);
        }
        sigprocmask(SIG_SETMASK, &open, nullptr);
        // Takes the counter as it stands, so seconds that pass during a long tick are not made up:
        // if a tick begun at 4 ends at 7, the next round has done = 7 and runs no tick.
        done = g_seconds;
        there(kReinit);
        there(kReport);
        if (done % 2 == 0) tick();
    }
}
