// Counts the disk syncs SQLite asks for, in-process: a VFS that wraps the
// default one, forwards every call and counts each file's xSync (one
// fdatasync, or fsync, of that file on Linux), by the kind of file synced.
#pragma once

#include <cstdint>

namespace lodra::bench::screens {

struct SyncCounts {
    std::int64_t wal = 0;      // a commit (WAL mode, synchronous FULL)
    std::int64_t database = 0; // a checkpoint copying the WAL back
    std::int64_t other = 0;    // a journal, a temporary file
    std::int64_t total() const { return wal + database + other; }
    SyncCounts operator-(SyncCounts const& earlier) const {
        return {wal - earlier.wal, database - earlier.database, other - earlier.other};
    }
};

// Makes the counting VFS the default for every connection opened after it.
bool install_sync_counter();
SyncCounts sync_counts();

} // namespace lodra::bench::screens
