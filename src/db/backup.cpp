#include "db/backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "core/logging.hpp"
#include "db/database.hpp"

namespace lodra::db::backup {

namespace fs = std::filesystem;

namespace {

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

// Flushes a file or a folder to disk. Linux accepts fsync on a descriptor
// opened read-only, which is all a folder can be opened as.
std::expected<void, std::string> flush_to_disk(fs::path const& path, bool is_folder) {
    int const flags = O_RDONLY | O_CLOEXEC | (is_folder ? O_DIRECTORY : 0);
    int const fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::unexpected(system_error_text(errno));
    int const rc = ::fsync(fd);
    int const saved = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(system_error_text(saved));
    return {};
}

fs::path with_suffix(fs::path const& path, char const* suffix) {
    auto result = path;
    result += suffix;
    return result;
}

void remove_quietly(fs::path const& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A write-ahead log left beside the database path would be replayed into
// whatever file is opened there next, even a different one.
bool write_ahead_log_remains(fs::path const& database_path) {
    std::error_code error;
    bool const present = fs::exists(with_suffix(database_path, "-wal"), error);
    return present || error;
}

// A file name as a SQLite URI path: every byte outside the unreserved set
// and '/' percent-encoded, so '?', '#' and '%' in a name stay part of it.
std::string uri_path(fs::path const& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto const absolute = fs::absolute(path);
    std::string encoded;
    for (unsigned char const byte : absolute.native()) {
        bool const plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                           byte == '~' || byte == '/';
        if (plain) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

AppError copy_failure(std::string const& reason) { return AppError::file("Failed to copy database: " + reason); }

// Every page of `source` into `destination` in one step, so the copy is one
// read transaction on the source: a consistent snapshot.
Result<void> copy_pages(Connection& source, Connection& destination) {
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (backup == nullptr) return fail(copy_failure(sqlite3_errmsg(destination.handle())));
    int const step = sqlite3_backup_step(backup, -1);
    int const finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) return fail(copy_failure(sqlite3_errstr(step)));
    if (finish != SQLITE_OK) return fail(copy_failure(sqlite3_errmsg(destination.handle())));
    return {};
}

// Opens a new database file, fills it under the caller's lock and closes it
// before returning. The file is a private ".partial" that is flushed and
// renamed only once whole, so it needs neither a journal nor SQLite's own
// syncs: leaving both out keeps the time under the lock to the page copy.
Result<void> copy_into_new_file(fs::path const& file, CopyUnderLock const& under_lock) {
    auto destination = Connection::open(file);
    if (!destination) return fail(copy_failure(destination.error().message()));
    if (auto fast = destination->execute_batch("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"); !fast)
        return fail(copy_failure(fast.error().message()));
    return under_lock([&](Connection& source) { return copy_pages(source, *destination); });
}

Result<void> run_hook(RestoreHook const& hook, RestoreStep step) {
    if (!hook) return {};
    return hook(step);
}

} // namespace

void remove_sidecar_files(fs::path const& database_path) {
    for (char const* suffix : {"-wal", "-shm"}) {
        auto const sidecar = with_suffix(database_path, suffix);
        std::error_code error;
        fs::remove(sidecar, error); // false without error when missing
        if (error) log::warn(kLogTarget, "Failed to remove sidecar {}: {}", sidecar.string(), error.message());
    }
}

fs::path safety_copy_path(fs::path const& database_path) { return with_suffix(database_path, kSafetyCopySuffix); }

fs::path staging_path(fs::path const& database_path) { return with_suffix(database_path, kStagingSuffix); }

// ------------------------------------------------------------------ copies

std::expected<void, std::string> copy_file_durably(fs::path const& from, fs::path const& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (!error) {
        auto flushed = flush_to_disk(to, false);
        if (flushed) return {};
        remove_quietly(to);
        return flushed;
    }
    // An incomplete copy must never stand in for a whole file.
    remove_quietly(to);
    return std::unexpected(error.message());
}

std::expected<void, std::string> rename_durably(fs::path const& from, fs::path const& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return std::unexpected(error.message());
    // Best effort: the rename has happened; some file systems refuse to
    // flush a folder, which must not turn a done rename into a failure.
    (void)flush_to_disk(to.has_parent_path() ? to.parent_path() : fs::path("."), true);
    return {};
}

Result<void> write_backup_file(fs::path const& target, CopyUnderLock const& under_lock) {
    auto const partial = with_suffix(target, ".partial");
    auto const clean_up = [&] {
        remove_quietly(partial);
        remove_quietly(with_suffix(partial, "-journal"));
    };
    clean_up(); // a leftover of an interrupted export would be copied into

    auto copied = copy_into_new_file(partial, under_lock);
    if (!copied) {
        clean_up();
        return copied;
    }
    if (auto flushed = flush_to_disk(partial, false); !flushed) {
        clean_up();
        return fail(copy_failure(flushed.error()));
    }
    if (auto renamed = rename_durably(partial, target); !renamed) {
        clean_up();
        return fail(copy_failure(renamed.error()));
    }
    return {};
}

// ------------------------------------------------------- candidate backups

Result<Connection> open_candidate(fs::path const& path) {
    return Connection::open_uri("file:" + uri_path(path) + "?mode=ro&immutable=1", Connection::Mode::ReadOnly);
}

bool is_usable_backup(fs::path const& path) {
    std::error_code error;
    auto const status = fs::status(path, error);
    // Only a regular file (a link is followed): opening a named pipe would
    // wait for a writer that never comes, with the import never answered.
    if (error || !fs::is_regular_file(status)) return false;

    auto connection = open_candidate(path);
    if (!connection) return false;

    auto integrity = connection->prepare("PRAGMA integrity_check");
    if (!integrity) return false;
    auto const has_row = integrity->step();
    if (!has_row || !*has_row || integrity->column_text(0) != "ok") return false;

    auto has_budget = connection->prepare(
        "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND name = 'budget_groups'");
    if (!has_budget) return false;
    auto const answered = has_budget->step();
    return answered && *answered && has_budget->column_int64(0) == 1;
}

// ----------------------------------------------------------------- restore

std::string_view step_name(RestoreStep step) {
    switch (step) {
    case RestoreStep::CloseLiveDatabase: return "close live database";
    case RestoreStep::WriteSafetyCopy: return "write safety copy";
    case RestoreStep::StageBackup: return "stage backup";
    case RestoreStep::ReplaceDatabase: return "replace database";
    case RestoreStep::OpenRestored: return "open restored database";
    case RestoreStep::RemoveSafetyCopy: return "remove safety copy";
    case RestoreStep::PutBackSafetyCopy: return "put back safety copy";
    case RestoreStep::ReopenAfterRollback: return "reopen after rollback";
    }
    return "unknown step";
}

Result<void> restore_database(std::optional<Connection>& slot, fs::path const& database_path,
                              fs::path const& backup_path, RestoreHook const& hook) {
    if (slot) {
        if (auto checkpoint = slot->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); !checkpoint)
            log::warn(kLogTarget, "Pre-restore WAL checkpoint failed, continuing: {}", checkpoint.error().message());
    }
    auto const safety_copy = safety_copy_path(database_path);
    auto const staged = staging_path(database_path);

    // A safety copy left by an interrupted earlier restore must not be put
    // back by this one's rollback; if it cannot go, nothing is touched.
    std::error_code stale_error;
    fs::remove(safety_copy, stale_error);
    if (stale_error) return fail(AppError::file("Failed to create safety copy: " + stale_error.message()));
    remove_quietly(staged);

    TRY(run_hook(hook, RestoreStep::CloseLiveDatabase));
    auto placeholder = Connection::open(":memory:");
    if (!placeholder) return fail(std::move(placeholder).error());
    slot = std::move(*placeholder); // the live connection closes: the file is no longer open
    remove_sidecar_files(database_path);

    auto const roll_back = [&](AppError error) {
        return fail(roll_back_restore(slot, database_path, safety_copy, std::move(error), hook));
    };

    if (auto ready = run_hook(hook, RestoreStep::WriteSafetyCopy); !ready) return roll_back(ready.error());
    if (auto copied = copy_file_durably(database_path, safety_copy); !copied)
        return roll_back(AppError::file("Failed to create safety copy: " + copied.error()));

    if (auto ready = run_hook(hook, RestoreStep::StageBackup); !ready) return roll_back(ready.error());
    if (auto copied = copy_file_durably(backup_path, staged); !copied)
        return roll_back(AppError::file("Failed to restore database: " + copied.error()));

    if (auto ready = run_hook(hook, RestoreStep::ReplaceDatabase); !ready) return roll_back(ready.error());
    remove_sidecar_files(database_path);
    if (write_ahead_log_remains(database_path))
        return roll_back(AppError::file("Failed to restore database: the old write-ahead log could not be removed"));
    if (auto renamed = rename_durably(staged, database_path); !renamed)
        return roll_back(AppError::file("Failed to restore database: " + renamed.error()));
    remove_sidecar_files(database_path);

    if (auto ready = run_hook(hook, RestoreStep::OpenRestored); !ready) return roll_back(ready.error());
    auto restored = open_database(database_path);
    if (!restored) return roll_back(std::move(restored).error());
    slot = std::move(*restored); // the placeholder closes

    std::error_code removal_error;
    if (auto ready = run_hook(hook, RestoreStep::RemoveSafetyCopy); !ready) {
        log::warn(kLogTarget, "Failed to remove safety copy {}: {}", safety_copy.string(), ready.error().message());
    } else if (fs::remove(safety_copy, removal_error); removal_error) {
        log::warn(kLogTarget, "Failed to remove safety copy {}: {}", safety_copy.string(), removal_error.message());
    }
    return {};
}

AppError roll_back_restore(std::optional<Connection>& slot, fs::path const& database_path, fs::path const& safety_copy,
                           AppError error, RestoreHook const& hook) {
    remove_quietly(staging_path(database_path));
    // Sidecars at this point belong to the file the restore left in place;
    // they must not meet the file put back.
    remove_sidecar_files(database_path);

    std::error_code exists_error;
    if (fs::exists(safety_copy, exists_error)) {
        // A rename, not a copy: atomic, so a crash here leaves one whole file.
        std::expected<void, std::string> put_back;
        if (auto ready = run_hook(hook, RestoreStep::PutBackSafetyCopy); !ready)
            put_back = std::unexpected(ready.error().message());
        else
            put_back = rename_durably(safety_copy, database_path);
        if (!put_back) {
            // The safety copy stays: it may now be the only intact database.
            log::error(kLogTarget, "Failed to put the pre-restore database back: {}", put_back.error());
        }
    }
    remove_sidecar_files(database_path);

    auto reopened = [&]() -> Result<Connection> {
        TRY(run_hook(hook, RestoreStep::ReopenAfterRollback));
        if (write_ahead_log_remains(database_path))
            return fail(AppError::file("a write-ahead log beside the database could not be removed"));
        return open_database(database_path);
    }();
    if (reopened) {
        slot = std::move(*reopened);
    } else {
        log::error(kLogTarget, "Failed to reopen the database after rollback: {}", reopened.error().display());
    }
    return error;
}

} // namespace lodra::db::backup
