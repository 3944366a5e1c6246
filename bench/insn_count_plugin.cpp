// qemu-user TCG plugin that counts a guest's executed instructions, the simulator's apart, for bench/insns.
//
// Built by bench/insns against qemu 7.2's include/qemu/qemu-plugin.h (fetched there, never kept in
// the repository); loaded as QEMU_PLUGIN="file=PLUGIN,out=FILE,sim=TEXT,mark=TEXT,from=N,to=M".
//
// Every instruction is the simulator's or the program's. The simulator's are those of the object
// whose path contains `sim` (the preload library) and everything it calls: a shadow call stack
// follows calls (jal, bal, jalr) and returns (jr ra, matched to the return address), so the C
// library's work for the preload library counts as the simulator's and that for the program as the
// program's. Lines written to `out` (only by the process that loaded the plugin, not its forks):
//   wait N PROGRAM SIMULATOR        at each rt_sigsuspend, N counted from 0, totals so far
//   open PATH PROGRAM SIMULATOR     at each open or openat of a path containing `mark`
//   tb OBJECT OFFSET PROGRAM SIMULATOR   when wait `to` is reached: the instructions of each block
//                                   run between wait `from` and wait `to`, by its start's file offset;
//                                   with from=start, from the first instruction to the first mark
//   sys NUMBER [PATH]               each system call between wait `from` and wait `from` + 2 (one
//                                   steady tick), with the path it names, when it names one
extern "C" {
#include <qemu/qemu-plugin.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

namespace {

constexpr int64_t kMipsOpen = 4005;
constexpr int64_t kMipsRtSigsuspend = 4199;
constexpr int64_t kMipsOpenat = 4288;

enum class End : uint8_t { Plain, Call, Return };

struct Block {
    uint64_t vaddr;
    uint64_t callReturn;  // where a call at its end returns to
    int object;           // index into mappings' names, -1 when unknown
    uint64_t offset;      // file offset of its start
    uint32_t instructions;
    bool simulator;
    End end;
    uint64_t program = 0;
    uint64_t sim = 0;
};

struct Mapping {
    uintptr_t start, end;
    uint64_t offset;
    int object;
};

struct Frame {
    uint64_t returnTo;
    bool simulator;
};

int outFd = -1;
pid_t ownPid;
std::string simText, markText;
long fromWait = -1, toWait = -1;
long waits = 0;
bool dumped = false;
bool fromStart = false;  // from=start: the profile runs from the first instruction to the first mark
bool marked = false;
uint64_t programTotal = 0, simTotal = 0;
bool inSimulator = false;
bool returnPending = false;
std::vector<Frame> frames;
std::vector<Block*> blocks;
std::vector<Mapping> mappings;
std::vector<std::string> objects;
std::vector<bool> objectIsSim;
intptr_t guestBase = 0;
bool guestBaseKnown = false;

void say(const std::string& line) {
    if (outFd < 0 || getpid() != ownPid) return;
    if (write(outFd, line.data(), line.size()) < 0) return;
}

void readMappings() {
    mappings.clear();
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start, end, offset;
        char perms[8], path[4096] = "";
        if (std::sscanf(line, "%lx-%lx %7s %lx %*s %*s %4095[^\n]", &start, &end, perms, &offset, path) < 4) continue;
        if (path[0] != '/') continue;
        int index = -1;
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == path) index = static_cast<int>(i);
        if (index < 0) {
            objects.emplace_back(path);
            objectIsSim.push_back(!simText.empty() && objects.back().find(simText) != std::string::npos);
            index = static_cast<int>(objects.size() - 1);
        }
        mappings.push_back({start, end, offset, index});
    }
    std::fclose(maps);
}

const Mapping* mappingOf(uintptr_t host) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const Mapping& m : mappings)
            if (host >= m.start && host < m.end) return &m;
        readMappings();
    }
    return nullptr;
}

