/* The board's configuration store (libapmib.so): settings addressed by item id, each with a
   fixed-size value (item table in apmib/items.hpp). Every process works on its own copy of the
   store file ROOT/etc/apmib.store; calls come from one thread of the process. */
#ifndef APMIB_APMIB_H
#define APMIB_APMIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* The only commit type: the current settings. */
#define APMIB_UPDATE_CURRENT 4

/* Loads this process's copy of the store. 1 on success; 0 when the store file is missing,
   truncated or corrupt: the cause is printed once on the error stream and every get fails. */
int apmib_init(void);

/* Copies item id into value (the item's size in bytes). 1 on success; 0 for an unknown id, an
   item the store does not hold, a store that could not be loaded or a null value. */
int apmib_get(int id, void* value);

/* Replaces this process's copy of item id by the item's size in bytes from value; it reaches the
   file with apmib_update. 1 on success; 0 as for apmib_get (a set never adds a missing item). */
int apmib_set(int id, void* value);

/* Commits the items this process has set since its last load or commit (type must be
   APMIB_UPDATE_CURRENT): under an exclusive lock it re-reads the store, applies only those items,
   and replaces the file durably, so changes other processes committed meanwhile are kept and a
   crash leaves the old or the new file. The process's copy then equals the file. 1 on success;
   0 when nothing could be written (the cause is printed, once for failures in a row with the
   same cause; a corrupt store is left as it is). */
int apmib_update(int type);

/* Reloads this process's copy from the file, taking up what other processes committed; items set
   here but not committed are dropped. Results as apmib_init. */
int apmib_reinit(void);

#ifdef __cplusplus
}
#endif

#endif
