// The simulated PSE bridge device: open, select, read, write, pin requests and close on
// $BOARD_ROOT/dev/rtl_i2c_pd are answered from the chip model in ROOT/sim/state and traced;
// every other file passes through to the C library untouched.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "sim/board_clock.hpp"
#include "sim/chip_model.hpp"
#include "sim/shim/ioctl_parts.hpp"
#include "sim/shim/shim.hpp"
#include "sim/state.hpp"

namespace {

constexpr unsigned long kSelectRegister = 0x4004D006UL;
constexpr unsigned long kPinRequestFirst = 0x8004D019UL;
constexpr unsigned long kPinRequestLast = 0x8004D031UL;
constexpr int kMaxFd = 1024;
// The longest written text the trace shows; a device write is five bytes.
constexpr size_t kMaxTracedWrite = 64;

// The trace lines of the accesses every poll tick makes (open, select, read, close) are put
// together without printf: under qemu a printf costs thousands of the guest's instructions.
constexpr char kHex[] = "0123456789abcdef";

// "%02x" of a byte at out; gives the end.
char* hex2(char* out, unsigned value) {
    out[0] = kHex[(value >> 4) & 15];
    out[1] = kHex[value & 15];
    return out + 2;
}

template <size_t N>
char* put(char* out, const char (&text)[N]) {
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

template <size_t N>
void traceLiteral(sim::Session& session, const char (&text)[N]) {
    session.traceText(text, N - 1);
}

// An open device file: the real file behind it is /dev/null, the register selection is kept here,
// per open file as the driver does.
struct DeviceFile {
    bool open;
    uint8_t reg;
};
DeviceFile g_files[kMaxFd];

// BOARDSIM_TRACE_CLOCK=1 stamps this process's trace lines with its clock.
__attribute__((constructor)) void traceClockFromEnvironment() { sim::setTraceClock(sim::traceClockWanted()); }

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using Openat2Fn = int (*)(int, const char*, int);
using FopenFn = FILE* (*)(const char*, const char*);
using FcloseFn = int (*)(FILE*);
using ReadFn = ssize_t (*)(int, void*, size_t);
using ReadChkFn = ssize_t (*)(int, void*, size_t, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);

OpenFn real_open;
OpenatFn real_openat;
Open2Fn real_open_2, real_open64_2;
Openat2Fn real_openat_2, real_openat64_2;
FopenFn real_fopen;
FcloseFn real_fclose;
ReadFn real_read;
ReadChkFn real_read_chk;
WriteFn real_write;
CloseFn real_close;

bool isDevicePath(const char* path) {
    if (path == nullptr || path[0] != '/') return false;
    const char* root = shim::boardRoot();
    const size_t n = shim::boardRootLength();
    return std::strncmp(path, root, n) == 0 && std::strcmp(path + n, "/dev/rtl_i2c_pd") == 0;
}

bool isDevice(int fd) { return fd >= 0 && fd < kMaxFd && g_files[fd].open; }

// A newly opened file may reuse the number of a device file that was closed behind the hooks'
// back (dup2 onto it, a raw system call): it is not the device.
int forget(int fd) {
    if (fd >= 0 && fd < kMaxFd) g_files[fd].open = false;
    return fd;
}

// With BOARDSIM_TRACE_CLOCK=1 an open of one of the board's /proc nodes is traced as
// "node "/proc/NAME"", stamped with the program's clock: when a watcher looked at its node.
void traceNodeOpen(const char* path) {
    if (!sim::traceClock() || path == nullptr) return;
    const char* root = shim::boardRoot();
    const size_t n = shim::boardRootLength();
    if (n == 0 || std::strncmp(path, root, n) != 0 || std::strncmp(path + n, "/proc/", 6) != 0) return;
    shim::useOwnFileCalls();
    sim::Session session(root);
    char escaped[256];
    sim::escapeText(escaped, sizeof escaped, path + n, std::strlen(path + n) < 60 ? std::strlen(path + n) : 60);
    session.trace("node \"%s\"", escaped);
}

bool needsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Opens the device: a /dev/null file stands in for it, or -1 with ENOENT when the board says the
// device is missing or there is no board. The stand-in is opened before the state, so the program
// gets the file number it would get on the board.
int openDevice(int flags) {
    shim::useOwnFileCalls();
    const int fd = shim::next(real_open, "open")("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    int error = ENOENT;  // no board: no device
    {
        sim::Session session(shim::boardRoot());
        if (session.ok()) {
            chip::stampClock(session.state(), chip::nowMillis());
            error = session.state().faults.device_missing ? ENOENT : fd >= kMaxFd ? EMFILE : 0;
            if (error != 0)
                traceLiteral(session, "open-fail");
            else
                traceLiteral(session, "open");
        }
    }
    if (error != 0) {
        shim::next(real_close, "close")(fd);
        errno = error;
        return -1;
    }
    g_files[fd] = {true, 0};
    return fd;
}

void closeDevice(int fd) {
    g_files[fd].open = false;
    shim::useOwnFileCalls();
    sim::Session session(shim::boardRoot());
    traceLiteral(session, "close");
}

ssize_t readDevice(int fd, void* buffer, size_t size) {
    shim::useOwnFileCalls();
    const uint8_t reg = g_files[fd].reg;
    sim::Session session(shim::boardRoot());
    if (!session.ok()) {
        errno = EIO;
        return -1;
    }
    chip::stampClock(session.state(), chip::nowMillis());
    if (session.state().faults.short_read) {
        session.trace("read-short %02x", reg);
        return 0;
    }
    const uint8_t value = chip::readRegister(session.state(), reg);
    // "%4x PD69104B\n": the value in lower-case hex, right-aligned in four places.
    char text[32];
    std::memcpy(text, "     PD69104B\n", 14);
    if (value >= 16) text[2] = kHex[value >> 4];
    text[3] = kHex[value & 15];
    const size_t len = 14;
    const size_t n = size < len ? size : len;
    std::memcpy(buffer, text, n);
    // read %02x %02x "ESCAPED"
    char line[160];
    char* at = put(line, "read ");
    at = hex2(at, reg);
    *at++ = ' ';
    at = hex2(at, value);
    at = put(at, " \"");
    at += sim::escapeText(at, line + sizeof line - 2 - at, text, n);
    *at++ = '"';
    session.traceText(line, static_cast<size_t>(at - line));
    return static_cast<ssize_t>(n);
}

// The value of a write text "D" + the byte in lower-case hex right-aligned in four places
// (blanks before the digits, nothing after them), or -1.
int parseWrite(const char* text, size_t size) {
    if (size != 5 || text[0] != 'D') return -1;
    int value = 0;
    bool digits = false;
    for (size_t i = 1; i < 5; ++i) {
        const char c = text[i];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c == ' ' && !digits)
            continue;
        else
            return -1;
        digits = true;
        value = value * 16 + v;
    }
    return digits && value <= 0xFF ? value : -1;
}

ssize_t writeDevice(int fd, const void* data, size_t size) {
    shim::useOwnFileCalls();
    const uint8_t reg = g_files[fd].reg;
    const char* text = static_cast<const char*>(data);
    char escaped[4 * kMaxTracedWrite + 1];
    sim::escapeText(escaped, sizeof escaped, text, size < kMaxTracedWrite ? size : kMaxTracedWrite);
    sim::Session session(shim::boardRoot());
    if (!session.ok()) {
        errno = EIO;
        return -1;
    }
    const uint64_t now = chip::nowMillis();
    chip::stampClock(session.state(), now);
    const int value = parseWrite(text, size);
    if (value < 0) {
        session.trace("write-malformed %02x \"%s\"", reg, escaped);
        errno = EINVAL;
        return -1;
    }
    chip::writeRegister(session.state(), reg, static_cast<uint8_t>(value), now);
    session.trace("write %02x %02x \"%s\"", reg, value, escaped);
    return static_cast<ssize_t>(size);
}

int pinRequest(unsigned long request, void* arg) {
    shim::useOwnFileCalls();
    // Pin requests carry an int.
    const int word = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
    sim::Session session(shim::boardRoot());
    if (!session.ok()) {
        errno = EIO;
        return -1;
    }
    if (session.state().faults.pin_refused) {
        session.trace("pin-refused %08lx %d", request, word);
        errno = EPERM;
        return -1;
    }
    session.trace("pin %08lx %d", request, word);
    return 0;
}

int openHook(OpenFn& real, const char* name, const char* path, int flags, va_list args) {
    const mode_t mode = needsMode(flags) ? va_arg(args, mode_t) : 0;
    if (isDevicePath(path)) return openDevice(flags);
    traceNodeOpen(path);
    return forget(shim::next(real, name)(path, flags, mode));
}

int openatHook(OpenatFn& real, const char* name, int dirfd, const char* path, int flags, va_list args) {
    const mode_t mode = needsMode(flags) ? va_arg(args, mode_t) : 0;
    if (isDevicePath(path)) return openDevice(flags);
    traceNodeOpen(path);
    return forget(shim::next(real, name)(dirfd, path, flags, mode));
}

FILE* fopenHook(FopenFn& real, const char* name, const char* path, const char* mode) {
    if (!isDevicePath(path)) {
        FILE* f = shim::next(real, name)(path, mode);
        if (f != nullptr) forget(fileno(f));
        return f;
    }
    // A stream over the stand-in file: open and close are the device's; stdio's own reads and
    // writes go around the hooks (to /dev/null), which no program of the board relies on.
    const int fd = openDevice(std::strchr(mode, 'e') != nullptr ? O_CLOEXEC : 0);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (f == nullptr) {
        const int error = errno;
        g_files[fd].open = false;
        shim::next(real_close, "close")(fd);
        errno = error;
    }
    return f;
}

}  // namespace

bool simDeviceIoctl(int fd, unsigned long request, void* arg, int* result) {
    if (!isDevice(fd)) return false;
    if (request == kSelectRegister) {
        const unsigned long reg = reinterpret_cast<uintptr_t>(arg);
        if (reg > 0xFF) {
            errno = EINVAL;
            *result = -1;
            return true;
        }
        g_files[fd].reg = static_cast<uint8_t>(reg);
        shim::useOwnFileCalls();
        sim::Session session(shim::boardRoot());
        char line[16];
        char* const end = hex2(put(line, "select "), static_cast<unsigned>(reg));
        session.traceText(line, static_cast<size_t>(end - line));
        *result = 0;
    } else if (request >= kPinRequestFirst && request <= kPinRequestLast) {
        *result = pinRequest(request, arg);
    } else {
        errno = EINVAL;
        *result = -1;
    }
    return true;
}

SHIM_EXPORT int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openHook(real_open, "open", path, flags, args);
    va_end(args);
    return fd;
}

