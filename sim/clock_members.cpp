// The board clock's members and the locks around joining a board.
#include "sim/clock_members.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

std::string membersDir(const std::string& root) { return root + "/sim/clock.members"; }

// The start time of a running process (field 22 of /proc/PID/stat), "" when it is gone or a zombie
// (a launcher's zombie has left nothing of its board behind).
std::string startTime(int pid) {
    char text[1024];
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return "";
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');
    if (p == nullptr || p[1] != ' ' || p[2] == 'Z' || p[2] == 'X') return "";
    // After the name come the state (field 3) and, 19 fields on, the start time (field 22).
    p += 2;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (p == nullptr) return "";
        ++p;
    }
    return std::string(p, std::strcspn(p, " "));
}

}  // namespace

int lockJoin(const std::string& root) {
    const std::string path = root + "/sim/clock.join";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
    }
    return fd;
}

bool ownerRunning(const std::string& root) {
    const std::string path = root + "/sim/clock.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool taken = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return taken;
}

bool addMember(const std::string& root, int pid) {
    const std::string started = startTime(pid);
    if (started.empty()) return false;
    mkdir(membersDir(root).c_str(), 0755);
    // Written aside and renamed into place: the owner reads the members while programs join, and
    // a file it found still empty would name no live process, and be dropped with the program.
    const std::string path = membersDir(root) + "/" + std::to_string(pid);
    const std::string aside = membersDir(root) + "/." + std::to_string(pid);
    FILE* f = std::fopen(aside.c_str(), "we");
    if (f == nullptr) return false;
    const bool ok = std::fprintf(f, "%s\n", started.c_str()) > 0;
    if (std::fclose(f) != 0 || !ok || std::rename(aside.c_str(), path.c_str()) != 0) {
        unlink(aside.c_str());
        return false;
    }
    return true;
}

std::vector<int> liveMembers(const std::string& root) {
    std::vector<int> live;
    DIR* dir = opendir(membersDir(root).c_str());
    if (dir == nullptr) return live;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int pid = std::atoi(e->d_name);
        const std::string path = membersDir(root) + "/" + e->d_name;
        char recorded[64] = "";
        if (FILE* f = std::fopen(path.c_str(), "re")) {
            if (std::fgets(recorded, sizeof recorded, f) == nullptr) recorded[0] = '\0';
            std::fclose(f);
        }
        recorded[std::strcspn(recorded, "\n")] = '\0';
        if (pid > 0 && startTime(pid) == recorded) live.push_back(pid);
        else unlink(path.c_str());
    }
    closedir(dir);
    return live;
}

bool processRuns(int pid) { return !startTime(pid).empty(); }

}  // namespace sim
