// Piecewise file reading over plain open/read.
#include "platform/line_reader.hpp"

#include <cerrno>
#include <unistd.h>

// Serves text piece by piece from a 512-byte buffer: next() copies from it up to a line feed and
// has fill() read more when it is used up, until the file or the byte bound ends.
LineReader::LineReader(const char* path, std::size_t max_bytes, files::Links links)
    : fd_(-1), owned_(true), left_(max_bytes) {
    fd_ = files::openInput(path, links, found_);
}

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
    if (fd_ < 0 || left_ == 0) return false;
    // With 600 bytes allowed, a first full read takes 512 and the second asks for 88.
    const std::size_t want = left_ < sizeof buffer_ ? left_ : sizeof buffer_;
    ssize_t got;
    do {
        got = ::read(fd_, buffer_, want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
    left_ -= len_;
    return true;
}
