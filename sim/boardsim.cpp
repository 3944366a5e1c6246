// boardsim: creates a simulated board and changes or shows its state (chip registers, attached
// devices, faults, link, internet, switch, trace). Every changing command prints what changed.
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/chip_model.hpp"
#include "sim/state.hpp"
#include "sim/watch.hpp"

namespace {

const char* const kProcNodes[] = {"POE_RESET",  "POE_READY",   "POE_FAILED",    "POE_POWER_USAGE",
                                  "INTERNET_LED", "G5_GL_LED", "SWITCH_STATUS", "SYS_LED"};
const char* const kModeNames[] = {"Shutdown", "Manual", "Semi-auto", "Auto"};

int usage() {
    std::fprintf(stderr,
                 "usage: boardsim ROOT COMMAND\n"
                 "  create                     make the board: directories, procfs nodes, idle chip, store\n"
                 "  reg get RR | reg set RR VV register RR (hex) read, or written as a program writes it\n"
                 "  fault NAME on|off          device-missing short-read pin-refused temp-failure\n"
                 "  trace [clear]              print or empty the device trace\n"
                 "  attach PORT [class=C] [current=MA] [voltage=V] [power=W] [ip=A.B.C.D] [answers=0|1|2] [boot=MS]\n"
                 "  detach PORT\n"
                 "  hang PORT                  the device stops answering ping until its port loses power\n"
                 "  temp DEGC | supply VOLTS   chip temperature, supply voltage\n"
                 "  link FLAG CODE | link fail on|off\n"
                 "  internet up|down\n"
                 "  switch N                   operation-mode switch position\n"
                 "  show                       the board as tables\n"
                 "  watch [--frames N] [--text] live view, redrawn every poll tick (--text: one frame per tick\n"
                 "                             as plain text, also when the output is not a terminal)\n");
    return 2;
}

int fail(const char* format, const char* what) {
    std::fprintf(stderr, "boardsim: ");
    std::fprintf(stderr, format, what);
    std::fputc('\n', stderr);
    return 1;
}

bool parseLong(const char* text, int base, long min, long max, long* out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, base);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

bool parseDouble(const char* text, double min, double max, double* out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(v) || v < min || v > max) return false;
    *out = v;
    return true;
}

bool parseOnOff(const char* text, uint8_t* out) {
    if (text == nullptr) return false;
    if (std::strcmp(text, "on") == 0) return (*out = 1), true;
    if (std::strcmp(text, "off") == 0) return (*out = 0), true;
    return false;
}

const char* onOff(uint8_t v) { return v ? "on" : "off"; }

void formatIp(char* out, size_t size, uint32_t ip) {
    in_addr a{};
    a.s_addr = ip;
    if (ip == 0 || inet_ntop(AF_INET, &a, out, static_cast<socklen_t>(size)) == nullptr)
        std::snprintf(out, size, "-");
}

void describeDevice(char* out, size_t size, const sim::Device& d) {
    if (!d.attached) {
        std::snprintf(out, size, "nothing attached");
        return;
    }
    char ip[32];
    formatIp(ip, sizeof ip, d.ip);
    std::snprintf(out, size, "class %u, %.2f mA, %.2f V, %u W, ip %s, %s, boot %u ms", d.pd_class,
                  static_cast<double>(d.current_ma), static_cast<double>(d.voltage_v), d.power_w, ip,
                  d.hung ? "hung" : d.answers_ping == chip::kAnswersStall ? "pings stall" : d.answers_ping ? "answers ping" : "silent", d.boot_ms);
}