// A C library whose open64, openat64 and fopen64 are macros of the plain names (musl) has no
// functions of those names: the plain hooks answer its programs.
#ifndef open64
namespace {
OpenFn real_open64;
}  // namespace

SHIM_EXPORT int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openHook(real_open64, "open64", path, flags, args);
    va_end(args);
    return fd;
}
#endif

SHIM_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openatHook(real_openat, "openat", dirfd, path, flags, args);
    va_end(args);
    return fd;
}

#ifndef openat64
namespace {
OpenatFn real_openat64;
}  // namespace

SHIM_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openatHook(real_openat64, "openat64", dirfd, path, flags, args);
    va_end(args);
    return fd;
}
#endif

// The fortified forms that -D_FORTIFY_SOURCE emits for flags known only at run time.
SHIM_EXPORT int __open_2(const char* path, int flags) {
    if (isDevicePath(path)) return openDevice(flags);
    return forget(shim::next(real_open_2, "__open_2")(path, flags));
}

SHIM_EXPORT int __open64_2(const char* path, int flags) {
    if (isDevicePath(path)) return openDevice(flags);
    return forget(shim::next(real_open64_2, "__open64_2")(path, flags));
}

SHIM_EXPORT int __openat_2(int dirfd, const char* path, int flags) {
    if (isDevicePath(path)) return openDevice(flags);
    return forget(shim::next(real_openat_2, "__openat_2")(dirfd, path, flags));
}

