// Locked access to ROOT/sim/state and appends to ROOT/sim/trace.
#include "sim/state.hpp"

#include "sim/board_clock.hpp"

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace sim {
namespace {

FileCalls g_calls = {&::open, &::close, &::write};
bool g_trace_clock = false;
size_t g_trace_limit = kTraceLimit;

// The state file is flock'ed as a whole; a signal may interrupt the wait.
bool lockExclusive(int fd) {
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, static_cast<char*>(data) + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, static_cast<const char*>(data) + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool appendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = g_calls.write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The state file is little-endian; on a big-endian machine (a MIPS program under qemu) every
// multi-byte field is swapped on the way in and out. Swapping twice gives the value back, so one
// function serves both directions.
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

void swapFloat(float& f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits = swap32(bits);
    std::memcpy(&f, &bits, sizeof bits);
}

void swapFileOrder(BoardState& s) {
    if constexpr (std::endian::native == std::endian::little) return;
    s.magic = swap32(s.magic);
    s.version = swap32(s.version);
    for (Device& d : s.ports) {
        d.ip = swap32(d.ip);
        swapFloat(d.current_ma);
        swapFloat(d.voltage_v);
        d.boot_ms = swap32(d.boot_ms);
        d.powered_at_ms = __builtin_bswap64(d.powered_at_ms);
    }
    s.time_speed = swap32(s.time_speed);
    s.trace_seq = swap32(s.trace_seq);
}

// Whether two states differ, compared a word at a time: at every device access, where a C
// library's byte-wise memcmp of the whole state was most of the simulator's work under qemu.
using Word = uint32_t __attribute__((may_alias));  // may look at any object's bytes, as char does
static_assert(sizeof(BoardState) % sizeof(Word) == 0 && alignof(BoardState) >= alignof(Word));
constexpr size_t kStateWords = sizeof(BoardState) / sizeof(Word);

bool differ(const BoardState& a, const BoardState& b) {
    const auto* x = reinterpret_cast<const Word*>(&a);
    const auto* y = reinterpret_cast<const Word*>(&b);
    for (size_t i = 0; i < kStateWords; ++i)
        if (x[i] != y[i]) return true;
    return false;
}

// to = from, a word at a time, for the same reason.
void copyState(BoardState& to, const BoardState& from) {
    auto* x = reinterpret_cast<Word*>(&to);
    const auto* y = reinterpret_cast<const Word*>(&from);
    for (size_t i = 0; i < kStateWords; ++i) x[i] = y[i];
}

bool readState(int fd, BoardState& s) {
    if (!readAll(fd, &s, sizeof s)) return false;
    swapFileOrder(s);
    return true;
}

bool writeState(int fd, const BoardState& s) {
    BoardState file;
    copyState(file, s);
    swapFileOrder(file);
    return writeAll(fd, &file, sizeof file);
}

// Truncates the trace file to nothing, creating it when missing, and removes its older part.
void emptyTrace(const char* root) {
    char path[512];
    if (!simPath(path, sizeof path, root, "trace")) return;
    int fd = g_calls.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) g_calls.close(fd);
    if (simPath(path, sizeof path, root, "trace.1")) unlink(path);
}

}  // namespace

void setTraceClock(bool on) { g_trace_clock = on; }

void setTraceLimit(size_t bytes) { g_trace_limit = bytes == 0 ? kTraceLimit : bytes; }

bool traceClock() { return g_trace_clock; }

void setFileCalls(const FileCalls& calls) { g_calls = calls; }

bool simPath(char* out, size_t size, const char* root, const char* name) {
    // Put together without printf: every session asks for a path, every device access opens two.
    const size_t root_n = std::strlen(root), name_n = std::strlen(name);
    if (root_n + 5 + name_n >= size) return false;
    std::memcpy(out, root, root_n);
    std::memcpy(out + root_n, "/sim/", 5);
    std::memcpy(out + root_n + 5, name, name_n + 1);
    return true;
}

size_t escapeText(char* out, size_t size, const char* text, size_t len) {
    if (size == 0) return 0;
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {  // most bytes: themselves
            if (o + 1 >= size) break;
            out[o++] = static_cast<char>(c);
            continue;
        }
        char piece[5];
        switch (c) {
            case '\n': std::memcpy(piece, "\\n", 3); break;
            case '\t': std::memcpy(piece, "\\t", 3); break;
            case '\r': std::memcpy(piece, "\\r", 3); break;
            case '\\': std::memcpy(piece, "\\\\", 3); break;
            case '"': std::memcpy(piece, "\\\"", 3); break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    piece[0] = static_cast<char>(c);
                    piece[1] = '\0';
                } else {
                    std::snprintf(piece, sizeof piece, "\\%03o", c);
                }
        }
        const size_t n = std::strlen(piece);
        if (o + n >= size) break;
        std::memcpy(out + o, piece, n);
        o += n;
    }
    out[o] = '\0';
    return o;
}

