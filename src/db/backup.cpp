#include "db/backup.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/logging.hpp"
#include "core/regular_file.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/schema_shape.hpp"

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
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
                           byte == '/';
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

AppError write_ahead_log_not_removed() {
    return AppError::file("Failed to restore database: the old write-ahead log could not be removed");
}

AppError write_ahead_log_in_use() {
    return AppError::file("Failed to restore database: the old write-ahead log still holds changes");
}

// A regular "-wal" file that is not empty. (Anything else in its place is
// left to the removal, whose failure stops the restore as well.)
bool write_ahead_log_holds_frames(fs::path const& database_path) {
    std::error_code error;
    auto const size = fs::file_size(with_suffix(database_path, "-wal"), error);
    return !error && size > 0;
}

// The old file's log outlived its connection; nothing has been copied or
// renamed yet. The file and the log beside it are still a pair (SQLite
// reopens them as after a crash, folding in what the log holds), so the file
// is opened again as it is. Rolling back as for a later failure would refuse
// the log and leave the profile on the empty placeholder for no reason.
AppError reopen_untouched(std::optional<Connection>& slot, fs::path const& database_path, AppError error) {
    auto reopened = open_database(database_path);
    if (reopened) {
        slot = std::move(*reopened);
    } else {
        log::error(kLogTarget, "Failed to reopen the database after rollback: {}", reopened.error().display());
    }
    return error;
}

// ------------------------------------------------------------ file copies

// New database files get SQLite's own default permissions (less the umask).
constexpr mode_t kNewDatabaseFileMode = 0644;

// Writes every byte of `from` (a regular file, read from its start) to `to`.
// The kernel copies the bytes where it can; a file system that refuses
// sendfile gets a plain read and write loop.
std::expected<void, std::string> copy_bytes(int from, int to) {
    constexpr std::size_t kChunk = 1 << 20;
    while (true) {
        ssize_t const sent = ::sendfile(to, from, nullptr, kChunk);
        if (sent > 0) continue;
        if (sent == 0) return {};
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == ENOSYS) break;
        return std::unexpected(system_error_text(errno));
    }
    std::vector<char> buffer(kChunk);
    while (true) {
        ssize_t const got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        for (ssize_t written = 0; written < got;) {
            ssize_t const put = ::write(to, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(system_error_text(errno));
            }
            written += put;
        }
    }
}

// ------------------------------------------------------- candidate backups

// The version recorded in `schema_version`, read only once that table is
// known to be ours exactly (the reference of version 0 holds nothing else).
std::expected<std::int64_t, std::string> recorded_version(Connection& connection, schema::SchemaShape const& found) {
    auto const* table = [&]() -> schema::TableShape const* {
        auto const at = std::ranges::find(found.tables, std::string("schema_version"), &schema::TableShape::name);
        return at == found.tables.end() ? nullptr : &*at;
    }();
    if (table == nullptr) return std::unexpected("it has no schema_version table");
    auto empty = open_reference_schema(0);
    auto const ours = empty ? schema::read_table_shape(*empty, "schema_version")
                            : Result<std::optional<schema::TableShape>>(fail(empty.error()));
    if (!ours || !*ours) return std::unexpected("the reference schema cannot be built");
    if (**ours != *table) return std::unexpected("its schema_version table differs");
    auto statement = connection.prepare("SELECT typeof(MAX(version)), MAX(version) FROM schema_version");
    if (!statement) return std::unexpected("its schema_version cannot be read");
    auto const has_row = statement->step();
    if (!has_row || !*has_row || statement->column_text(0) != "integer")
        return std::unexpected("its schema_version records no version");
    return statement->column_int64(1);
}

// Changes committed in WAL mode live in "<file>-wal" until a checkpoint folds
// them into the file. An empty or missing log holds none.
std::expected<void, std::string> no_pending_write_ahead_log(fs::path const& file) {
    std::error_code error;
    auto const log_file = with_suffix(file, "-wal");
    auto const status = fs::status(log_file, error);
    if (status.type() == fs::file_type::not_found) return {};
    if (error) return std::unexpected("the write-ahead log beside it cannot be checked: " + error.message());
    if (status.type() == fs::file_type::regular && fs::file_size(log_file, error) == 0 && !error) return {};
    return std::unexpected("a write-ahead log beside it holds changes that are not in the file");
}

