// boardsim: creates a simulated board and changes or shows its state (chip registers, attached
// devices, faults, link, internet, switch, trace). Every changing command prints what changed;
// every bad argument is named, with its value and what is allowed, in one line.
#include <arpa/inet.h>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/board_settings.hpp"
#include "sim/chip_model.hpp"
#include "sim/clock_control.hpp"
#include "sim/event_log.hpp"
#include "sim/state.hpp"
#include "sim/state_json.hpp"
#include "sim/watch.hpp"

namespace {

// The nodes create makes under ROOT/proc. They start empty, apart from SWITCH_STATUS, which starts
// at position 1.
const char* const kProcNodes[] = {"POE_RESET",  "POE_READY",   "POE_FAILED",    "POE_POWER_USAGE",
                                  "INTERNET_LED", "G5_GL_LED", "SWITCH_STATUS", "SYS_LED"};
// Indexed by the result of chip::portMode, so the order must match its numbering.
const char* const kModeNames[] = {"Shutdown", "Manual", "Semi-auto", "Auto"};

// These values travel as plain int results up to main, which returns them as the exit status.
// change relies on done being 0: its helpers test for any other value to stop early.
constexpr int kExitDone = 0;
constexpr int kExitBoard = 1;  // no board at ROOT, or it could not be read or written
constexpr int kExitUsage = 2;  // bad command line; nothing was changed

// The names main accepts before it looks at the board. kCommands below spells the same list for
// error messages, so a new command goes into both, and needs a branch in main or change and a line
// in the help.
const char* const kCommandNames[] = {"create", "show",  "watch",    "reg",    "attach", "detach", "hang",
                                     "temp",   "supply", "fault",   "link",   "internet", "switch", "trace",
                                     "events", "plan", "clock"};
const char kCommands[] =
    "create show watch reg attach detach hang temp supply fault link internet switch trace events plan clock";

// Compares whole names, so an abbreviation such as "det" is refused.
bool knownCommand(const char* name) {
    for (const char* known : kCommandNames)
        if (std::strcmp(name, known) == 0) return true;
    return false;
}

// The ranges in this text are written out by hand. The checks themselves sit in deviceSetting,
// change and main, so a changed limit has to be changed there and here.
void printHelp() {
    std::printf(
        "usage: boardsim ROOT COMMAND [ARGUMENTS]    boardsim --help | -h | --version\n"
        "ROOT is the board's directory: boardsim ROOT create makes it (sim/run makes it when it is new).\n"
        "  create [--force]             the board: directories, procfs nodes, an idle chip, a store of defaults;\n"
        "                               an existing board is made anew only with --force (its store is kept)\n"
        "  show [--json]                the board as tables; --json: one JSON object, lanpowerd's status\n"
        "                               snapshot merged with the board's own state\n"
        "  watch [--frames N] [--text | --json]\n"
        "                               live view, redrawn every poll tick; --text: one plain frame per tick\n"
        "                               (also when the output is not a terminal); --json: one JSON object per\n"
        "                               tick, as show --json; --frames N: stop after N frames (1..1000000)\n"
        "  reg get RR | reg set RR VV   register RR (hex 00..ff) read, or VV (hex 00..ff) written to it as a\n"
        "                               program writes it\n"
        "  attach PORT [SETTING...]     a device on PORT (0..3); settings: class=0..4, current=MA (0..8000),\n"
        "                               voltage=V (0..382), power=W (0..255, whole), ip=A.B.C.D,\n"
        "                               answers=0|1|2 (0 silent, 1 answers ping, 2 a ping of it never ends),\n"
        "                               boot=MS (0..86400000, from power-on until it answers ping)\n"
        "  detach PORT                  the device on PORT (0..3) taken off\n"
        "  hang PORT                    the device on PORT stops answering ping until its port loses power\n"
        "  temp DEGC                    chip temperature, whole degrees C, -27..216\n"
        "  supply VOLTS                 supply voltage, 0..382\n"
        "  fault NAME on|off            NAME: device-missing short-read pin-refused temp-failure\n"
        "  link FLAG CODE               the eth0 link bytes, 0..255 each (1 2: link up at the LED's speed)\n"
        "  link fail on|off             the eth0 link request fails\n"
        "  internet up|down             whether the public address the programs ping answers\n"
        "  switch N                     operation-mode switch position, 0..255\n"
        "  trace [clear]                print or empty the device trace (a ring: sim/trace.1, then sim/trace,\n"
        "                               together the newest 16 to 32 MiB of accesses)\n"
        "  events [--follow] [--json]   lanpowerd's power-event history; --follow: then each new event until\n"
        "                               interrupted; --json: one JSON object per event\n"
        "  plan [HOURS] [--json] [--at \"@YYYY-MM-DD HH:MM:SS\"]\n"
        "                               lanpowerd plan run on the board (sim/run): each port's power over the\n"
        "                               next HOURS (1..168, default 168) by its settings and schedule; --at: from\n"
        "                               that board time, else the machine's clock\n"
        "  clock                        the board clock: its date, @seconds since the epoch, board seconds since\n"
        "                               it began, pace, state\n"
        "  clock until @DATE | +SECONDS let the board run until that board time (DATE: YYYY-MM-DD HH:MM:SS[.f])\n"
        "                               and hold it there; returns once every program waits\n"
        "  clock go                     let the held board run on\n"
        "  clock stamp                  @seconds of a line written now, after every line the board stamped\n"
        "  clock step [+|-]SECONDS | @DATE\n"
        "                               step the board's wall clock by that much or to that date, as an NTP\n"
        "                               correction would (also before the board's first program)\n"
        "  clock speed N|max            pace: no faster than N times real time (1..9999), or unpaced\n"
        "Every changing command prints what changed, one line each.\n"
        "Exit status: 0 done, 1 no board at ROOT or it could not be read or written, 2 bad command line\n"
        "(nothing was changed).\n");
}

// A bad command line, in one line on the error stream: the argument (as the help writes it), the
// value given, what is wrong with it and what is allowed there.
int badArgument(const char* argument, const char* value, const char* problem, const char* allowed) {
    char shown[200];
    // The value is whatever was typed on the command line, so it goes through sim::escapeText
    // before it is put into the one-line message.
    sim::escapeText(shown, sizeof shown, value, std::strlen(value));
    std::fprintf(stderr, "boardsim: %s: '%s' %s; allowed: %s\n", argument, shown, problem, allowed);
    return kExitUsage;
}

// Returns the usage status as badArgument does, so a caller can pass it straight on. The bool
// readers drop it with a comma expression and return false instead.
int missingArgument(const char* argument, const char* allowed) {
    std::fprintf(stderr, "boardsim: %s is missing; allowed: %s\n", argument, allowed);
    return kExitUsage;
}

// An argument after the last one a command takes.
int extraArgument(const char* command, const char* value, const char* form) {
    char allowed[120];
    std::snprintf(allowed, sizeof allowed, "%s, nothing after it", form);
    return badArgument(command, value, "is one argument too many", allowed);
}

// Replaces this process by sim/run running lanpowerd plan on the board, with this build's
// programs unless BOARDSIM_BUILD_DIR says otherwise; gives an exit status only when it cannot.
int runPlan(const char* root, int argc, char** argv) {
    // At most nine entries and the closing null are filled: the runner, ROOT, --faketime with its
    // time, "--", lanpowerd, plan and two plan arguments.
    const char* args[16];
    int n = 0;
    args[n++] = SIM_RUN;
    args[n++] = root;
    const char* at = nullptr;
    const char* plan_args[3];
    int nplan = 0;
    // argv[1] is ROOT and argv[2] is "plan", so the command's own arguments start at 3.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--at") == 0) {
            if (i + 1 >= argc) return missingArgument("plan --at", "a board time \"@YYYY-MM-DD HH:MM:SS\"");
            // The time is taken as it stands and handed to sim/run. When --at is given twice, the
            // last one counts.
            at = argv[++i];
        } else if (nplan < 2) {
            plan_args[nplan++] = argv[i];  // HOURS and --json, checked by lanpowerd
        } else {
            return extraArgument("plan", argv[i], "plan [HOURS] [--json] [--at TIME]");
        }
    }
    // --faketime has to stand before the "--", since it is meant for sim/run; what follows the
    // "--" is the command line to run on the board.
    if (at != nullptr) {
        args[n++] = "--faketime";
        args[n++] = at;
    }
    args[n++] = "--";
    args[n++] = "lanpowerd";
    args[n++] = "plan";
    for (int i = 0; i < nplan; ++i) args[n++] = plan_args[i];
    // execv finds the end of the list by this null pointer.
    args[n] = nullptr;
    char self[512];
    // readlink does not terminate its result. The buffer is offered one byte short so that the
    // terminator set below always has room.
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len > 0) {
        self[len] = '\0';
        // boardsim lives in BUILD/bin.
        for (int cut = 0; cut < 2; ++cut)
            if (char* slash = std::strrchr(self, '/')) *slash = '\0';
        // Two cuts turn BUILD/bin/boardsim into BUILD. The last argument 0 keeps a value the user
        // has already set in the environment.
        setenv("BOARDSIM_BUILD_DIR", self, 0);
    }
    // A successful execv throws away this process's stdio buffers, so pending output has to go out
    // first.
    std::fflush(stdout);
    // execv returns only when it fails, so the lines after it need no test.
    execv(SIM_RUN, const_cast<char* const*>(args));
    std::fprintf(stderr, "boardsim: cannot run %s: %s\n", SIM_RUN, std::strerror(errno));
    return kExitBoard;
}

