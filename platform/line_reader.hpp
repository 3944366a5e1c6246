// Reading a file in pieces the way fgets does, with a fixed buffer instead of stdio, whose FILE
// and buffer would come from the heap.
#pragma once
#include <cstddef>

class LineReader {
public:
    // Reads fd, which the caller keeps and closes.
    explicit LineReader(int fd) : fd_(fd), owned_(false) {}
    // Opens path read-only and closes it when done; opened() tells whether that worked.
    explicit LineReader(const char* path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool opened() const { return fd_ >= 0; }

    // Copies the next piece of at most max characters into out (no terminating zero added),
    // ending early after a line feed; gives its length, 0 at the end of the file. A read error
    // ends the file.
    std::size_t next(char* out, std::size_t max);

private:
    bool fill();

    int fd_;
    bool owned_;
    char buffer_[512];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};
