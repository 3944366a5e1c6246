// File readers over plain open/read: a line reader with a fixed buffer stands in for stdio,
// whose FILE buffers would come from the heap.
#include "lanpowerd/status/file_readers.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Hands out a file in pieces the way fgets does: up to a given number of characters, ending
// early after a line feed. A read error ends the file.
class LineReader {
public:
    explicit LineReader(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~LineReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool opened() const { return fd_ >= 0; }

    // Copies the next piece of at most max characters into out (no terminating zero added);
    // gives its length, 0 at the end of the file.
    std::size_t next(char* out, std::size_t max) {
        std::size_t n = 0;
        while (n < max) {
            if (pos_ == len_ && !fill()) break;
            char c = buffer_[pos_++];
            out[n++] = c;
            if (c == '\n') break;
        }
        return n;
    }

private:
    bool fill() {
        if (fd_ < 0) return false;
        ssize_t got;
        do {
            got = ::read(fd_, buffer_, sizeof buffer_);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        return true;
    }

    int fd_;
    char buffer_[512];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string_view readLine(const char* path, char* out, std::size_t size) {
    if (size == 0) return {};
    out[0] = '\0';
    LineReader file(path);
    if (!file.opened()) return {};
    std::size_t n = file.next(out, std::min(size - 1, kLineLength));
    if (n > 0 && isLineEnd(out[n - 1])) --n;
    out[n] = '\0';
    return {out, n};
}

std::string_view readTextFile(const char* path, char* out, std::size_t size) {
    if (size == 0) return {};
    out[0] = '\0';
    LineReader file(path);
    if (!file.opened()) {
        std::printf("Read %s failed!\n", path);
        return {};
    }
    // A longer file is cut at the buffer's end rather than overrunning it.
    const std::size_t room = std::min(size, kTextFileSize) - 1;
    std::size_t n = 0;
    while (n < room) {
        std::size_t got = file.next(out + n, room - n);
        if (got == 0) break;
        n += got;
    }
    out[n] = '\0';
    return {out, n};
}

int readNumbers(const char* path, int32_t* values, std::size_t capacity) {
    LineReader file(path);
    if (!file.opened()) {
        std::printf("Read %s failed!\n", path);
        return 1;
    }
    char line[kNumberLineLength + 1];
    std::size_t stored = 0;
    for (;;) {
        std::size_t n = file.next(line, kNumberLineLength);
        if (n == 0) break;
        // A lone character is skipped even when it is a digit: the last value of a file that
        // lacks its final line feed is lost this way, and readers outside rely on nothing else.
        if (n < 2) continue;
        if (isLineEnd(line[n - 1])) --n;
        if (stored < capacity) values[stored++] = parseLeadingInt({line, n});
    }
    return 0;
}

int32_t parseLeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
