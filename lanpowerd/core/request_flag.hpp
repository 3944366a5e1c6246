// Request flags: files under /tmp whose presence asks the daemon for work (a reload, a usage
// report). Only a regular file (or a link to one) is a request: anyone can put a directory or a
// FIFO at such a name, and the daemon cannot remove those to mark the request done.
#pragma once
#include <cstdint>

#include "platform/files.hpp"

// What stands at a request flag's name.
enum class RequestFound : uint8_t {
    kNone,         // nothing (a link to nothing included)
    kRequest,      // a regular file, or a link to one
    kNotARequest,  // anything else: a directory, FIFO, device or socket, or a link to one
};

// What stands at path, and for a request the file's version in taken (as files::version gives it).
RequestFound findRequest(const char* path, files::Version& taken);

// Whether the console is to say now that something other than a request stands at the name:
// once per appearance, said tracking whether it was said for the one there now.
bool sayNoRequest(RequestFound found, bool& said);

// One request flag of the daemon: its name under /tmp and whether the console said already that
// what stands there is no request.
class RequestFlag {
public:
    explicit constexpr RequestFlag(const char* name) : name_(name) {}
    // True, with the file's version in taken, when a request stands at the name. Anything else
    // there is said once on the console ("<path> is not a regular file, no request") and
    // otherwise left alone.
    bool take(files::Version& taken);

private:
    const char* name_;
    bool said_ = false;
};

// True when a request stands at /tmp/name (nothing is said).
bool requestPending(const char* name);