SHIM_EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
    if (isDevicePath(path)) return openDevice(flags);
    return forget(shim::next(real_openat64_2, "__openat64_2")(dirfd, path, flags));
}

SHIM_EXPORT FILE* fopen(const char* path, const char* mode) { return fopenHook(real_fopen, "fopen", path, mode); }

#ifndef fopen64
namespace {
FopenFn real_fopen64;
}  // namespace

SHIM_EXPORT FILE* fopen64(const char* path, const char* mode) {
    return fopenHook(real_fopen64, "fopen64", path, mode);
}
#endif

// stdio closes its file behind the close hook: the mark goes first.
SHIM_EXPORT int fclose(FILE* stream) {
    if (stream != nullptr) {
        const int fd = fileno(stream);
        if (isDevice(fd)) closeDevice(fd);
    }
    return shim::next(real_fclose, "fclose")(stream);
}

SHIM_EXPORT ssize_t read(int fd, void* buffer, size_t size) {
    if (isDevice(fd)) return readDevice(fd, buffer, size);
    return shim::next(real_read, "read")(fd, buffer, size);
}

SHIM_EXPORT ssize_t __read_chk(int fd, void* buffer, size_t size, size_t buffer_size) {
    if (isDevice(fd)) {
        if (size > buffer_size) return shim::next(real_read_chk, "__read_chk")(fd, buffer, size, buffer_size);
        return readDevice(fd, buffer, size);
    }
    return shim::next(real_read_chk, "__read_chk")(fd, buffer, size, buffer_size);
}

SHIM_EXPORT ssize_t write(int fd, const void* data, size_t size) {
    if (isDevice(fd)) return writeDevice(fd, data, size);
    return shim::next(real_write, "write")(fd, data, size);
}

// The mark is cleared before the real close, so the number is never the device once reusable.
SHIM_EXPORT int close(int fd) {
    if (isDevice(fd)) closeDevice(fd);
    return shim::next(real_close, "close")(fd);
}
