// Reading a file in pieces the way fgets does, with a fixed buffer instead of stdio, whose FILE
// and buffer would come from the heap, and never more bytes than the caller's item can need.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.hpp"

class LineReader {
public:
    static constexpr std::size_t kNoBound = SIZE_MAX;

    // Reads at most max_bytes of fd, which the caller keeps and closes.
    explicit LineReader(int fd, std::size_t max_bytes = kNoBound) : fd_(fd), owned_(false), left_(max_bytes) {}
    // Opens path as an input (files::openInput: a regular file only, without blocking) and closes
    // it when done; reads at most max_bytes of it. opened() tells whether that worked, found()
    // what was at path.
    LineReader(const char* path, std::size_t max_bytes, files::Links links = files::Links::kFollow);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool opened() const { return fd_ >= 0; }
    files::Input found() const { return found_; }
    int fd() const { return fd_; }

    // Copies the next piece of at most max characters into out (no terminating zero added),
    // ending early after a line feed; gives its length, 0 at the end of the file or of the bound.
    // A read error ends the file.
    std::size_t next(char* out, std::size_t max);

private:
    bool fill();

    int fd_;
    bool owned_;
    std::size_t left_;  // bytes the bound still allows
    files::Input found_ = files::Input::kRegular;
    char buffer_[512];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};
