// Piecewise file reading over plain open/read.
#include "platform/line_reader.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

LineReader::LineReader(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)), owned_(true) {}

LineReader::~LineReader() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

std::size_t LineReader::next(char* out, std::size_t max) {
    std::size_t n = 0;
    while (n < max) {
        if (pos_ == len_ && !fill()) break;
        const char c = buffer_[pos_++];
        out[n++] = c;
        if (c == '\n') break;
    }
    return n;
}

bool LineReader::fill() {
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