Session::Session(const char* root) : root_(root) {
    char path[512];
    if (!simPath(path, sizeof path, root, "state")) return;
    fd_ = g_calls.open(path, O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    if (!lockExclusive(fd_)) return;
    if (!readState(fd_, state_)) return;
    if (state_.magic != kStateMagic || state_.version != kStateVersion) return;
    copyState(original_, state_);
    ok_ = true;
}

Session::~Session() {
    if (fd_ < 0) return;
    const int saved_errno = errno;
    if (ok_ && differ(original_, state_)) writeState(fd_, state_);
    if (clear_trace_) emptyTrace(root_);
    flushTrace();
    g_calls.close(fd_);  // releases the lock
    errno = saved_errno;
}

void Session::trace(const char* format, ...) {
    if (!ok_) return;
    char body[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    if (n < 0) return;
    traceText(body, static_cast<size_t>(n) < sizeof body ? static_cast<size_t>(n) : sizeof body - 1);
}

void Session::traceText(const char* body, size_t body_len) {
    if (!ok_) return;
    char line[1024];
    // "<pid> " without printf.
    char digits[12];
    size_t d = 0;
    for (unsigned pid = static_cast<unsigned>(getpid()); d == 0 || pid != 0; pid /= 10)
        digits[d++] = static_cast<char>('0' + pid % 10);
    size_t head = 0;
    while (d > 0) line[head++] = digits[--d];
    line[head++] = ' ';
    if (body_len > sizeof line - 2 - head) body_len = sizeof line - 2 - head;
    std::memcpy(line + head, body, body_len);
    size_t len = head + body_len;
    if (g_trace_clock) {
        const int stamp = formatStamp(line + len, sizeof line - len - 1, lineStampNanos());
        if (stamp > 0 && static_cast<size_t>(stamp) < sizeof line - len - 1) len += static_cast<size_t>(stamp);
    }
    line[len++] = '\n';
    if (trace_len_ + len > sizeof trace_) flushTrace();
    std::memcpy(trace_ + trace_len_, line, len);
    trace_len_ += len;
    ++state_.trace_seq;
}

void Session::clearTrace() {
    clear_trace_ = true;
    trace_len_ = 0;
}

void Session::flushTrace() {
    if (trace_len_ == 0) return;
    char path[512], older[512];
    if (simPath(path, sizeof path, root_, "trace") && simPath(older, sizeof older, root_, "trace.1")) {
        int fd = g_calls.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        struct stat st {};
        // Under the state lock, so no other process appends between the rename and the new file.
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0 &&
            static_cast<size_t>(st.st_size) + trace_len_ > g_trace_limit && rename(path, older) == 0) {
            g_calls.close(fd);
            fd = g_calls.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        }
        if (fd >= 0) {
            appendAll(fd, trace_, trace_len_);
            g_calls.close(fd);
        }
    }
    trace_len_ = 0;
}

bool writeNewState(const char* root, const BoardState& state) {
    char path[512];
    if (!simPath(path, sizeof path, root, "state")) return false;
    int fd = g_calls.open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = lockExclusive(fd) && ftruncate(fd, sizeof state) == 0 && writeState(fd, state);
    if (ok) emptyTrace(root);
    g_calls.close(fd);
    return ok;
}

}  // namespace sim
