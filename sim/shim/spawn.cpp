// Records every process start of a board program in ROOT/sim/spawns, one "<name> <call> <what>"
// line each (name: the starting program's own, call: posix_spawn, fork, system or popen), so a
// test can tell which program started what and how often.
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/shim/shim.hpp"

namespace {

// Appends one line with a single write, past any hook of the preload library.
void record(const char* call, const char* const* argv, const char* command) {
    const char* root = shim::boardRoot();
    if (root[0] == '\0') return;
    const int saved = errno;
    char line[1024];
    // The C library's own record of the name the program was started with: under qemu-user the
    // kernel's name of the process is the emulator's.
    size_t len =
        static_cast<size_t>(std::snprintf(line, sizeof line - 1, "%s %s", program_invocation_short_name, call));
    if (command != nullptr) len += static_cast<size_t>(std::snprintf(line + len, sizeof line - 1 - len, " %s", command));
    for (int i = 0; argv != nullptr && argv[i] != nullptr && len < sizeof line - 2; ++i)
        len += static_cast<size_t>(std::snprintf(line + len, sizeof line - 1 - len, " %s", argv[i]));
    if (len > sizeof line - 2) len = sizeof line - 2;
    for (size_t i = 0; i < len; ++i)
        if (line[i] == '\n') line[i] = ' ';
    line[len++] = '\n';
    char path[512];
    if (std::snprintf(path, sizeof path, "%s/sim/spawns", root) < static_cast<int>(sizeof path)) {
        int fd = static_cast<int>(
            syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (fd >= 0) {
            ssize_t ignored = syscall(SYS_write, fd, line, len);
            (void)ignored;
            syscall(SYS_close, fd);
        }
    }
    errno = saved;
}

}  // namespace

SHIM_EXPORT int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    static int (*real)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                       char* const[], char* const[]);
    record("posix_spawn", argv, nullptr);
    return shim::next(real, "posix_spawn")(pid, path, actions, attr, argv, envp);
}

SHIM_EXPORT int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                             const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    static int (*real)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                       char* const[], char* const[]);
    record("posix_spawnp", argv, nullptr);
    return shim::next(real, "posix_spawnp")(pid, file, actions, attr, argv, envp);
}

SHIM_EXPORT pid_t fork() {
    static pid_t (*real)();
    record("fork", nullptr, nullptr);
    return shim::next(real, "fork")();
}

SHIM_EXPORT int system(const char* command) {
    static int (*real)(const char*);
    record("system", nullptr, command);
    return shim::next(real, "system")(command);
}

SHIM_EXPORT FILE* popen(const char* command, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    record("popen", nullptr, command);
    return shim::next(real, "popen")(command, mode);
}
