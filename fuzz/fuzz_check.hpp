// Helpers of the fuzz targets: a property check that stops the run with its reason, and a file
// in memory that the readers under test open by path.
#pragma once
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

// Reports a broken property and aborts, which libFuzzer records as a finding with its input.
[[noreturn]] inline void broken(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void broken(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "property broken: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::abort();
}

// Sends the console lines of the code under test (e.g. "Read ... failed!") to /dev/null, so a
// run's output is libFuzzer's own.
inline void silenceStdout() {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

// A file in memory with a path: the readers open it by name like any file under /tmp. Its path,
// /proc/self/fd/N, is a link; on_disk gives a regular file under /tmp instead, for a reader that
// refuses links (removed when the process exits).
class MemoryFile {
public:
    explicit MemoryFile(bool on_disk = false) : on_disk_(on_disk) {
        if (on_disk_) {
            std::snprintf(path_, sizeof path_, "/tmp/fuzz-input.XXXXXX");
            fd_ = ::mkstemp(path_);
            if (fd_ < 0) broken("mkstemp failed");
            return;
        }
        fd_ = ::memfd_create("fuzz-input", 0);
        if (fd_ < 0) broken("memfd_create failed");
        std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    ~MemoryFile() {
        ::close(fd_);
        if (on_disk_) ::unlink(path_);
    }

    // Replaces the content; the descriptor's own offset goes back to the start.
    void set(const uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) broken("ftruncate failed");
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) broken("pwrite failed");
            done += static_cast<std::size_t>(n);
        }
        ::lseek(fd_, 0, SEEK_SET);
    }
    const char* path() const { return path_; }
    int fd() const { return fd_; }

private:
    bool on_disk_;
    int fd_;
    char path_[40];
};

}  // namespace fuzzcheck