// Prints every difference between two states, one line each.
void printChanges(const sim::BoardState& a, const sim::BoardState& b) {
    bool any = false;
    for (int r = 0; r < 256; ++r)
        if (a.regs[r] != b.regs[r]) {
            std::printf("reg %02x: %02x -> %02x\n", r, a.regs[r], b.regs[r]);
            any = true;
        }
    for (int p = 0; p < 4; ++p) {
        const sim::Device& x = a.ports[p];
        const sim::Device& y = b.ports[p];
        if (std::memcmp(&x, &y, sizeof x) == 0) continue;
        char text[160];
        describeDevice(text, sizeof text, y);
        const bool was_on = x.attached && x.powered_at_ms != 0, is_on = y.attached && y.powered_at_ms != 0;
        std::printf("port %d: %s%s\n", p, text, is_on == was_on ? "" : is_on ? ", powered" : ", unpowered");
        any = true;
    }
    const struct {
        const char* name;
        uint8_t before, after;
    } flags[] = {
        {"fault device-missing", a.faults.device_missing, b.faults.device_missing},
        {"fault short-read", a.faults.short_read, b.faults.short_read},
        {"fault pin-refused", a.faults.pin_refused, b.faults.pin_refused},
        {"fault temp-failure", a.faults.temp_failure, b.faults.temp_failure},
        {"link fail", a.link.fail, b.link.fail},
        {"internet", a.internet_up, b.internet_up},
    };
    for (const auto& f : flags)
        if (f.before != f.after) {
            std::printf("%s: %s -> %s\n", f.name, f.name[0] == 'i' ? (f.before ? "up" : "down") : onOff(f.before),
                        f.name[0] == 'i' ? (f.after ? "up" : "down") : onOff(f.after));
            any = true;
        }
    if (a.link.flag != b.link.flag || a.link.code != b.link.code) {
        std::printf("link: flag %u code %u -> flag %u code %u\n", a.link.flag, a.link.code, b.link.flag,
                    b.link.code);
        any = true;
    }
    if (!any) std::printf("nothing changed\n");
}

bool makeDir(const char* root, const char* sub) {
    char path[512];
    std::snprintf(path, sizeof path, "%s%s", root, sub);
    return mkdir(path, 0755) == 0 || errno == EEXIST;
}

bool writeFile(const char* path, const char* text) {
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    std::fputs(text, f);
    return std::fclose(f) == 0;
}

// Replaces a node a running program may read at any moment (a temporary file beside it, then
// rename): a driver's node never reads empty, and modewatch ends on an empty switch node.
bool replaceFile(const char* path, const char* text) {
    char temp[600];
    std::snprintf(temp, sizeof temp, "%s.%d.tmp", path, static_cast<int>(getpid()));
    if (!writeFile(temp, text) || std::rename(temp, path) != 0) {
        std::remove(temp);
        return false;
    }
    return true;
}