// Reports a board or system error, as opposed to a usage error, and gives status 1. The format
// must hold exactly one %s, which takes what; a literal percent sign in it has to be doubled.
int fail(const char* format, const char* what) {
    std::fprintf(stderr, "boardsim: ");
    std::fprintf(stderr, format, what);
    std::fputc('\n', stderr);
    return kExitBoard;
}

// Keeps text that is no number apart from a number outside the limits, so that the two get
// different messages.
enum class Parsed { Ok, NotNumber, OutOfRange };

// Accepts a number only when it takes up the whole text and lies within min..max, both included.
// On any other outcome *out keeps its old value.
Parsed parseLong(const char* text, int base, long min, long max, long* out) {
    // strtol would take leading blanks and an empty text as numbers.
    if (text == nullptr || *text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return Parsed::NotNumber;
    char* end = nullptr;
    // strtol reports overflow through errno but never clears it, so an old error would otherwise
    // be taken for an overflow.
    errno = 0;
    const long v = std::strtol(text, &end, base);
    // Catches trailing characters, as in "12x", and also text without any digit, as in "-", where
    // strtol leaves end at the start.
    if (*end != '\0') return Parsed::NotNumber;
    if (errno != 0 || v < min || v > max) return Parsed::OutOfRange;
    *out = v;
    return Parsed::Ok;
}

// The counterpart of parseLong for decimals, with the same rules for blanks, trailing characters
// and *out.
Parsed parseDouble(const char* text, double min, double max, double* out) {
    if (text == nullptr || *text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return Parsed::NotNumber;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod accepts "nan", and a NaN compares false with both limits, so the range test below
    // would let it through.
    if (*end != '\0' || std::isnan(v)) return Parsed::NotNumber;
    // "inf" and an overflowing number such as 1e999 come back as infinity and are reported as out
    // of range.
    if (!std::isfinite(v) || v < min || v > max) return Parsed::OutOfRange;
    *out = v;
    return Parsed::Ok;
}

// Reads a whole-number argument (base 16: hex); on bad or missing input prints the error and
// returns false.
bool wholeArgument(const char* argument, const char* text, int base, long min, long max, const char* allowed,
                   long* out) {
    // text is null when the command line ended before this argument, which is a different message
    // from a value that is present but empty.
    if (text == nullptr) return missingArgument(argument, allowed), false;
    // On success the value is already in *out; on failure *out is unchanged and the message has
    // been printed, so the caller only has to return kExitUsage.
    switch (parseLong(text, base, min, max, out)) {
        case Parsed::Ok: return true;
        case Parsed::NotNumber:
            badArgument(argument, text, base == 16 ? "is not a hex number" : "is not a whole number", allowed);
            return false;
        case Parsed::OutOfRange: badArgument(argument, text, "is out of range", allowed); return false;
    }
    return false;
}

// Works as wholeArgument does, for values that may have decimals. NaN and infinity never reach the
// caller.
bool realArgument(const char* argument, const char* text, double min, double max, const char* allowed, double* out) {
    if (text == nullptr) return missingArgument(argument, allowed), false;
    switch (parseDouble(text, min, max, out)) {
        case Parsed::Ok: return true;
        case Parsed::NotNumber: badArgument(argument, text, "is not a number", allowed); return false;
        case Parsed::OutOfRange: badArgument(argument, text, "is out of range", allowed); return false;
    }
    return false;
}

// Writes 1 or 0 straight into *out, which in change is a field of the live state. On bad or
// missing text the field keeps its value.
bool onOffArgument(const char* argument, const char* text, uint8_t* out) {
    if (text == nullptr) return missingArgument(argument, "on, off"), false;
    if (std::strcmp(text, "on") == 0) return (*out = 1), true;
    if (std::strcmp(text, "off") == 0) return (*out = 0), true;
    badArgument(argument, text, "is neither on nor off", "on, off");
    return false;
}

const char* onOff(uint8_t v) { return v ? "on" : "off"; }

void formatIp(char* out, size_t size, uint32_t ip) {
    in_addr a{};
    // The address is stored in network byte order, which is what s_addr holds, so no conversion is
    // needed.
    a.s_addr = ip;
    // Address 0 means that no ip was set and shows as "-", as does an address that cannot be
    // formatted.
    if (ip == 0 || inet_ntop(AF_INET, &a, out, static_cast<socklen_t>(size)) == nullptr)
        std::snprintf(out, size, "-");
}

void describeDevice(char* out, size_t size, const sim::Device& d) {
    // The other fields of an empty port say nothing about a device, so they are not printed.
    if (!d.attached) {
        std::snprintf(out, size, "nothing attached");
        return;
    }
    char ip[32];
    formatIp(ip, sizeof ip, d.ip);
    // The order of the tests at the end matters. Hung wins over whatever answers_ping says, and
    // the stall value is tested before the plain nonzero test, which it would also pass and so
    // read as "answers ping".
    std::snprintf(out, size, "class %u, %.2f mA, %.2f V, %u W, ip %s, %s, boot %u ms", d.pd_class,
                  static_cast<double>(d.current_ma), static_cast<double>(d.voltage_v), d.power_w, ip,
                  d.hung ? "hung" : d.answers_ping == chip::kAnswersStall ? "pings stall" : d.answers_ping ? "answers ping" : "silent", d.boot_ms);
}

// Prints every difference between two states, one line each.
void printChanges(const sim::BoardState& a, const sim::BoardState& b) {
    // Stays false until the first line is printed, so that a command without effect still says
    // something.
    bool any = false;
    for (int r = 0; r < 256; ++r)
        if (a.regs[r] != b.regs[r]) {
            std::printf("reg %02x: %02x -> %02x\n", r, a.regs[r], b.regs[r]);
            any = true;
        }
    for (int p = 0; p < 4; ++p) {
        const sim::Device& x = a.ports[p];
        const sim::Device& y = b.ports[p];
        // Compares the whole record, so a change in a field the line does not show, such as the
        // power-on time, still prints the port. Device has no padding bytes that could differ by
        // chance.
        if (std::memcmp(&x, &y, sizeof x) == 0) continue;
        char text[160];
        describeDevice(text, sizeof text, y);
        // A nonzero powered_at_ms means powered, and that includes UINT64_MAX for a power-on whose
        // time is not known yet. The suffix is printed only when the power state changed: a
        // powered device taken off its port reads "nothing attached, unpowered".
        const bool was_on = x.attached && x.powered_at_ms != 0, is_on = y.attached && y.powered_at_ms != 0;
        std::printf("port %d: %s%s\n", p, text, is_on == was_on ? "" : is_on ? ", powered" : ", unpowered");
        any = true;
    }
    // The on/off style fields are compared in one table, so a new flag needs just one more row
    // here to be reported.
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
            // The first letter picks the wording: "internet" is the one name that starts with 'i'
            // and reads up/down, the others read on/off. A new name with that letter would read
            // up/down as well.
            std::printf("%s: %s -> %s\n", f.name, f.name[0] == 'i' ? (f.before ? "up" : "down") : onOff(f.before),
                        f.name[0] == 'i' ? (f.after ? "up" : "down") : onOff(f.after));
            any = true;
        }
    // The two link bytes are set by one command, so a change in either prints both.
    if (a.link.flag != b.link.flag || a.link.code != b.link.code) {
        std::printf("link: flag %u code %u -> flag %u code %u\n", a.link.flag, a.link.code, b.link.flag,
                    b.link.code);
        any = true;
    }
    if (!any) std::printf("nothing changed\n");
}

// sub is "" for ROOT itself or starts with a slash. A directory that already exists counts as
// success, which lets create --force run over an old board. On failure errno is left for the
// caller to report.
bool makeDir(const char* root, const char* sub) {
    char path[512];
    std::snprintf(path, sizeof path, "%s%s", root, sub);
    return mkdir(path, 0755) == 0 || errno == EEXIST;
}

// Empties an existing file first, so a reader could see it half written. A node that programs may
// be reading goes through replaceFile instead.
bool writeFile(const char* path, const char* text) {
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    std::fputs(text, f);
    // The text may still sit in the stdio buffer until here, so an error such as a full disk can
    // first show in the result of fclose.
    return std::fclose(f) == 0;
}

// Replaces a node a running program may read at any moment (a temporary file beside it, then
// rename): a driver's node never reads empty, and modewatch ends on an empty switch node.
bool replaceFile(const char* path, const char* text) {
    char temp[600];
    // The temporary name lies in the same directory because rename works only within one file
    // system. The process id keeps two boardsim runs from writing to the same temporary file.
    std::snprintf(temp, sizeof temp, "%s.%d.tmp", path, static_cast<int>(getpid()));
    if (!writeFile(temp, text) || std::rename(temp, path) != 0) {
        // On failure the old node keeps its content and no temporary file stays behind.
        std::remove(temp);
        return false;
    }
    return true;
}

// Runs storectl (beside this program) with "defaults" on the board; false when it is not built.
int seedStore(const char* root) {
    // Returns -1 when storectl cannot be located or is not executable, 1 when it could not be
    // forked or did not exit normally, and otherwise its own exit status. create treats only the
    // values above 0 as failures.
    char self[512];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = '\0';
    char* slash = std::strrchr(self, '/');
    if (slash == nullptr) return -1;
    char storectl[600];
    // The directory part of this program's own path is kept, so BUILD/bin/boardsim leads to
    // BUILD/bin/storectl whatever the working directory or PATH.
    std::snprintf(storectl, sizeof storectl, "%.*s/storectl", static_cast<int>(slash - self), self);
    if (access(storectl, X_OK) != 0) return -1;
    // Sends out the lines printed so far, so that messages storectl writes to the error stream
    // come after them.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        // storectl's normal output is dropped, since create prints its own line about the store.
        // Its error stream stays open to the user.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execl(storectl, "storectl", "--root", root, "defaults", static_cast<char*>(nullptr));
        // Reached only when execl failed. _exit leaves the parent's exit handlers and copied stdio
        // buffers alone, and 127 reaches create as a failure.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is started again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Spells out the ASCII ranges, so the answer does not depend on the locale as isalnum would.
bool plainPathChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-';
}

// Checks ROOT before anything is made: its parent must be a directory already (create makes only
// ROOT itself), ROOT a directory if it exists, and its absolute path one the programs accept as
// BOARD_ROOT. Prints the error and returns false otherwise.
bool creatableRoot(const char* root) {
    const char* const kAllowed = "a directory whose parent exists, its path of letters, digits, '/', '.', '_', '-' "
                                 "(at most 160 characters as an absolute path)";
    char absolute[1024] = "";
    if (root[0] != '/') {
        // getcwd gets one byte less than the buffer holds, so the slash added next always fits.
        if (getcwd(absolute, sizeof absolute - 1) == nullptr) {
            fail("create: cannot read the working directory: %s", std::strerror(errno));
            return false;
        }
        std::strncat(absolute, "/", sizeof absolute - std::strlen(absolute) - 1);
    }
    // The path is joined as text: "..", doubled slashes and links are not resolved. What does not
    // fit is cut off, but a path that long is refused by the length test that follows.
    std::strncat(absolute, root, sizeof absolute - std::strlen(absolute) - 1);
    size_t length = std::strlen(absolute);
    if (length > 160) return badArgument("create ROOT", root, "is too long as a board root", kAllowed), false;
    for (size_t i = 0; i < length; ++i)
        if (!plainPathChar(absolute[i]))
            return badArgument("create ROOT", root, "holds a character BOARD_ROOT cannot take", kAllowed), false;
    struct stat st {};
    // A ROOT that exists needs no check of its parent. If it is a directory it may be used, and
    // whether it already holds a board is for create to decide.
    if (stat(absolute, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        return badArgument("create ROOT", root, "is not a directory", kAllowed), false;
    }
    while (length > 1 && absolute[length - 1] == '/') absolute[--length] = '\0';
    // Trailing slashes are gone by now. With them, the parent of "/a/b/" would come out as "/a/b"
    // itself, which does not exist yet.
    char* slash = std::strrchr(absolute, '/');
    if (slash == absolute) return true;  // a directory right under /
    *slash = '\0';
    // The result is kept because the message tells a missing parent from one that is not a
    // directory.
    const bool parent_exists = stat(absolute, &st) == 0;
    if (!parent_exists || !S_ISDIR(st.st_mode)) {
        char problem[1100];
        std::snprintf(problem, sizeof problem, "cannot be made: its parent %s %s", absolute,
                      parent_exists ? "is not a directory" : "does not exist");
        return badArgument("create ROOT", root, problem, kAllowed), false;
    }
    return true;
}

// Refusals come before anything is written. After that a failure returns at once and leaves what
// was made so far. If sim/state was not written yet, create can be run again without --force,
// since existing directories are accepted and the nodes are written anew.
int create(const char* root, bool force) {
    if (!creatableRoot(root)) return kExitUsage;
    // Making a board over a board would silently drop its devices, faults and trace.
    char existing[600];
    std::snprintf(existing, sizeof existing, "%s/sim/state", root);
    if (!force && access(existing, F_OK) == 0)
        return badArgument("create ROOT", root, "holds a board already (sim/state); nothing was changed",
                           "a directory without a board, or create --force to make its chip, devices and trace "
                           "anew (its store is kept)");
    // The empty entry stands for ROOT itself and must come first, as the others are made inside
    // it.
    for (const char* sub : {"", "/dev", "/tmp", "/proc", "/etc", "/sim"})
        if (!makeDir(root, sub)) {
            // Saved at once, because the calls that build the message may change errno.
            const int error = errno;
            char text[600];
            std::snprintf(text, sizeof text, "%s%s: %s", root, sub, std::strerror(error));
            return fail("create: cannot make %s", text);
        }
    std::printf("board %s: dev/ tmp/ proc/ etc/ sim/\n", root);
    // The nodes are written from scratch, so create --force also empties old ones and puts the
    // switch back to 1.
    for (const char* node : kProcNodes) {
        char path[512];
        std::snprintf(path, sizeof path, "%s/proc/%s", root, node);
        if (!writeFile(path, std::strcmp(node, "SWITCH_STATUS") == 0 ? "1\n" : ""))
            return fail("cannot write %s", path);
    }
    std::printf("procfs nodes: proc/POE_RESET POE_READY POE_FAILED POE_POWER_USAGE INTERNET_LED G5_GL_LED "
                "SWITCH_STATUS (1) SYS_LED\n");
    sim::BoardState state;
    // The state is declared without initial values, so it must be filled here before it is written
    // or read.
    chip::initIdle(state);
    // sim/state is the file main takes as the sign of a board, so it is written only after the
    // directories and nodes are in place.
    if (!sim::writeNewState(root, state)) return fail("cannot write %s/sim/state", root);
    // The supply is a 16-bit count of 5.835 mV steps, register 72 being the high byte and 71 the
    // low one. With 24 and 00 (hex) the count is 9216, which prints as 53.78 V.
    std::printf("chip: all ports Shutdown, nothing attached, %d C, %.2f V supply (sim/state, empty sim/trace)\n",
                chip::celsiusOf(state.regs[0x70]), (state.regs[0x72] * 256 + state.regs[0x71]) * 5.835 / 1000.0);
    char store[512];
    std::snprintf(store, sizeof store, "%s/etc/apmib.store", root);
    // This holds with --force too: an existing store is never rewritten here.
    if (access(store, F_OK) == 0) {
        std::printf("store: etc/apmib.store kept as it is\n");
    } else {
        // Without storectl the board is still complete apart from its store, so that case is only
        // reported. A storectl that ran and failed ends create with an error.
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

constexpr char kPorts[] = "0..3";

// Reads the PORT argument of a command ("attach PORT").
bool portArgument(const char* argument, const char* text, int* port) {
    // The limit 0..3 is what keeps the port number within the four entries of BoardState::ports,
    // so commands should take a port through this function.
    long v = 0;
    if (!wholeArgument(argument, text, 10, 0, 3, kPorts, &v)) return false;
    *port = static_cast<int>(v);
    return true;
}

// Reads one SETTING of attach (KEY=VALUE) into the device.
bool deviceSetting(const char* setting, sim::Device& dev) {
    const char* const kSettings = "class=0..4 current=MA voltage=V power=W ip=A.B.C.D answers=0|1|2 boot=MS";
    const char* eq = std::strchr(setting, '=');
    // Length of the text before '='. Comparing it as well as the characters makes the match exact:
    // "cur=100" is not taken for "current". Without an '=' no key matches and the setting is
    // refused at the end.
    const size_t klen = eq == nullptr ? 0 : static_cast<size_t>(eq - setting);
    auto key = [&](const char* k) {
        return eq != nullptr && std::strlen(k) == klen && std::strncmp(setting, k, klen) == 0;
    };
    // Not null once a key has matched. "class=" gives an empty value, which is reported as not a
    // whole number rather than as missing.
    const char* val = eq == nullptr ? nullptr : eq + 1;
    long w = 0;
    double d = 0;
    if (key("class")) {
        // The parsers' limits make the narrowing casts below them lossless: each range fits the
        // field it is stored in.
        if (!wholeArgument("attach class=C", val, 10, 0, 4, "0..4", &w)) return false;
        dev.pd_class = static_cast<uint8_t>(w);
    } else if (key("current")) {
        if (!realArgument("attach current=MA", val, 0, 8000, "0..8000 (mA, decimals allowed)", &d)) return false;
        dev.current_ma = static_cast<float>(d);
    } else if (key("voltage")) {
        if (!realArgument("attach voltage=V", val, 0, 382, "0..382 (V, decimals allowed)", &d)) return false;
        dev.voltage_v = static_cast<float>(d);
    } else if (key("power")) {
        if (!wholeArgument("attach power=W", val, 10, 0, 255, "0..255 (whole W)", &w)) return false;
        dev.power_w = static_cast<uint8_t>(w);
    } else if (key("answers")) {
        const char* const kAnswers = "0 silent, 1 answers ping, 2 a ping of it never ends";
        if (!wholeArgument("attach answers=A", val, 10, 0, 2, kAnswers, &w)) return false;
        dev.answers_ping = static_cast<uint8_t>(w);
    } else if (key("boot")) {
        if (!wholeArgument("attach boot=MS", val, 10, 0, 86400000, "0..86400000 (whole ms)", &w)) return false;
        dev.boot_ms = static_cast<uint32_t>(w);
    } else if (key("ip")) {
        if (inet_pton(AF_INET, val, &dev.ip) != 1)
            return badArgument("attach ip=A.B.C.D", val, "is not an IPv4 address", "four numbers 0..255 and dots"),
                   false;
    } else {
        return badArgument("attach SETTING", setting, "is not a device setting", kSettings), false;
    }
    return true;
}

// Applies one change command to the state; returns the exit status (0 done, 2 bad usage: the
// caller then drops the half-made change).
int change(sim::BoardState& s, int argc, char** argv) {
    // main passes its arguments from the command on, so argv[0] is the command and argc counts it.
    const char* cmd = argv[0];
    const char* a1 = argc > 1 ? argv[1] : nullptr;
    const char* a2 = argc > 2 ? argv[2] : nullptr;
    long v = 0, w = 0;
    double d = 0;
    int port = 0;
    // The form of each command, for an argument too many.
    auto extra = [&](int allowed, const char* form) {
        // allowed counts the command name too. For "detach 1 x" argc is 3 and allowed is 2, so
        // argv[2], "x", is named as the one too many. The result is 0 when nothing is left over.
        return argc > allowed ? extraArgument(cmd, argv[allowed], form) : kExitDone;
    };
    if (std::strcmp(cmd, "reg") == 0) {
        const char* const kByte = "00..ff (hex)";
        if (a1 == nullptr) return missingArgument("reg get|set", "reg get RR, reg set RR VV");
        // "reg get" never arrives here: main answers it before it calls change.
        if (std::strcmp(a1, "set") != 0)
            return badArgument("reg get|set", a1, "is not a form of reg", "get RR, set RR VV");
        if (!wholeArgument("reg set RR", a2, 16, 0, 255, kByte, &v)) return kExitUsage;
        if (!wholeArgument("reg set VV", argc > 3 ? argv[3] : nullptr, 16, 0, 255, kByte, &w)) return kExitUsage;
        if (const int bad = extra(4, "reg set RR VV")) return bad;
        // Goes through the chip model instead of setting s.regs, so the write has the effect a
        // program's write would have. kNoClock says that this process does not run on the board's
        // clock and has no board time to give.
        chip::writeRegister(s, static_cast<uint8_t>(v), static_cast<uint8_t>(w), chip::kNoClock);
        return kExitDone;
    }
    if (std::strcmp(cmd, "fault") == 0) {
        const char* const kFaults = "device-missing, short-read, pin-refused, temp-failure";
        if (a1 == nullptr) return missingArgument("fault NAME", kFaults);
        // Picks the field to change, so that one call below serves all four faults.
        uint8_t* flag = std::strcmp(a1, "device-missing") == 0 ? &s.faults.device_missing
                        : std::strcmp(a1, "short-read") == 0   ? &s.faults.short_read
                        : std::strcmp(a1, "pin-refused") == 0  ? &s.faults.pin_refused
                        : std::strcmp(a1, "temp-failure") == 0 ? &s.faults.temp_failure
                                                                : nullptr;
        if (flag == nullptr) return badArgument("fault NAME", a1, "is not a fault", kFaults);
        if (!onOffArgument("fault NAME on|off", a2, flag)) return kExitUsage;
        // The flag is already set when this check runs. That is allowed because main puts the old
        // state back on any nonzero result.
        return extra(3, "fault NAME on|off");
    }
    if (std::strcmp(cmd, "attach") == 0) {
        if (!portArgument("attach PORT", a1, &port)) return kExitUsage;
        // Settings that are not given stay zero, apart from answering ping, which is on unless
        // answers= says otherwise.
        sim::Device dev{};
        dev.answers_ping = 1;
        // The settings are collected in a device of its own, and the port is changed only after
        // all of them were read. A setting given twice takes the last value.
        for (int i = 2; i < argc; ++i)
            if (!deviceSetting(argv[i], dev)) return kExitUsage;
        chip::attach(s, port, dev, chip::kNoClock);
        return kExitDone;
    }
    if (std::strcmp(cmd, "detach") == 0) {
        if (!portArgument("detach PORT", a1, &port)) return kExitUsage;
        if (const int bad = extra(2, "detach PORT")) return bad;
        chip::detach(s, port, chip::kNoClock);
        return kExitDone;
    }
    if (std::strcmp(cmd, "hang") == 0) {
        if (!portArgument("hang PORT", a1, &port)) return kExitUsage;
        if (const int bad = extra(2, "hang PORT")) return bad;
        // Only the model can tell whether the port has a device, so this refusal comes after the
        // arguments were checked.
        if (!chip::hang(s, port))
            return badArgument("hang PORT", a1, "has nothing attached", "a port with a device (attach PORT first)");
        return kExitDone;
    }
    if (std::strcmp(cmd, "temp") == 0) {
        if (!wholeArgument("temp DEGC", a1, 10, -27, 216, "-27..216 (whole degrees C)", &v)) return kExitUsage;
        if (const int bad = extra(2, "temp DEGC")) return bad;
        chip::setTemperature(s, static_cast<int>(v));
        return kExitDone;
    }
    if (std::strcmp(cmd, "supply") == 0) {
        // 382 is the last whole number of volts within reach of the 16-bit count that show prints:
        // 65535 * 5.835 mV is about 382.4 V.
        if (!realArgument("supply VOLTS", a1, 0, 382, "0..382 (V, decimals allowed)", &d)) return kExitUsage;
        if (const int bad = extra(2, "supply VOLTS")) return bad;
        chip::setSupply(s, d);
        return kExitDone;
    }
    if (std::strcmp(cmd, "link") == 0) {
        const char* const kByte = "0..255 (0x.. for hex)";
        // Must be tested before FLAG is read, or "fail" would be reported as a bad number.
        if (a1 != nullptr && std::strcmp(a1, "fail") == 0) {
            if (!onOffArgument("link fail on|off", a2, &s.link.fail)) return kExitUsage;
            return extra(3, "link fail on|off");
        }
        if (a1 == nullptr) return missingArgument("link FLAG", "0..255, or link fail on|off");
        // Base 0 lets strtol tell the base by the prefix: "0x1f" is 31, and "010" is octal and
        // gives 8.
        if (!wholeArgument("link FLAG", a1, 0, 0, 255, "0..255 (0x.. for hex), or link fail on|off", &v))
            return kExitUsage;
        if (!wholeArgument("link CODE", a2, 0, 0, 255, kByte, &w)) return kExitUsage;
        if (const int bad = extra(3, "link FLAG CODE")) return bad;
        // Both bytes are stored after every argument has passed, so they change together.
        s.link.flag = static_cast<uint8_t>(v);
        s.link.code = static_cast<uint8_t>(w);
        return kExitDone;
    }
    if (std::strcmp(cmd, "internet") == 0) {
        if (a1 == nullptr) return missingArgument("internet up|down", "up, down");
        if (std::strcmp(a1, "up") == 0) s.internet_up = 1;
        else if (std::strcmp(a1, "down") == 0) s.internet_up = 0;
        else return badArgument("internet up|down", a1, "is neither up nor down", "up, down");
        // As with fault, the leftover check comes after the change and counts on main to undo it.
        return extra(2, "internet up|down");
    }
    // main has already refused unknown names, so this is reached only by a name that is in
    // kCommandNames but has no branch here or in main.
    return badArgument("COMMAND", cmd, "is not a command", kCommands);
}

// Mode and power are asked of the chip model, which works them out from the state; the
// descriptions and the lock come from files outside it.
void show(const sim::BoardState& s, const sim::BoardSettings& settings) {
    std::printf("port  mode       power  device\n");
    for (int p = 0; p < 4; ++p) {
        char text[160];
        describeDevice(text, sizeof text, s.ports[p]);
        const std::string& desc = settings.port_desc[static_cast<size_t>(p)];
        // A port without a description gets neither the quotes nor the blanks before them.
        std::printf("%-5d %-10s %-6s %s%s%s%s\n", p, kModeNames[chip::portMode(s, p)],
                    chip::portPowered(s, p) ? "on" : "off", text, desc.empty() ? "" : "  \"", desc.c_str(),
                    desc.empty() ? "" : "\"");
    }
    if (settings.config_lock)
        std::printf("configuration lock held (/tmp/poe_config_lock): lanpowerd's port status polling waits\n");
    // Raw register bytes stand beside the converted values, high byte of the supply first, so the
    // two can be compared.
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
        // Each row starts with the number of its first register, so row 70 column 2 is register
        // 72.
        if (r % 16 == 0) std::printf("\n%02x:", r);
        std::printf(" %02x", s.regs[r]);
    }
    std::printf("\n");
}

// Prints the trace as the ring keeps it: its older part, trace.1, when there is one, then trace.
int printTrace(const char* root) {
    char path[512], older[512];
    sim::simPath(path, sizeof path, root, "trace");
    sim::simPath(older, sizeof older, root, "trace.1");
    // The current trace must exist, even when it is empty; create makes it. It is opened before
    // anything is printed, so an error does not follow half a trace.
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return fail("no trace at %s", path);
    char buffer[4096];
    size_t n;
    // A missing trace.1 is no error. It is printed first because it holds the older accesses.
    if (FILE* o = std::fopen(older, "r")) {
        while ((n = std::fread(buffer, 1, sizeof buffer, o)) > 0) std::fwrite(buffer, 1, n, stdout);
        std::fclose(o);
    }
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) std::fwrite(buffer, 1, n, stdout);
    std::fclose(f);
    return 0;
}

}  // namespace

// The order of the branches is the contract here. Help, version and create need no board. clock,
// switch, watch, events, plan, show --json and printing the trace need sim/state to exist but open
// no Session in this function. The rest work through one Session, and what is left goes to change,
// with a copy of the state to undo or compare.
int main(int argc, char** argv) {
    // Line buffering even into a pipe or file, so a reader gets each line as soon as it is
    // complete.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Help wins wherever it stands on the line, before any other argument is looked at, so nothing
    // is changed by a command that contains it.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return printHelp(), kExitDone;
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("boardsim %s\n", LANPOWER_VERSION);
        return kExitDone;
    }
    if (argc < 2) return missingArgument("ROOT", "the board's directory, then a COMMAND (boardsim --help lists them)");
    const char* root = argv[1];
    // A leading dash is taken for a mistyped option, so a directory with such a name has to be
    // given as ./-name.
    if (root[0] == '-')
        return badArgument("ROOT", root, "is not an option", "--help, -h, --version, or the board's directory");
    // strspn skips the leading slashes. If nothing follows, ROOT is "/", "//" or empty, and the
    // board's directories would land in the machine's own root.
    if (root[std::strspn(root, "/")] == '\0')
        return badArgument("ROOT", root, "is not a board directory", "a directory of the board's own, not /");
    if (argc < 3) return missingArgument("COMMAND", kCommands);
    const char* cmd = argv[2];
    // Comes before the look at the board, so a mistyped command is named as such even where no
    // board exists.
    if (!knownCommand(cmd)) return badArgument("COMMAND", cmd, "is not a command", kCommands);
    if (std::strcmp(cmd, "create") == 0) {
        if (argc == 3) return create(root, false);
        if (std::strcmp(argv[3], "--force") == 0)
            return argc == 4 ? create(root, true) : extraArgument("create --force", argv[4], "create [--force]");
        return extraArgument("create", argv[3], "create [--force]");
    }
    char state_path[512];
    struct stat st {};
    // Tests only that the file is there. Whether it holds a valid state is found out further down,
    // when the Session is opened.
    if (!sim::simPath(state_path, sizeof state_path, root, "state") || stat(state_path, &st) != 0)
        return fail("no board at %s (no sim/state there; make one with: boardsim ROOT create)", root);
    if (std::strcmp(cmd, "clock") == 0) return sim::clockCommand(root, argc - 3, argv + 3);
    // The switch position lives in a procfs node and not in BoardState, so it is changed here
    // without a Session and prints its own line instead of using printChanges.
    if (std::strcmp(cmd, "switch") == 0) {
        long n = 0;
        if (!wholeArgument("switch N", argc > 3 ? argv[3] : nullptr, 10, 0, 255, "0..255", &n)) return kExitUsage;
        if (argc > 4) return extraArgument("switch", argv[4], "switch N");
        char path[512], text[8], before[16] = "";
        std::snprintf(path, sizeof path, "%s/proc/SWITCH_STATUS", root);
        if (FILE* f = std::fopen(path, "r")) {
            // An empty node gives no line, and the old value then shows as "(empty)".
            if (std::fgets(before, sizeof before, f) == nullptr) before[0] = '\0';
            std::fclose(f);
        }
        // fgets keeps the newline, which would break the message in two.
        before[std::strcspn(before, "\n")] = '\0';
        std::snprintf(text, sizeof text, "%ld\n", n);
        if (!replaceFile(path, text)) return fail("cannot write %s", path);
        std::printf("switch: %s -> %ld\n", before[0] != '\0' ? before : "(empty)", n);
        return 0;
    }
    // Printing only reads the trace files. With an argument the command falls through to the
    // Session below, which "trace clear" needs.
    if (std::strcmp(cmd, "trace") == 0 && argc == 3) return printTrace(root);
    if (std::strcmp(cmd, "watch") == 0) {
        // 0 stands for no limit given; the option itself accepts 1 and up.
        long frames = 0;
        // text starts out true when the output is no terminal, so text_asked records whether the
        // user wrote --text. Without it, --json into a pipe would be refused as a conflict.
        bool text = isatty(STDOUT_FILENO) == 0, json = false, text_asked = false;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--text") == 0) text = text_asked = true;
            else if (std::strcmp(argv[i], "--json") == 0) json = true;
            else if (std::strcmp(argv[i], "--frames") == 0) {
                const char* n = i + 1 < argc ? argv[i + 1] : nullptr;
                if (!wholeArgument("watch --frames N", n, 10, 1, 1000000, "1..1000000", &frames)) return kExitUsage;
                // Steps over the number, which the loop would otherwise read as an option.
                ++i;
            } else {
                return badArgument("watch OPTION", argv[i], "is not an option of watch", "--frames N, --text, --json");
            }
        }
        if (json && text_asked)
            return badArgument("watch --json", "--text", "cannot go with it", "one of them, --text or --json");
        if (json) return sim::watchJson(root, static_cast<int>(frames));
        return watch::run(root, static_cast<int>(frames), !text);
    }
    // show without arguments goes on to the Session below.
    if (std::strcmp(cmd, "show") == 0 && argc > 3) {
        if (std::strcmp(argv[3], "--json") != 0)
            return badArgument("show OPTION", argv[3], "is not an option of show", "--json");
        if (argc > 4) return extraArgument("show", argv[4], "show [--json]");
        return sim::showJson(root);
    }
    if (std::strcmp(cmd, "events") == 0) {
        bool follow = false, json = false;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--follow") == 0) follow = true;
            else if (std::strcmp(argv[i], "--json") == 0) json = true;
            else return badArgument("events OPTION", argv[i], "is not an option of events", "--follow, --json");
        }
        return eventlog::run(root, follow, json);
    }
    // On success this does not return: the process becomes sim/run.
    if (std::strcmp(cmd, "plan") == 0) return runPlan(root, argc, argv);

    // The commands that can run for long have returned above, so none of them keeps this Session
    // open while it waits.
    sim::Session session(root);
    if (!session.ok())
        return fail("no board at %s (sim/state there is not a board's state; boardsim ROOT create makes one)", root);
    // A reference, not a copy: what change writes through it goes into the session's state
    // directly.
    sim::BoardState& s = session.state();
    if (std::strcmp(cmd, "trace") == 0) {
        // argv[3] exists, because "trace" alone was answered above.
        if (std::strcmp(argv[3], "clear") != 0)
            return badArgument("trace [clear]", argv[3], "is not a form of trace", "clear, or nothing to print it");
        if (argc > 4) return extraArgument("trace", argv[4], "trace [clear]");
        session.clearTrace();
        std::printf("trace cleared\n");
        return 0;
    }
    if (std::strcmp(cmd, "show") == 0) {
        show(s, sim::readBoardSettings(root));
        return 0;
    }
    // Answered here because it changes nothing and prints the bare value, without a "nothing
    // changed" line that a script would have to skip.
    if (std::strcmp(cmd, "reg") == 0 && argc > 3 && std::strcmp(argv[3], "get") == 0) {
        long r = 0;
        if (!wholeArgument("reg get RR", argc > 4 ? argv[4] : nullptr, 16, 0, 255, "00..ff (hex)", &r))
            return kExitUsage;
        if (argc > 5) return extraArgument("reg", argv[5], "reg get RR");
        std::printf("%02x\n", chip::readRegister(s, static_cast<uint8_t>(r)));
        return 0;
    }
    // Taken before the command runs. It serves to restore the state after a usage error and, on
    // success, as the left side of the comparison.
    const sim::BoardState before = s;
    const int status = change(s, argc - 2, argv + 2);
    if (status != 0) {
        s = before;  // bad usage changes nothing
        return status;
    }
    // Compares whole states instead of echoing the command, so effects the chip model adds, such
    // as a port gaining or losing power, are printed as well.
    printChanges(before, s);
    return 0;
}
