// A SQLite file system over the real one whose disk can fill up on cue:
// once fill() is called, every write to any file opened through it fails
// as a full disk does (SQLITE_FULL, "database or disk is full"), until
// empty(). Everything else goes to the real files. Open a database through
// it with the URI "file:<path>?vfs=lodra_full_disk" (FullDiskVfs::uri).
// Header-only so that it needs no build change.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

namespace lodra::testing {

class FullDiskVfs {
public:
    static constexpr char const* kName = "lodra_full_disk";

    // Registers the file system once per process (not as the default one).
    static void install() {
        static bool const installed = [] {
            auto& self = vfs();
            sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
            self = *real;
            self.zName = kName;
            self.pAppData = real;
            self.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
            self.xOpen = &open;
            self.pNext = nullptr;
            return sqlite3_vfs_register(&self, 0) == SQLITE_OK;
        }();
        (void)installed;
    }

    static std::string uri(std::filesystem::path const& path) { return "file:" + path.string() + "?vfs=" + kName; }

    static void fill() { full().store(true); }
    static void empty() { full().store(false); }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real; // placed right after this struct, in the same block
    };

    static sqlite3_vfs& vfs() {
        static sqlite3_vfs instance{};
        return instance;
    }
    static std::atomic<bool>& full() {
        static std::atomic<bool> value{false};
        return value;
    }
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    static int open(sqlite3_vfs* self, char const* name, sqlite3_file* file, int flags, int* out_flags) {
        auto* shim = reinterpret_cast<File*>(file);
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        auto* real_vfs = static_cast<sqlite3_vfs*>(self->pAppData);
        int const rc = real_vfs->xOpen(real_vfs, name, shim->real, flags, out_flags);
        file->pMethods = shim->real->pMethods != nullptr ? &methods() : nullptr;
        return rc;
    }

    static sqlite3_io_methods const& methods() {
        static sqlite3_io_methods const table = [] {
            sqlite3_io_methods m{};
            m.iVersion = 3;
            m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
            m.xRead = [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
            };
            m.xWrite = [](sqlite3_file* f, void const* buffer, int amount, sqlite3_int64 offset) {
                if (full().load()) return SQLITE_FULL;
                return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
            };
            m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
                return real(f)->pMethods->xTruncate(real(f), size);
            };
            m.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
            m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
                return real(f)->pMethods->xFileSize(real(f), size);
            };
            m.xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); };
            m.xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
            m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            m.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
            };
            m.xShmLock = [](sqlite3_file* f, int offset, int count, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, count, flags);
            };
            m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); };
            // No memory-mapped reads: every page goes through xRead.
            m.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
                *out = nullptr;
                return SQLITE_OK;
            };
            m.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
            return m;
        }();
        return table;
    }
};

} // namespace lodra::testing
