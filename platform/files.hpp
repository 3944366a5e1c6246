// File effects of the board programs: atomic replacement of /tmp files, procfs node writes,
// flag files, existence tests, and the opening of inputs that other components place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace files {

// True when the file system reports a status for path (the content is never read).
bool exists(const char* path);

// Replaces path with text: a temporary file in the same directory, then rename, so a reader
// sees the old file or the new one, never a missing or half-written one. A symlink at path is
// replaced, not followed. False when the file could not be written (path is left as it was).
bool writeAtomic(const char* path, std::string_view text);

// The same with the temporary's name built beforehand by temporaryName, for a file written again and again.
bool writeAtomic(const char* path, const char* temp, std::string_view text);

// "<path>.<pid>.tmp", the name of path's temporary, into temp (size bytes); false when it does not fit.
bool temporaryName(char* temp, std::size_t size, const char* path);

// Writes text straight into a procfs node (open, write, close), as a shell redirection would.
bool writeNode(const char* path, std::string_view text);

// Creates an empty flag file if it does not exist, and like touch marks it with the current time.
// A symlink at path is replaced by the flag, never followed.
bool createFlag(const char* path);

// Creates path anew, empty and open for reading and writing, for a started program's output:
// whatever was at path (a planted symlink included) is removed first, never followed. Gives the
// descriptor (closed on exec), or -1.
int createFresh(const char* path);

// Removes the temporaries of the given file names in dir ("<name>.<pid>.tmp", as writeAtomic
// names them) whose writer no longer runs, e.g. after a kill mid-write. Called by a program at
// start for the files it writes; a temporary of a running writer is left alone.
void removeStaleTemporaries(const char* dir, std::span<const char* const> names);

// Removes path; a missing file is not an error (like rm -f).
bool remove(const char* path);

// What tells one writing of a file from the next: the file's identity and its modification time.
struct Version {
    uint64_t device;
    uint64_t inode;
    int64_t mtime_seconds;
    int64_t mtime_nanoseconds;
    bool operator==(const Version&) const = default;
};

// The version of path as the file system reports it; false when it reports no status.
bool version(const char* path, Version& out);
// The version of the file open at fd; false when it reports no status.
bool version(int fd, Version& out);

// What openInput found at a path.
enum class Input : uint8_t {
    kRegular,     // a regular file, opened
    kMissing,     // nothing there, or it could not be opened
    kNotRegular,  // a directory, FIFO, device or socket (or, with links not followed, a symlink)
};

// Whether openInput follows a symlink at the name: the daemon's own working files are never
// links, so one there was planted; a file that an outside component leaves may be one.
enum class Links : uint8_t { kFollow, kRefuse };

// Opens path for reading as every input that another component can place under /tmp or /proc
// is opened: only a regular file is opened at all (nothing else is even opened, so a FIFO or a
// device at the name cannot hold the caller up or be set off), without blocking, and not
// through a symlink when links is kRefuse. Gives the descriptor (closed on exec) or -1; found
// says what was there.
int openInput(const char* path, Links links, Input& found);

}  // namespace files
