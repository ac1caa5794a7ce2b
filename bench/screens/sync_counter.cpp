/*
 * Slips a thin layer between SQLite and its default VFS in order to count syncs.
 * install_sync_counter copies the default VFS, replaces the four methods that take a file name and
 * registers the copy as the new default. From then on counted_open places a small header in front
 * of each real file and notes its kind, and the file methods forward through that header. Only
 * counted_sync adds to the shared totals, which are not reset here, so a measurement is the
 * difference between two calls of sync_counts.
 */
#include "sync_counter.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace lodra::bench::screens {

namespace {

enum class Kind { Wal, Database, Other };

// Atomic because connections on different threads may sync at the same time.
std::atomic<std::int64_t> wal_syncs{0};
std::atomic<std::int64_t> database_syncs{0};
std::atomic<std::int64_t> other_syncs{0};

// The wrapper's file: its own header, then the real VFS's file.
struct CountedFile {
    // Has to be the first member: SQLite only knows a sqlite3_file pointer, and the casts between
    // the two types rely on both having the same address.
    sqlite3_file base;
    Kind kind;
    // Points into the same allocation, just past this struct, so it is not freed separately.
    sqlite3_file* real;
};

sqlite3_vfs* real_vfs = nullptr;
// SQLite keeps the pointer it is given at registration, so this object needs static lifetime.
sqlite3_vfs counting_vfs;

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<CountedFile*>(file)->real; }

// The real file has no methods if its open left none, and then there is nothing to close. The
// memory belongs to SQLite, so nothing is released here.
int counted_close(sqlite3_file* file) {
    auto* inner = real(file);
    return inner->pMethods ? inner->pMethods->xClose(inner) : SQLITE_OK;
}
int counted_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int counted_write(sqlite3_file* file, void const* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int counted_truncate(sqlite3_file* file, sqlite3_int64 size) {
    return real(file)->pMethods->xTruncate(real(file), size);
}
// Counts before forwarding, so a sync that fails is counted as well.
int counted_sync(sqlite3_file* file, int flags) {
    switch (reinterpret_cast<CountedFile*>(file)->kind) {
    case Kind::Wal: ++wal_syncs; break;
    case Kind::Database: ++database_syncs; break;
    case Kind::Other: ++other_syncs; break;
    }
    return real(file)->pMethods->xSync(real(file), flags);
}
int counted_file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int counted_lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int counted_unlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int counted_check_reserved(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int counted_file_control(sqlite3_file* file, int operation, void* argument) {
    return real(file)->pMethods->xFileControl(real(file), operation, argument);
}
int counted_sector_size(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int counted_device_characteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
// The shared-memory calls carry the WAL index, so WAL mode depends on their being forwarded
// unchanged.
int counted_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int counted_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}
void counted_shm_barrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int counted_shm_unmap(sqlite3_file* file, int remove) { return real(file)->pMethods->xShmUnmap(real(file), remove); }
int counted_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int counted_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// The entries are positional and have to follow the order of sqlite3_io_methods. The leading 3 is
// the structure version, which tells SQLite that the shared-memory and fetch methods are present.
sqlite3_io_methods const counted_methods = {
    3,
    counted_close,
    counted_read,
    counted_write,
    counted_truncate,
    counted_sync,
    counted_file_size,
    counted_lock,
    counted_unlock,
    counted_check_reserved,
    counted_file_control,
    counted_sector_size,
    counted_device_characteristics,
    counted_shm_map,
    counted_shm_lock,
    counted_shm_barrier,
    counted_shm_unmap,
    counted_fetch,
    counted_unfetch,
};

// Relies on SQLite having allocated szOsFile bytes, enough for the header and the real file right
// behind it.
int counted_open(sqlite3_vfs*, char const* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* counted = reinterpret_cast<CountedFile*>(file);
    counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
    counted->kind = (flags & SQLITE_OPEN_WAL) != 0       ? Kind::Wal
                    : (flags & SQLITE_OPEN_MAIN_DB) != 0 ? Kind::Database
                                                         : Kind::Other;
    // The real VFS is passed to its own method, not the wrapper, so it sees its own data.
    int const result = real_vfs->xOpen(real_vfs, name, counted->real, flags, out_flags);
    // The real file's methods decide whether the wrapper has any: without
    // them SQLite calls no xClose.
    counted->base.pMethods = counted->real->pMethods ? &counted_methods : nullptr;
    return result;
}

// A directory sync made by the real VFS during a delete does not pass through counted_sync and is
// not in the totals.
int counted_delete(sqlite3_vfs*, char const* name, int sync_directory) {
    return real_vfs->xDelete(real_vfs, name, sync_directory);
}
int counted_access(sqlite3_vfs*, char const* name, int flags, int* out) {
    return real_vfs->xAccess(real_vfs, name, flags, out);
}
int counted_full_pathname(sqlite3_vfs*, char const* name, int size, char* out) {
    return real_vfs->xFullPathname(real_vfs, name, size, out);
}

} // namespace

bool install_sync_counter() {
    // Once the wrapper is the default, another lookup would return the wrapper itself, and
    // forwarding to it would never end.
    if (real_vfs) return true;
    real_vfs = sqlite3_vfs_find(nullptr);
    if (!real_vfs || real_vfs->iVersion < 3) return false;
    counting_vfs = *real_vfs;
    // SQLite allocates this many bytes per open file. On a 64-bit platform the header takes 24, so
    // a real size of 120 would give 144.
    counting_vfs.szOsFile = static_cast<int>(sizeof(CountedFile)) + real_vfs->szOsFile;
    counting_vfs.zName = "lodra-counted";
    // The copied link belongs to the real VFS's place in SQLite's list; registration sets the
    // wrapper's own.
    counting_vfs.pNext = nullptr;
    counting_vfs.xOpen = counted_open;
    counting_vfs.xDelete = counted_delete;
    counting_vfs.xAccess = counted_access;
    counting_vfs.xFullPathname = counted_full_pathname;
    // The rest (randomness, time, sleep) use no state of their VFS.
    return sqlite3_vfs_register(&counting_vfs, 1) == SQLITE_OK;
}

// Loads the three totals one after another, so a sync on another thread may land between them.
SyncCounts sync_counts() { return {wal_syncs.load(), database_syncs.load(), other_syncs.load()}; }

} // namespace lodra::bench::screens
