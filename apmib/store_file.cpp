// The store file on the board: load, locked durable commit, new store of defaults.
#include "apmib/store_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"

namespace apmib {
namespace {

// The file text of one load or commit. Calls come from one thread, so one buffer serves all.
char g_text[kMaxStoreText];

void (*g_observer)(CommitStage) = nullptr;

void observe(CommitStage stage) {
    if (g_observer != nullptr) g_observer(stage);
}

paths::Path directoryPath() { return paths::board("/etc"); }
paths::Path lockPath() { return paths::board("/etc/apmib.store.lock"); }

// This process's temporary file, ROOT/etc/apmib.store.<pid>.tmp: a name no other running
// process uses, so a commit only ever renames the file it wrote itself, lock or no lock.
bool tempPath(paths::Path& temp, Problem& why) {
    temp = storePath();
    const std::size_t used = std::strlen(temp.text);
    const int n =
        std::snprintf(temp.text + used, sizeof temp.text - used, ".%ld.tmp", static_cast<long>(::getpid()));
    return (n > 0 && static_cast<std::size_t>(n) < sizeof temp.text - used) ||
           fail(why, "the temporary file's name for %s is too long", storePath().c_str());
}

int createTemporary(const paths::Path& temp) {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Holds the exclusive store lock from acquire until destruction. Every writer of the store file
// takes it; readers need none, as the file is only ever replaced whole by rename.
class StoreLock {
  public:
    StoreLock() = default;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool acquire(Problem& why) {
        paths::Path path = lockPath();
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) return fail(why, "cannot open the lock file %s: %s", path.c_str(), std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) return fail(why, "cannot lock %s: %s", path.c_str(), std::strerror(errno));
        return true;
    }

  private:
    int fd_ = -1;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the whole store file into g_text.
bool readStoreText(std::string_view& text, Problem& why) {
    paths::Path path = storePath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(why, "%s: %s", path.c_str(), std::strerror(errno));
    std::size_t length = 0;
    bool ok = true;
    while (ok) {
        ssize_t n = ::read(fd, g_text + length, sizeof g_text - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = fail(why, "%s: %s", path.c_str(), std::strerror(errno));
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
        if (length == sizeof g_text)
            ok = fail(why, "%s: larger than %zu bytes, not a store file", path.c_str(), sizeof g_text - 1);
    }
    ::close(fd);
    text = std::string_view(g_text, length);
    return ok;
}

// Replaces the store file by image, durably; the caller holds the store lock. The temporary file
// lies in the store's own directory so that the rename is atomic, and it is synced before the
// rename, so after a crash the store file is the old one or the complete new one.
bool writeStoreFile(const StoreImage& image, Problem& why) {
    std::size_t length = formatStore(image, g_text, sizeof g_text);
    if (length == 0) return fail(why, "the store text does not fit in %zu bytes", sizeof g_text);
    paths::Path temp;
    if (!tempPath(temp, why)) return false;
    paths::Path store = storePath();
    paths::Path dir = directoryPath();
    // Commits that crashed left their temporaries; those of running writers stay untouched.
    const char* const storeName[] = {"apmib.store"};
    files::removeStaleTemporaries(dir.c_str(), storeName);
    int fd = createTemporary(temp);
    if (fd < 0 && errno == EEXIST) {
        // Left by an earlier process that had this pid and is gone: it is ours to replace.
        ::unlink(temp.c_str());
        fd = createTemporary(temp);
    }
    if (fd < 0) return fail(why, "cannot create %s: %s", temp.c_str(), std::strerror(errno));
    bool written = writeAll(fd, g_text, length);
    int savedErrno = errno;
    if (written) observe(CommitStage::TempWritten);
    bool synced = written && ::fsync(fd) == 0;
    if (written && !synced) savedErrno = errno;
    if (::close(fd) != 0 && synced) {
        synced = false;
        savedErrno = errno;
    }
    if (!synced) {
        ::unlink(temp.c_str());
        return fail(why, "cannot write %s: %s", temp.c_str(), std::strerror(savedErrno));
    }
    observe(CommitStage::TempSynced);
    if (::rename(temp.c_str(), store.c_str()) != 0) {
        savedErrno = errno;
        ::unlink(temp.c_str());
        return fail(why, "cannot rename %s to %s: %s", temp.c_str(), store.c_str(), std::strerror(savedErrno));
    }
    observe(CommitStage::Renamed);
    // The rename itself is durable only once the directory is synced.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool dirSynced = dirFd >= 0 && ::fsync(dirFd) == 0;
    savedErrno = errno;
    if (dirFd >= 0) ::close(dirFd);
    if (!dirSynced)
        return fail(why, "%s was replaced, but syncing %s failed: %s", store.c_str(), dir.c_str(),
                    std::strerror(savedErrno));
    return true;
}

void putU16s(uint8_t* bytes, int count, uint16_t value) {
    for (int i = 0; i < count; ++i) std::memcpy(bytes + 2 * i, &value, sizeof value);
}

void putU32(uint8_t* bytes, uint32_t value) { std::memcpy(bytes, &value, sizeof value); }

}  // namespace

paths::Path storePath() { return paths::board("/etc/apmib.store"); }

bool loadStore(StoreImage& image, Problem& why) {
    std::string_view text;
    if (!readStoreText(text, why)) return false;
    Problem cause;
    if (!parseStore(text, image, cause)) return fail(why, "%s: %s", storePath().c_str(), cause.text);
    return true;
}

StoreImage defaultImage() {
    StoreImage image{};
    for (int slot = 0; slot < kItemCount; ++slot) {
        image.present[slot] = true;
        uint8_t* v = image.value[slot];
        switch (kItems[slot].id) {
            case kItemOpMode:
            case kItemPoeAdmin: putU32(v, 1); break;
            case kItemPortEnable: std::memset(v, 1, 4); break;
            // Allocation code 30 on every port; its low 6 bits reach the chip's allocation registers.
            case kItemPortAlloc: std::memset(v, 30, 4); break;
            case kItemAliveInterval: putU16s(v, 4, 10); break;
            case kItemPortAliveRetry: std::memset(v, 3, 4); break;
            case kItemPortAliveReboot: std::memset(v, 60, 4); break;
            // Everything else is 0: limit mode, priorities, port modes, schedules (empty, every
            // entry unused), alive check off with action 0, addresses 0.0.0.0, empty descriptions.
            default: break;
        }
    }
    return image;
}

bool writeNewStore(const StoreImage& image, bool force, Problem& why) {
    paths::Path dir = directoryPath();
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return fail(why, "cannot create %s: %s", dir.c_str(), std::strerror(errno));
    StoreLock lock;
    if (!lock.acquire(why)) return false;
    paths::Path store = storePath();
    struct stat st;
    if (!force && ::lstat(store.c_str(), &st) == 0) return fail(why, "%s already exists", store.c_str());
    return writeStoreFile(image, why);
}

bool Session::load(Problem& why) {
    *this = Session{};
    loaded_ = loadStore(image_, why);
    if (!loaded_) image_ = StoreImage{};
    return loaded_;
}

bool Session::get(int id, void* out) const {
    int slot = itemSlot(id);
    if (!loaded_ || slot < 0 || !image_.present[slot] || out == nullptr) return false;
    std::memcpy(out, image_.value[slot], static_cast<std::size_t>(kItems[slot].size()));
    return true;
}

bool Session::set(int id, const void* in, bool addMissing) {
    int slot = itemSlot(id);
    if (!loaded_ || slot < 0 || in == nullptr) return false;
    if (!image_.present[slot] && !addMissing) return false;
    std::memcpy(image_.value[slot], in, static_cast<std::size_t>(kItems[slot].size()));
    image_.present[slot] = true;
    pending_[slot] = Change::Set;
    return true;
}

bool Session::remove(int id) {
    int slot = itemSlot(id);
    if (!loaded_ || slot < 0 || !image_.present[slot]) return false;
    image_.present[slot] = false;
    pending_[slot] = Change::Remove;
    return true;
}

bool Session::commit(Problem& why, StoreImage* replaced) {
    if (!loaded_) return fail(why, "no store was loaded, so there is nothing to commit");
    StoreLock lock;
    if (!lock.acquire(why)) return false;
    // Another process may have committed since this copy was loaded: start from the file as it
    // is now, so its items survive and only ours change.
    StoreImage current;
    Problem cause;
    if (!loadStore(current, cause)) return fail(why, "%s; nothing was written", cause.text);
    if (replaced != nullptr) *replaced = current;
    bool changed = false;
    for (int slot = 0; slot < kItemCount; ++slot) {
        if (pending_[slot] == Change::Set) {
            std::memcpy(current.value[slot], image_.value[slot], kMaxItemSize);
            current.present[slot] = true;
            changed = true;
        } else if (pending_[slot] == Change::Remove) {
            current.present[slot] = false;
            changed = true;
        }
    }
    if (changed && !writeStoreFile(current, why)) return false;
    image_ = current;
    for (Change& change : pending_) change = Change::None;
    return true;
}

void setCommitObserver(void (*observer)(CommitStage stage)) { g_observer = observer; }

}  // namespace apmib
