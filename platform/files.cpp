// File effects: every write of the programs goes through here.
#include "platform/files.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The pid names this process's temporary files; asked once, as the programs never fork
// without exec.
long ownPid() {
    static const long pid = static_cast<long>(::getpid());
    return pid;
}

// ".<pid>.tmp", the end of every temporary's name: formatted once, as each status file write
// would otherwise format it again.
struct TemporarySuffix {
    char text[32];
    std::size_t length;
};

const TemporarySuffix& temporarySuffix() {
    static const TemporarySuffix suffix = [] {
        TemporarySuffix s{};
        const int n = std::snprintf(s.text, sizeof s.text, ".%ld.tmp", ownPid());
        s.length = n > 0 ? static_cast<std::size_t>(n) : 0;
        return s;
    }();
    return suffix;
}

int createTemporary(const char* temp) {
    return ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// The pid in a temporary's name "<name>.<pid>.tmp", or 0 when entry is not one of name's.
long temporaryPid(const char* entry, const char* name) {
    const std::size_t nameLen = std::strlen(name);
    if (std::strncmp(entry, name, nameLen) != 0 || entry[nameLen] != '.') return 0;
    const char* digits = entry + nameLen + 1;
    long pid = 0;
    const char* end = digits;
    for (; *end >= '0' && *end <= '9' && end - digits < 9; ++end) pid = pid * 10 + (*end - '0');
    if (end == digits || std::strcmp(end, ".tmp") != 0) return 0;
    return pid;
}

}  // namespace

bool exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool temporaryName(char* temp, std::size_t size, const char* path) {
    const TemporarySuffix& suffix = temporarySuffix();
    const std::size_t length = std::strlen(path);
    if (length + suffix.length >= size) return false;
    std::memcpy(temp, path, length);
    std::memcpy(temp + length, suffix.text, suffix.length + 1);
    return true;
}

bool writeAtomic(const char* path, std::string_view text) {
    char temp[300];
    if (!temporaryName(temp, sizeof temp, path)) return false;
    return writeAtomic(path, temp, text);
}

bool writeAtomic(const char* path, const char* temp, std::string_view text) {
    int fd = createTemporary(temp);
    if (fd < 0 && errno == EEXIST) {
        // A stale temporary of an earlier process with the same pid is ours to replace.
        ::unlink(temp);
        fd = createTemporary(temp);
    }
    if (fd < 0) return false;
    bool ok = writeAll(fd, text);
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp, path) == 0) return true;
    ::unlink(temp);
    return false;
}

bool writeNode(const char* path, std::string_view text) {
    // Non-blocking: a FIFO planted at a node's name on a board root under test fails the write
    // instead of holding the program up; a driver's node takes the write as before.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text);
    return (::close(fd) == 0) && ok;
}

bool createFlag(const char* path) {
    // Non-blocking: a FIFO planted at the name, which nobody reads, fails the open (ENXIO)
    // instead of holding up the poll tick that creates the timer lock.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == ELOOP || errno == ENXIO)) {
        // A symlink at the flag's name would create the flag wherever it points, and a FIFO is
        // no flag: replace either.
        ::unlink(path);
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    }
    if (fd < 0) return false;
    ::futimens(fd, nullptr);  // like touch: a flag set again is seen as a new one (a second reload request)
    ::close(fd);
    return true;
}

int createFresh(const char* path) {
    // Removing first, then creating exclusively, means nothing planted at path is ever written.
    ::unlink(path);
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void removeStaleTemporaries(const char* dir, std::span<const char* const> names) {
    DIR* listing = ::opendir(dir);
    if (listing == nullptr) return;
    // The 64-bit form: on a 32-bit program, readdir ends early with EOVERFLOW at an entry whose
    // position in the directory does not fit 32 bits (as a 64-bit kernel's ext4 gives them).
    while (const struct dirent64* entry = ::readdir64(listing)) {
        for (const char* name : names) {
            const long pid = temporaryPid(entry->d_name, name);
            // Asking with signal 0 sends nothing; only a pid that no process has any more counts
            // as gone (a writer of another user answers EPERM and is left alone).
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                ::unlinkat(::dirfd(listing), entry->d_name, 0);
                break;
            }
        }
    }
    ::closedir(listing);
}

bool remove(const char* path) { return ::unlink(path) == 0 || errno == ENOENT; }

namespace {

Version versionOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_mtim.tv_sec),
            static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

bool version(const char* path, Version& out) {
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    out = versionOf(st);
    return true;
}

bool version(int fd, Version& out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    out = versionOf(st);
    return true;
}

int openInput(const char* path, Links links, Input& found) {
    found = Input::kMissing;
    struct stat st;
    const int looked = links == Links::kFollow ? ::stat(path, &st) : ::lstat(path, &st);
    if (looked != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        found = Input::kNotRegular;
        return -1;
    }
    // Non-blocking and looked at again once open: what was swapped in after the look above (a
    // FIFO, a link to a device) is neither waited for nor read.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::kRefuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path, flags);
    if (fd < 0) {
        if (errno == ELOOP) found = Input::kNotRegular;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        found = Input::kNotRegular;
        return -1;
    }
    found = Input::kRegular;
    return fd;
}

}  // namespace files