// A rollback journal whose header is still in place belongs to a change that
// was never finished (the writer died, or is still writing): the file may
// hold part of it, which only the journal can undo. Journals that SQLite left
// harmless are empty (truncate mode) or have a zeroed header (persist mode).
std::expected<void, std::string> no_unfinished_change(fs::path const& file) {
    static constexpr std::array<unsigned char, 8> kJournalMagic{0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    auto const journal = files::open_regular_file(with_suffix(file, "-journal"));
    if (!journal) {
        if (journal.error().missing()) return {};
        return std::unexpected("the rollback journal beside it cannot be checked: " + journal.error().text);
    }
    auto const header = files::read_up_to(*journal, kJournalMagic.size());
    if (!header) return std::unexpected("the rollback journal beside it cannot be checked: " + header.error());
    bool const hot = header->size() == kJournalMagic.size() &&
                     std::ranges::equal(*header, kJournalMagic, [](std::byte b, unsigned char m) {
                         return std::to_integer<unsigned char>(b) == m;
                     });
    if (hot) return std::unexpected("a rollback journal beside it holds an unfinished change");
    return {};
}

std::expected<void, std::string> passes_integrity_check(Connection& connection) {
    auto integrity = connection.prepare("PRAGMA integrity_check");
    if (!integrity) return std::unexpected("its integrity check cannot run");
    auto const has_row = integrity->step();
    if (!has_row || !*has_row || integrity->column_text(0) != "ok") return std::unexpected("it is damaged");
    return {};
}

std::expected<void, std::string> has_budget_groups(Connection& connection) {
    auto has_budget =
        connection.prepare("SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND name = 'budget_groups'");
    if (!has_budget) return std::unexpected("its tables cannot be listed");
    auto const answered = has_budget->step();
    if (!answered || !*answered || has_budget->column_int64(0) != 1)
        return std::unexpected("it has no budget_groups table");
    return {};
}

// Whether the candidate's schema does what the one its recorded version's
// migrations create does, nothing more and nothing less. Shapes are
// compared, not texts: a file whose tables were written out with other
// layout, comments or quoting (an outside tool, a hand-made table) passes.
std::expected<void, std::string> has_known_schema(Connection& connection) {
    auto const found = schema::read_schema_shape(connection);
    if (!found) return std::unexpected("its schema cannot be read: " + found.error().message());
    if (!found->others.empty()) {
        auto const& other = found->others.front();
        return std::unexpected(fmt::format("it holds a {} \"{}\"", other.kind, other.name));
    }

    auto const version = TRY(recorded_version(connection, *found));
    if (version > kLatestSchemaVersion)
        return std::unexpected(
            fmt::format("its schema version {} is newer than this program's ({})", version, kLatestSchemaVersion));
    if (version < 1) return std::unexpected(fmt::format("its schema version {} is not one of ours", version));

    auto reference = open_reference_schema(version);
    if (!reference) return std::unexpected("the reference schema cannot be built: " + reference.error().message());
    auto const expected = schema::read_schema_shape(*reference);
    if (!expected) return std::unexpected("the reference schema cannot be read: " + expected.error().message());
    if (auto difference = schema::first_difference(*found, *expected)) return std::unexpected(std::move(*difference));
    return {};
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

fs::path kept_safety_copy_path(fs::path const& database_path) {
    return with_suffix(database_path, kKeptSafetyCopySuffix);
}

fs::path staging_path(fs::path const& database_path) { return with_suffix(database_path, kStagingSuffix); }

// ------------------------------------------------------------------ copies

std::expected<void, std::string> copy_file_durably(fs::path const& from, fs::path const& to) {
    auto source = files::open_regular_file(from);
    if (!source) return std::unexpected(source.error().text);
    files::OpenFile target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewDatabaseFileMode));
    if (target.fd() < 0) return std::unexpected(system_error_text(errno));

    auto copied = copy_bytes(source->fd(), target.fd());
    if (copied && ::fsync(target.fd()) != 0) copied = std::unexpected(system_error_text(errno));
    if (!copied) remove_quietly(to); // an incomplete copy must never stand in for a whole file
    return copied;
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

namespace {

// The file a link leads to, whose companions SQLite would read.
std::expected<fs::path, std::string> readable_candidate(fs::path const& path) {
    if (auto regular = files::check_regular_file(path); !regular)
        return std::unexpected("it cannot be read: " + regular.error().text);
    std::error_code error;
    auto file = fs::canonical(path, error);
    if (error) return std::unexpected("it cannot be read: " + error.message());
    return file;
}

} // namespace

std::expected<void, std::string> check_candidate_content(fs::path const& path) {
    auto const file = TRY(readable_candidate(path));
    auto connection = open_candidate(file);
    if (!connection) return std::unexpected("it does not open as a database: " + connection.error().message());
    // The schema first: it is cheap to read and settles most files before
    // the integrity check reads every page.
    TRY(has_known_schema(*connection));
    TRY(passes_integrity_check(*connection));
    return has_budget_groups(*connection);
}

std::expected<void, std::string> check_candidate_companions(fs::path const& path) {
    // SQLite reads a linked file's log beside the file the link leads to.
    auto const file = TRY(readable_candidate(path));
    TRY(no_pending_write_ahead_log(file));
    return no_unfinished_change(file);
}

std::expected<void, std::string> check_candidate(fs::path const& path) {
    TRY(check_candidate_companions(path));
    return check_candidate_content(path);
}

bool is_usable_backup(fs::path const& path) { return check_candidate(path).has_value(); }

// ----------------------------------------------------------------- restore

std::string_view step_name(RestoreStep step) {
    switch (step) {
    case RestoreStep::SetAsideSafetyCopy: return "set aside safety copy";
    case RestoreStep::CloseLiveDatabase: return "close live database";
    case RestoreStep::WriteSafetyCopy: return "write safety copy";
    case RestoreStep::StageBackup: return "stage backup";
    case RestoreStep::ReplaceDatabase: return "replace database";
    case RestoreStep::OpenRestored: return "open restored database";
    case RestoreStep::RemoveSafetyCopy: return "remove safety copy";
    case RestoreStep::RemoveKeptSafetyCopy: return "remove kept safety copy";
    case RestoreStep::PutBackSafetyCopy: return "put back safety copy";
    case RestoreStep::ReopenAfterRollback: return "reopen after rollback";
    }
    return "unknown step";
}

namespace {

// Whether anything at all stands at `path`, links not followed: a link
// there counts, and so does a name whose state cannot be read.
bool is_taken(fs::path const& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// A safety copy left by an interrupted earlier restore is the database as it
// was before that restore, and may be the only copy of it. It moves to a name
// of its own, so that this restore's rollback only ever puts back this
// restore's copy, and stays there until a restore succeeds. When that name is
// taken too (two interrupted restores), neither copy can go and the restore
// stops before anything else is touched.
Result<void> set_aside_stale_safety_copy(fs::path const& database_path, RestoreHook const& hook) {
    auto const stale = safety_copy_path(database_path);
    if (!is_taken(stale)) return {};
    auto const kept = kept_safety_copy_path(database_path);
    if (is_taken(kept))
        return fail(AppError::file(fmt::format("Failed to create safety copy: {} is still kept from an earlier restore",
                                               kept.filename().string())));
    TRY(run_hook(hook, RestoreStep::SetAsideSafetyCopy));
    if (auto moved = rename_durably(stale, kept); !moved)
        return fail(AppError::file("Failed to create safety copy: " + moved.error()));
    log::warn(kLogTarget,
              "Moved {} to {}: the database as it was before an interrupted restore, kept until a "
              "restore succeeds",
              stale.string(), kept.string());
    return {};
}

void remove_after_success(fs::path const& copy, RestoreStep step, RestoreHook const& hook) {
    std::error_code removal_error;
    if (auto ready = run_hook(hook, step); !ready) {
        log::warn(kLogTarget, "Failed to remove safety copy {}: {}", copy.string(), ready.error().message());
    } else if (fs::remove(copy, removal_error); removal_error) {
        log::warn(kLogTarget, "Failed to remove safety copy {}: {}", copy.string(), removal_error.message());
    }
}

// The steps between closing the live connection and serving the restored
// file, each failure rolled back (or, before any copy, the old file reopened).
Result<void> replace_with_backup(std::optional<Connection>& slot, fs::path const& database_path,
                                 fs::path const& backup_path, RestoreHook const& hook) {
    auto const safety_copy = safety_copy_path(database_path);
    auto const staged = staging_path(database_path);
    remove_quietly(staged);

    TRY(run_hook(hook, RestoreStep::CloseLiveDatabase));
    auto placeholder = Connection::open(":memory:");
    if (!placeholder) return fail(std::move(placeholder).error());
    slot = std::move(*placeholder); // the live connection closes: the file is no longer open
    // The last connection's close folds the log in and deletes it. A log
    // with content still there means another connection has the file open
    // (its changes may be in the log alone, and its later writes would reach
    // the restored file through a log of the same name) or the fold failed.
    if (write_ahead_log_holds_frames(database_path))
        return fail(reopen_untouched(slot, database_path, write_ahead_log_in_use()));
    remove_sidecar_files(database_path);
    if (write_ahead_log_remains(database_path))
        return fail(reopen_untouched(slot, database_path, write_ahead_log_not_removed()));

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
    if (write_ahead_log_remains(database_path)) return roll_back(write_ahead_log_not_removed());
    if (auto renamed = rename_durably(staged, database_path); !renamed)
        return roll_back(AppError::file("Failed to restore database: " + renamed.error()));
    remove_sidecar_files(database_path);

    if (auto ready = run_hook(hook, RestoreStep::OpenRestored); !ready) return roll_back(ready.error());
    auto restored = open_database(database_path);
    if (!restored) return roll_back(std::move(restored).error());
    slot = std::move(*restored); // the placeholder closes
    return {};
}

} // namespace

Result<void> restore_database(std::optional<Connection>& slot, fs::path const& database_path,
                              fs::path const& backup_path, RestoreHook const& hook) {
    if (slot) {
        if (auto checkpoint = slot->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); !checkpoint)
            log::warn(kLogTarget, "Pre-restore WAL checkpoint failed, continuing: {}", checkpoint.error().message());
    }
    TRY(set_aside_stale_safety_copy(database_path, hook));

    auto const kept = kept_safety_copy_path(database_path);
    if (auto replaced = replace_with_backup(slot, database_path, backup_path, hook); !replaced) {
        if (is_taken(kept))
            log::warn(kLogTarget, "Keeping {}: the database as it was before an interrupted restore", kept.string());
        return replaced;
    }

    // The restored file has opened and migrated: no earlier state is needed.
    remove_after_success(safety_copy_path(database_path), RestoreStep::RemoveSafetyCopy, hook);
    if (is_taken(kept)) remove_after_success(kept, RestoreStep::RemoveKeptSafetyCopy, hook);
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