uint32_t word(const struct qemu_plugin_insn* insn) {
    const auto* bytes = static_cast<const uint8_t*>(qemu_plugin_insn_data(insn));
    if (qemu_plugin_insn_size(insn) != 4) return 0;
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// MIPS32: jal, bal/bgezal/bltzal, jalr with a link register are calls; jr ra is a return.
End kindOf(uint32_t w) {
    uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31, funct = w & 63;
    if (op == 3) return End::Call;
    if (op == 1 && (rt == 0x10 || rt == 0x11)) return End::Call;
    if (op == 0 && funct == 9) return rd != 0 ? End::Call : (rs == 31 ? End::Return : End::Plain);
    if (op == 0 && funct == 8 && rs == 31) return End::Return;
    return End::Plain;
}

void onExec(unsigned int, void* data) {
    Block* b = static_cast<Block*>(data);
    if (returnPending) {
        returnPending = false;
        for (size_t i = frames.size(); i-- > 0;) {
            if (frames[i].returnTo == b->vaddr) {
                inSimulator = frames[i].simulator;
                frames.resize(i);
                break;
            }
        }
    }
    if (b->simulator) inSimulator = true;
    bool counted = fromStart ? !marked : fromWait >= 0 && waits >= fromWait && waits < toWait;
    if (inSimulator) {
        simTotal += b->instructions;
        if (counted) b->sim += b->instructions;
    } else {
        programTotal += b->instructions;
        if (counted) b->program += b->instructions;
    }
    if (b->end == End::Call) {
        if (frames.size() < 100000) frames.push_back({b->callReturn, inSimulator});
    } else if (b->end == End::Return) {
        returnPending = true;
    }
}

void onTranslate(qemu_plugin_id_t, struct qemu_plugin_tb* tb) {
    size_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0) return;
    auto* b = new Block{};
    b->vaddr = qemu_plugin_tb_vaddr(tb);
    b->instructions = static_cast<uint32_t>(n);
    const struct qemu_plugin_insn* first = qemu_plugin_tb_get_insn(tb, 0);
    auto host = reinterpret_cast<uintptr_t>(qemu_plugin_insn_haddr(first));
    if (!guestBaseKnown) {
        guestBase = static_cast<intptr_t>(host - b->vaddr);
        guestBaseKnown = true;
    }
    const Mapping* m = mappingOf(host);
    b->object = m ? m->object : -1;
    b->offset = m ? host - m->start + m->offset : host;
    b->simulator = m && objectIsSim[m->object];
    // The branch is the last instruction or, with its delay slot, the one before.
    b->end = End::Plain;
    for (size_t back = 1; back <= 2 && back <= n; ++back) {
        const struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, n - back);
        End kind = kindOf(word(insn));
        if (kind != End::Plain) {
            b->end = kind;
            b->callReturn = qemu_plugin_insn_vaddr(insn) + 8;
            break;
        }
    }
    blocks.push_back(b);
    qemu_plugin_register_vcpu_tb_exec_cb(tb, onExec, QEMU_PLUGIN_CB_NO_REGS, b);
}

std::string totals() {
    return " " + std::to_string(programTotal) + " " + std::to_string(simTotal) + "\n";
}

void dumpBlocks() {
    if (dumped) return;
    dumped = true;
    std::map<std::pair<int, uint64_t>, std::pair<uint64_t, uint64_t>> sums;
    for (const Block* b : blocks) {
        if (b->program == 0 && b->sim == 0) continue;
        auto& s = sums[{b->object, b->offset}];
        s.first += b->program;
        s.second += b->sim;
    }
    std::string text;
    for (const auto& [key, s] : sums) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%llx", static_cast<unsigned long long>(key.second));
        text += "tb " + (key.first >= 0 ? objects[key.first] : std::string("?")) + " " + offset + " " +
                std::to_string(s.first) + " " + std::to_string(s.second) + "\n";
    }
    say(text);
}

std::string guestString(uint64_t address) {
    if (!guestBaseKnown || address == 0) return "";
    const char* p = reinterpret_cast<const char*>(guestBase + static_cast<intptr_t>(address));
    return std::string(p, strnlen(p, 4096));
}

// The argument that names a path, by MIPS o32 system call number: 1 or 2, 0 for none.
int pathArgument(int64_t num) {
    switch (num) {
        case kMipsOpen: case 4010 /* unlink */: case 4038 /* rename */: case 4213 /* stat64 */:
        case 4214 /* lstat64 */: return 1;
        case kMipsOpenat: case 4293 /* fstatat64 */: case 4294 /* unlinkat */: case 4295 /* renameat */:
        case 4316 /* utimensat */: case 4351 /* renameat2 */: case 4366 /* statx */: return 2;
        default: return 0;
    }
}

void onSyscall(qemu_plugin_id_t, unsigned int, int64_t num, uint64_t a1, uint64_t a2, uint64_t, uint64_t,
               uint64_t, uint64_t, uint64_t, uint64_t) {
    if (fromWait >= 0 && waits >= fromWait && waits < fromWait + 2) {
        const int arg = pathArgument(num);
        say("sys " + std::to_string(num) + (arg == 0 ? "" : " " + guestString(arg == 1 ? a1 : a2)) + "\n");
    }
    if (num == kMipsRtSigsuspend) {
        say("wait " + std::to_string(waits) + totals());
        ++waits;
        if (waits == toWait) dumpBlocks();
        return;
    }
    if (markText.empty() || (num != kMipsOpen && num != kMipsOpenat)) return;
    std::string path = guestString(num == kMipsOpen ? a1 : a2);
    if (path.find(markText) == std::string::npos) return;
    say("open " + path + totals());
    if (fromStart && !marked) {
        marked = true;
        dumpBlocks();
    }
}

void onExit(qemu_plugin_id_t, void*) {
    if (toWait >= 0 || fromStart) dumpBlocks();
}

}  // namespace

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t*, int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos) return -1;
        std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        if (key == "out") out = value;
        else if (key == "sim") simText = value;
        else if (key == "mark") markText = value;
        else if (key == "from" && value == "start") fromStart = true;
        else if (key == "from") fromWait = std::strtol(value.c_str(), nullptr, 10);
        else if (key == "to") toWait = std::strtol(value.c_str(), nullptr, 10);
        else return -1;
    }
    if (out.empty()) return -1;
    outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (outFd < 0) return -1;
    ownPid = getpid();
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
    qemu_plugin_register_vcpu_syscall_cb(id, onSyscall);
    qemu_plugin_register_atexit_cb(id, onExit, nullptr);
    return 0;
}
