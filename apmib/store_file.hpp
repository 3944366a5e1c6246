// The store file on the board (ROOT/etc/apmib.store): loading a process's copy, committing its
// changes under a lock with a durable atomic replace, and creating a store of defaults.
#pragma once
#include "apmib/store_text.hpp"
#include "platform/paths.hpp"

namespace apmib {

// The store file, ROOT/etc/apmib.store. Its lock file and the committing processes' temporary
// files lie beside it.
paths::Path storePath();

// Reads and checks the store file into image; on failure why names the file and the cause.
bool loadStore(StoreImage& image, Problem& why);

// Settings every item to a sound value: PoE on, all ports enabled, no schedules, alive check off.
StoreImage defaultImage();

// Writes image as a new store under the store lock, creating ROOT/etc when missing. An existing
// store file (valid or not) is replaced only when force is set.
bool writeNewStore(const StoreImage& image, bool force, Problem& why);

// One process's copy of the store and the items it changed since it was loaded.
class Session {
  public:
    // Loads the copy from the file; uncommitted changes are dropped. On failure the copy is unusable.
    bool load(Problem& why);

    // Copies an item's bytes out; false for an unknown id, an item not held or no copy.
    bool get(int id, void* out) const;
    // Replaces an item's bytes. An item the store does not hold is added only when addMissing is set.
    bool set(int id, const void* in, bool addMissing);
    // Drops an item from the copy; committing removes it from the file.
    bool remove(int id);
    // The copy as it stands.
    const StoreImage& image() const { return image_; }

    // Applies this copy's changes to the file as it is now, under the store lock: re-read, change
    // only the items set or removed here, write a temporary file of this process's own, sync it,
    // rename it over the store, sync the directory. The copy then equals the file, and replaced
    // (when given) receives the file as it was re-read, before the changes. A file that cannot
    // be read is never replaced: the commit fails with its cause and the changes stay pending.
    bool commit(Problem& why, StoreImage* replaced = nullptr);

  private:
    enum class Change : uint8_t { None, Set, Remove };

    StoreImage image_{};
    Change pending_[kItemCount]{};
    bool loaded_ = false;
};

// Points of a commit where a test may stop the process to play a crash.
enum class CommitStage : uint8_t { TempWritten, TempSynced, Renamed };

// Installs a function called at each commit stage (nullptr to remove). For tests only.
void setCommitObserver(void (*observer)(CommitStage stage));

}  // namespace apmib
