// Request flags: only a regular file at the name is a request; anything else is said once.
#include "lanpowerd/core/request_flag.hpp"

#include <sys/stat.h>

#include <cstdio>

#include "platform/paths.hpp"

RequestFound findRequest(const char* path, files::Version& taken) {
    // Followed, as a link to a regular file has always been a request; the link is what the
    // daemon removes when the request is done, never its target.
    struct stat entry {};
    if (::stat(path, &entry) != 0) return RequestFound::kNone;
    if (!S_ISREG(entry.st_mode)) return RequestFound::kNotARequest;
    taken = {static_cast<uint64_t>(entry.st_dev), static_cast<uint64_t>(entry.st_ino),
             static_cast<int64_t>(entry.st_mtim.tv_sec), static_cast<int64_t>(entry.st_mtim.tv_nsec)};
    return RequestFound::kRequest;
}

bool sayNoRequest(RequestFound found, bool& said) {
    if (found != RequestFound::kNotARequest) {
        said = false;
        return false;
    }
    const bool say = !said;
    said = true;
    return say;
}

bool RequestFlag::take(files::Version& taken) {
    const paths::Path path = paths::tmp(name_);
    const RequestFound found = findRequest(path.c_str(), taken);
    if (sayNoRequest(found, said_)) std::printf("%s is not a regular file, no request\n", path.c_str());
    return found == RequestFound::kRequest;
}

bool requestPending(const char* name) {
    files::Version ignored;
    return findRequest(paths::tmp(name).c_str(), ignored) == RequestFound::kRequest;
}
