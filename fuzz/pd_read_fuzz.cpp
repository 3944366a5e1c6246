// Fuzz target: pd_read over a file standing in for the PSE bridge device. Whatever text the
// device gives (empty, short, long, zero bytes), the register value is the low byte of the
// positional rule over the first four bytes of the zero-cleared read buffer.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "platform/paths.hpp"
#include "pse/bridge_device.hpp"
#include "pse/register_access.hpp"

namespace {

std::string g_base, g_device;

void removeBoard() {
    std::remove(g_device.c_str());
    ::rmdir((g_base + "/dev").c_str());
    ::rmdir(g_base.c_str());
}

int digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unsigned lowByteRule(const unsigned char* p) {
    int v[4], count = 0;
    for (int k = 0; k < 4; ++k) {
        v[k] = digit(p[k]) < 0 ? 0 : digit(p[k]);
        count += digit(p[k]) >= 0;
    }
    if (count == 0) return 0;
    if (count == 1) return static_cast<unsigned>(v[3]);
    return static_cast<unsigned>(16 * v[2] + v[3]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A board root of our own: the device is a plain file there, and the select request on it
    // fails unnoticed, as pd_read allows.
    // In memory where the machine has it: a device file rewritten for every input.
    char shm[] = "/dev/shm/fuzz-pd-read-XXXXXX";
    char tmp[] = "/tmp/fuzz-pd-read-XXXXXX";
    const char* base = ::mkdtemp(shm) != nullptr ? shm : ::mkdtemp(tmp);
    if (base == nullptr) fuzzcheck::broken("mkdtemp failed");
    ::setenv("BOARD_ROOT", base, 1);
    ::mkdir((std::string(base) + "/dev").c_str(), 0755);
    g_base = base;
    g_device = paths::device().c_str();
    std::atexit(removeBoard);
    fuzzcheck::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FILE* device = std::fopen(g_device.c_str(), "wb");
    if (device == nullptr) fuzzcheck::broken("cannot write %s", g_device.c_str());
    if (size > 0 && std::fwrite(data, 1, size, device) != size) fuzzcheck::broken("short write");
    std::fclose(device);

    unsigned char buffer[bridge::kReadSize + 1] = {};
    std::memcpy(buffer, data, size < bridge::kReadSize ? size : bridge::kReadSize);
    const unsigned got = pd_read(static_cast<uint8_t>(size));
    if (got != lowByteRule(buffer))
        fuzzcheck::broken("pd_read gave %#x for a device text of %zu bytes, the rule gives %#x", got, size,
                          lowByteRule(buffer));
    return 0;
}
