// File readers over the platform's line reader, which needs no heap.
#include "lanpowerd/core/file_readers.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/line_reader.hpp"

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string_view readLine(const char* path, char* out, std::size_t size) {
    if (size == 0) return {};
    out[0] = '\0';
    LineReader file(path, kLineLength);
    if (!file.opened()) return {};
    std::size_t n = file.next(out, std::min(size - 1, kLineLength));
    if (n > 0 && isLineEnd(out[n - 1])) --n;
    out[n] = '\0';
    return {out, n};
}

std::string_view readTextFile(const char* path, char* out, std::size_t size) {
    return readTextFileSized(path, out, std::min(size, kTextFileSize));
}

std::string_view readTextFileSized(const char* path, char* out, std::size_t size) {
    if (size == 0) return {};
    out[0] = '\0';
    // A longer file is cut at the buffer's end rather than overrunning it, and not read further.
    const std::size_t room = size - 1;
    LineReader file(path, room);
    if (!file.opened()) {
        std::printf("Read %s failed!\n", path);
        return {};
    }
    std::size_t n = 0;
    while (n < room) {
        std::size_t got = file.next(out + n, room - n);
        if (got == 0) break;
        n += got;
    }
    out[n] = '\0';
    return {out, n};
}

int readNumbers(const char* path, int32_t* values, std::size_t capacity, files::Version* read_version) {
    LineReader file(path, numbersByteBound(capacity));
    if (!file.opened()) {
        std::printf("Read %s failed!\n", path);
        return 1;
    }
    if (read_version != nullptr) files::version(file.fd(), *read_version);
    char line[kNumberLineLength + 1];
    std::size_t stored = 0;
    // Lines after the last value stored change nothing, so they are not read: reading a range
    // file ends with its two numbers, however long the file is.
    while (stored < capacity) {
        std::size_t n = file.next(line, kNumberLineLength);
        if (n == 0) break;
        // A lone character is skipped even when it is a digit: the last value of a file that
        // lacks its final line feed is lost this way, and readers outside rely on nothing else.
        if (n < 2) continue;
        if (isLineEnd(line[n - 1])) --n;
        values[stored++] = parseLeadingInt({line, n});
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