// Runs storectl (beside this program) with "defaults" on the board; false when it is not built.
int seedStore(const char* root) {
    char self[512];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = '\0';
    char* slash = std::strrchr(self, '/');
    if (slash == nullptr) return -1;
    char storectl[600];
    std::snprintf(storectl, sizeof storectl, "%.*s/storectl", static_cast<int>(slash - self), self);
    if (access(storectl, X_OK) != 0) return -1;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        setenv("BOARD_ROOT", root, 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execl(storectl, "storectl", "defaults", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int create(const char* root) {
    for (const char* sub : {"", "/dev", "/tmp", "/proc", "/etc", "/sim"})
        if (!makeDir(root, sub)) return fail("cannot create the directories under %s", root);
    std::printf("board %s: dev/ tmp/ proc/ etc/ sim/\n", root);
    for (const char* node : kProcNodes) {
        char path[512];
        std::snprintf(path, sizeof path, "%s/proc/%s", root, node);
        if (!writeFile(path, std::strcmp(node, "SWITCH_STATUS") == 0 ? "1\n" : ""))
            return fail("cannot write %s", path);
    }
    std::printf("procfs nodes: proc/POE_RESET POE_READY POE_FAILED POE_POWER_USAGE INTERNET_LED G5_GL_LED "
                "SWITCH_STATUS (1) SYS_LED\n");
    sim::BoardState state;
    chip::initIdle(state);
    if (!sim::writeNewState(root, state)) return fail("cannot write %s/sim/state", root);
    std::printf("chip: all ports Shutdown, nothing attached, %d C, %.2f V supply (sim/state, empty sim/trace)\n",
                chip::celsiusOf(state.regs[0x70]), (state.regs[0x72] * 256 + state.regs[0x71]) * 5.835 / 1000.0);
    char store[512];
    std::snprintf(store, sizeof store, "%s/etc/apmib.store", root);
    if (access(store, F_OK) == 0) {
        std::printf("store: etc/apmib.store kept as it is\n");
    } else {
        const int status = seedStore(root);
        if (status < 0)
            std::printf("store: not made (storectl is not built)\n");
        else if (status != 0)
            return fail("storectl defaults failed on %s", root);
        else
            std::printf("store: etc/apmib.store with defaults\n");
    }
    return 0;
}

// Applies one change command to the state; returns the exit status (0 done, 2 bad usage).
int change(sim::BoardState& s, int argc, char** argv) {
    const char* cmd = argv[0];
    const char* a1 = argc > 1 ? argv[1] : nullptr;
    const char* a2 = argc > 2 ? argv[2] : nullptr;
    long v = 0, w = 0;
    double d = 0;
    if (std::strcmp(cmd, "reg") == 0 && argc == 4 && std::strcmp(a1, "set") == 0) {
        if (!parseLong(a2, 16, 0, 255, &v) || !parseLong(argv[3], 16, 0, 255, &w)) return usage();
        chip::writeRegister(s, static_cast<uint8_t>(v), static_cast<uint8_t>(w), chip::kNoClock);
        return 0;
    }
    if (std::strcmp(cmd, "fault") == 0 && argc == 3) {
        uint8_t on = 0;
        if (!parseOnOff(a2, &on)) return usage();
        if (std::strcmp(a1, "device-missing") == 0) s.faults.device_missing = on;
        else if (std::strcmp(a1, "short-read") == 0) s.faults.short_read = on;
        else if (std::strcmp(a1, "pin-refused") == 0) s.faults.pin_refused = on;
        else if (std::strcmp(a1, "temp-failure") == 0) s.faults.temp_failure = on;
        else return usage();
        return 0;
    }
    if (std::strcmp(cmd, "attach") == 0 && argc >= 2) {
        if (!parseLong(a1, 10, 0, 3, &v)) return usage();
        sim::Device dev{};
        dev.answers_ping = 1;
        for (int i = 2; i < argc; ++i) {
            const char* eq = std::strchr(argv[i], '=');
            if (eq == nullptr) return usage();
            const size_t klen = static_cast<size_t>(eq - argv[i]);
            const char* val = eq + 1;
            auto key = [&](const char* k) { return std::strlen(k) == klen && std::strncmp(argv[i], k, klen) == 0; };
            if (key("class") && parseLong(val, 10, 0, 4, &w)) dev.pd_class = static_cast<uint8_t>(w);
            else if (key("current") && parseDouble(val, 0, 8000, &d)) dev.current_ma = static_cast<float>(d);
            else if (key("voltage") && parseDouble(val, 0, 382, &d)) dev.voltage_v = static_cast<float>(d);
            else if (key("power") && parseLong(val, 10, 0, 255, &w)) dev.power_w = static_cast<uint8_t>(w);
            else if (key("answers") && parseLong(val, 10, 0, 2, &w)) dev.answers_ping = static_cast<uint8_t>(w);
            else if (key("boot") && parseLong(val, 10, 0, 86400000, &w)) dev.boot_ms = static_cast<uint32_t>(w);
            else if (key("ip") && inet_pton(AF_INET, val, &dev.ip) == 1) {
            } else {
                std::fprintf(stderr, "boardsim: bad device setting '%s'\n", argv[i]);
                return 2;
            }
        }
        chip::attach(s, static_cast<int>(v), dev, chip::kNoClock);
        return 0;
    }
    if (std::strcmp(cmd, "detach") == 0 && argc == 2) {
        if (!parseLong(a1, 10, 0, 3, &v)) return usage();
        chip::detach(s, static_cast<int>(v), chip::kNoClock);
        return 0;
    }
    if (std::strcmp(cmd, "hang") == 0 && argc == 2) {
        if (!parseLong(a1, 10, 0, 3, &v)) return usage();
        if (!chip::hang(s, static_cast<int>(v))) {
            std::fprintf(stderr, "boardsim: nothing attached to port %ld\n", v);
            return 2;
        }
        return 0;
    }
    if (std::strcmp(cmd, "temp") == 0 && argc == 2) {
        if (!parseLong(a1, 10, -27, 216, &v)) return usage();
        chip::setTemperature(s, static_cast<int>(v));
        return 0;
    }
    if (std::strcmp(cmd, "supply") == 0 && argc == 2) {
        if (!parseDouble(a1, 0, 382, &d)) return usage();
        chip::setSupply(s, d);
        return 0;
    }
    if (std::strcmp(cmd, "link") == 0 && argc == 3) {
        uint8_t on = 0;
        if (std::strcmp(a1, "fail") == 0) {
            if (!parseOnOff(a2, &on)) return usage();
            s.link.fail = on;
            return 0;
        }
        if (!parseLong(a1, 0, 0, 255, &v) || !parseLong(a2, 0, 0, 255, &w)) return usage();
        s.link.flag = static_cast<uint8_t>(v);
        s.link.code = static_cast<uint8_t>(w);
        return 0;
    }
    if (std::strcmp(cmd, "internet") == 0 && argc == 2) {
        if (std::strcmp(a1, "up") == 0) s.internet_up = 1;
        else if (std::strcmp(a1, "down") == 0) s.internet_up = 0;
        else return usage();
        return 0;
    }
    return usage();
}

void show(const sim::BoardState& s) {
    std::printf("port  mode       power  device\n");
    for (int p = 0; p < 4; ++p) {
        char text[160];
        describeDevice(text, sizeof text, s.ports[p]);
        std::printf("%-5d %-10s %-6s %s\n", p, kModeNames[chip::portMode(s, p)],
                    chip::portPowered(s, p) ? "on" : "off", text);
    }
    std::printf("temperature %d C (reg 70 = %02x), supply %.2f V (reg 72 71 = %02x %02x)\n",
                chip::celsiusOf(s.regs[0x70]), s.regs[0x70], (s.regs[0x72] * 256 + s.regs[0x71]) * 5.835 / 1000.0,
                s.regs[0x72], s.regs[0x71]);
    std::printf("faults: device-missing %s, short-read %s, pin-refused %s, temp-failure %s\n",
                onOff(s.faults.device_missing), onOff(s.faults.short_read), onOff(s.faults.pin_refused),
                onOff(s.faults.temp_failure));
    std::printf("link: flag %u code %u, fail %s; internet %s\n", s.link.flag, s.link.code, onOff(s.link.fail),
                s.internet_up ? "up" : "down");
    std::printf("registers:\n   ");
    for (int c = 0; c < 16; ++c) std::printf(" %x ", c);
    for (int r = 0; r < 256; ++r) {
        if (r % 16 == 0) std::printf("\n%02x:", r);
        std::printf(" %02x", s.regs[r]);
    }
    std::printf("\n");
}

int printTrace(const char* root) {
    char path[512];
    sim::simPath(path, sizeof path, root, "trace");
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return fail("no trace at %s", path);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) std::fwrite(buffer, 1, n, stdout);
    std::fclose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3) return usage();
    const char* root = argv[1];
    const char* cmd = argv[2];
    if (std::strcmp(cmd, "create") == 0) return argc == 3 ? create(root) : usage();
    if (std::strcmp(cmd, "switch") == 0) {
        long n = 0;
        if (argc != 4 || !parseLong(argv[3], 10, 0, 255, &n)) return usage();
        char path[512], text[8], before[16] = "";
        std::snprintf(path, sizeof path, "%s/proc/SWITCH_STATUS", root);
        if (FILE* f = std::fopen(path, "r")) {
            if (std::fgets(before, sizeof before, f) == nullptr) before[0] = '\0';
            std::fclose(f);
        }
        before[std::strcspn(before, "\n")] = '\0';
        std::snprintf(text, sizeof text, "%ld\n", n);
        if (!replaceFile(path, text)) return fail("cannot write %s", path);
        std::printf("switch: %s -> %ld\n", before[0] != '\0' ? before : "(empty)", n);
        return 0;
    }
    if (std::strcmp(cmd, "trace") == 0 && argc == 3) return printTrace(root);
    if (std::strcmp(cmd, "watch") == 0) {
        long frames = 0;
        bool text = isatty(STDOUT_FILENO) == 0;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--text") == 0) text = true;
            else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc && parseLong(argv[i + 1], 10, 1, 1000000, &frames)) ++i;
            else return usage();
        }
        return watch::run(root, static_cast<int>(frames), !text);
    }

    sim::Session session(root);
    if (!session.ok()) return fail("no board at %s (run: boardsim ROOT create)", root);
    sim::BoardState& s = session.state();
    if (std::strcmp(cmd, "trace") == 0) {
        if (argc != 4 || std::strcmp(argv[3], "clear") != 0) return usage();
        session.clearTrace();
        std::printf("trace cleared\n");
        return 0;
    }
    if (std::strcmp(cmd, "show") == 0) {
        if (argc != 3) return usage();
        show(s);
        return 0;
    }
    if (std::strcmp(cmd, "reg") == 0 && argc == 5 && std::strcmp(argv[3], "get") == 0) {
        long r = 0;
        if (!parseLong(argv[4], 16, 0, 255, &r)) return usage();
        std::printf("%02x\n", chip::readRegister(s, static_cast<uint8_t>(r)));
        return 0;
    }
    const sim::BoardState before = s;
    const int status = change(s, argc - 2, argv + 2);
    if (status != 0) {
        s = before;  // bad usage changes nothing
        return status;
    }
    printChanges(before, s);
    return 0;
}
