// Test-only program: drives the PSE bridge device (or an ordinary file) step by step with the
// system calls the board's programs use and prints one line per step, so tests can check what the
// simulated device answers. Steps: open | openat | fopen | fclose | select RR | read | write TEXT |
// pin NN ARG | ioctl REQUEST ARG | close | file PATH TEXT. RR, NN and REQUEST are hexadecimal.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Run-time values, so that a fortified build calls the checking forms (__open_2, __read_chk).
volatile int g_open_flags = O_RDWR;
volatile size_t g_read_size = 51;

void printEscaped(const char* text, size_t len) {
    std::putchar('"');
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            std::fputs("\\n", stdout);
        else if (c >= 0x20 && c < 0x7F)
            std::putchar(c);
        else
            std::printf("\\%03o", c);
    }
    std::putchar('"');
}

void result(const char* step, long value) {
    if (value < 0)
        std::printf("%s -1 %s\n", step, std::strerror(errno));
    else
        std::printf("%s %ld\n", step, value);
}

unsigned long hex(const char* text) { return std::strtoul(text, nullptr, 16); }

// Writes text to an ordinary file, reads it back through the hooked calls and prints it.
void plainFile(const char* path, const char* text) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return result("file", -1);
    ssize_t written = ::write(fd, text, std::strlen(text));
    ::close(fd);
    char buffer[256] = {};
    fd = ::open(path, g_open_flags & ~O_RDWR);  // read only
    ssize_t n = fd < 0 ? -1 : ::read(fd, buffer, g_read_size);
    if (fd >= 0) ::close(fd);
    std::printf("file %ld ", static_cast<long>(written));
    printEscaped(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    std::putchar('\n');
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char device[512];
    const char* root = std::getenv("BOARD_ROOT");
    std::snprintf(device, sizeof device, "%s/dev/rtl_i2c_pd", root != nullptr ? root : "");
    int fd = -1;
    FILE* stream = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        const bool has1 = i + 1 < argc, has2 = i + 2 < argc;
        if (std::strcmp(step, "open") == 0) {
            fd = ::open(device, g_open_flags);
            result(step, fd);
        } else if (std::strcmp(step, "openat") == 0) {
            fd = ::openat(AT_FDCWD, device, g_open_flags);
            result(step, fd);
        } else if (std::strcmp(step, "fopen") == 0) {
            stream = std::fopen(device, "r+");
            fd = stream != nullptr ? fileno(stream) : -1;
            result(step, fd);
        } else if (std::strcmp(step, "fclose") == 0) {
            result(step, std::fclose(stream));
            stream = nullptr;
            fd = -1;
        } else if (std::strcmp(step, "select") == 0 && has1) {
            result(step, ::ioctl(fd, 0x4004D006UL, hex(argv[++i])));
        } else if (std::strcmp(step, "read") == 0) {
            char buffer[52] = {};
            ssize_t n = ::read(fd, buffer, g_read_size);
            std::printf("read %ld ", static_cast<long>(n));
            printEscaped(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            std::putchar('\n');
        } else if (std::strcmp(step, "write") == 0 && has1) {
            const char* text = argv[++i];
            result(step, ::write(fd, text, std::strlen(text)));
        } else if (std::strcmp(step, "pin") == 0 && has2) {
            const unsigned long request = 0x8004D000UL | hex(argv[i + 1]);
            const int arg = std::atoi(argv[i + 2]);
            i += 2;
            result(step, ::ioctl(fd, request, arg));
        } else if (std::strcmp(step, "ioctl") == 0 && has2) {
            const unsigned long request = hex(argv[i + 1]);
            const unsigned long arg = std::strtoul(argv[i + 2], nullptr, 10);
            i += 2;
            result(step, ::ioctl(fd, request, arg));
        } else if (std::strcmp(step, "close") == 0) {
            result(step, ::close(fd));
            fd = -1;
        } else if (std::strcmp(step, "file") == 0 && has2) {
            plainFile(argv[i + 1], argv[i + 2]);
            i += 2;
        } else {
            std::fprintf(stderr, "probe_device: bad step '%s'\n", step);
            return 2;
        }
    }
    return 0;
}
