// Backup files of a profile database: taking a consistent copy of a live
// connection, checking a candidate file, and replacing the active profile's
// database with a backup (with its rollback), plus the housekeeping around
// replacing a database file (its "-wal" and "-shm" sidecars).
//
// Restore guarantees, whatever moment the process dies at:
//   1. "lodra.db" is never written in place. The backup is staged in a
//      temporary file beside it, flushed to disk, and renamed over it, so the
//      name always points at either the old file or the whole restored one.
//   2. The old file's write-ahead log is folded in and removed before the
//      rename, and the rename is refused while it is still there: a log left
//      from the old file would otherwise be replayed into the restored one.
//      A log that outlives the live connection's close with content in it
//      (another connection has the file open, or the fold failed) is kept,
//      and one that cannot be removed stays too: either stops the restore
//      before any copy is made, and the old file is opened again with its
//      own log, as after a crash.
//   3. A safety copy ("lodra.db.pre-restore") of the old file exists from
//      before the rename until the restored file has opened and migrated; a
//      failure puts it back by a rename, which is atomic as well.
//   4. A safety copy that an interrupted earlier restore left (the data as
//      it was before that restore, perhaps the only copy of it) is never
//      deleted by a restore that may still fail: it is first renamed to
//      "lodra.db.pre-restore.kept", stays there through a rollback (logged
//      at WARN) and is removed only once the restored file has opened and
//      migrated. When that name is taken as well, the restore stops before
//      anything else is touched.
//
// Connection slot states during restore_database (the caller holds the
// DbState lock throughout, so nobody else sees the middle ones):
//   file connection (before) -> in-memory placeholder -> new file connection
//   on failure: in-memory placeholder -> file connection on the rolled-back
//   file, or the placeholder stays when even that cannot be opened.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::backup {

inline constexpr char const* kLogTarget = "lodra_lib::db::backup";

// Appended to the database file name.
inline constexpr char const* kSafetyCopySuffix = ".pre-restore";
inline constexpr char const* kKeptSafetyCopySuffix = ".pre-restore.kept";
inline constexpr char const* kStagingSuffix = ".restoring";

// Deletes "<path>-wal" and then "<path>-shm". A missing file is fine; any
// other failure is logged as a warning and the next sidecar is still tried.
// Never fails.
void remove_sidecar_files(std::filesystem::path const& database_path);

std::filesystem::path safety_copy_path(std::filesystem::path const& database_path);
// Where a restore keeps the safety copy an interrupted earlier one left.
std::filesystem::path kept_safety_copy_path(std::filesystem::path const& database_path);
std::filesystem::path staging_path(std::filesystem::path const& database_path);

// ------------------------------------------------------------------ copies

// Writes a consistent copy of a live database to `target` with SQLite's
// online backup API, replacing a file already there. The pages go to
// "<target>.partial", which is flushed and renamed, so `target` is never seen
// half-written. `under_lock` receives the page copy, the only part that
// reads the live database: it takes the caller's lock, runs the copy on the
// connection it guards and releases the lock, so the lock is held no longer
// than the copy itself. Its own errors pass through unchanged; failures of
// the copy and the file work are AppError::File "Failed to copy database: {}".
using PageCopy = std::function<Result<void>(Connection& source)>;
using CopyUnderLock = std::function<Result<void>(PageCopy const& copy)>;
Result<void> write_backup_file(std::filesystem::path const& target, CopyUnderLock const& under_lock);

// Copies a regular file byte for byte to `to` (replacing it, created with
// the permissions of a new database file rather than the source's, so a
// read-only backup does not give a read-only profile) and flushes it to
// disk. A source that is not a regular file is refused unread. A failed copy
// leaves nothing at `to`. Failure: the system's error text.
std::expected<void, std::string> copy_file_durably(std::filesystem::path const& from, std::filesystem::path const& to);

// Renames `from` over `to` and flushes the folder, so the new name survives
// a power loss. Failure: the system's error text.
std::expected<void, std::string> rename_durably(std::filesystem::path const& from, std::filesystem::path const& to);

// ------------------------------------------------------- candidate backups

// Opens a file read-only and immutable: SQLite reads the main file and
// nothing else, takes no lock, and neither rolls back a hot journal nor
// creates "-wal"/"-shm" files beside it. The candidate is thus checked
// exactly as it will be copied, and never changed.
Result<Connection> open_candidate(std::filesystem::path const& path);

// Nothing when the file may replace a profile database; otherwise a few
// words on why not, for the log. A usable file:
//   1. is a regular file (links followed), so reading it cannot hang;
//   2. has no write-ahead log with content beside it: it is read without
//      one, and committed changes still in the log would be lost silently;
//      nor a rollback journal of an unfinished change, part of which the
//      file may hold;
//   3. records in `schema_version` a version this build knows (1 to
//      kLatestSchemaVersion): a newer file would be written by an older
//      program that does not know its rules;
//   4. holds exactly the tables and indexes that the migrations up to that
//      version create, each doing what theirs does (db/schema_shape: columns
//      with type, NOT NULL, default, key and collation; foreign keys; CHECK
//      constraints; index columns, uniqueness and conditions), compared with
//      a database built from them (open_reference_schema), however the
//      stored texts are laid out or commented. No trigger, view or virtual
//      table: no migration creates one, and their code would run inside the
//      person's later commands. SQLite's statistics tables are the only
//      objects left out of the comparison;
//   5. passes "PRAGMA integrity_check" ("ok") and has `budget_groups`.
// The file is only read (open_candidate).
std::expected<void, std::string> check_candidate(std::filesystem::path const& path);

// The two halves of check_candidate, for a caller that must answer another
// rule between them: the file itself (1, 3, 4, 5), and what lies beside it
// (1, 2).
std::expected<void, std::string> check_candidate_content(std::filesystem::path const& path);
std::expected<void, std::string> check_candidate_companions(std::filesystem::path const& path);

// check_candidate without the reason.
bool is_usable_backup(std::filesystem::path const& path);

// ----------------------------------------------------------------- restore

// The moments of a restore. A test hook is called just before each one
// that happens (the two about an earlier restore's safety copy only when
// there is one); an error it returns is taken as that step's failure.
enum class RestoreStep {
    SetAsideSafetyCopy,   // an earlier restore's safety copy is about to be renamed
    CloseLiveDatabase,    // the live connection is about to make way
    WriteSafetyCopy,      // the old file is about to be copied aside
    StageBackup,          // the backup is about to be copied beside the database
    ReplaceDatabase,      // the staged copy is about to be renamed over it
    OpenRestored,         // the restored file is about to be opened and migrated
    RemoveSafetyCopy,     // the restore has succeeded; cleanup follows
    RemoveKeptSafetyCopy, // and the one an earlier restore left is about to go
    PutBackSafetyCopy,    // rollback: the old file is about to be renamed back
    ReopenAfterRollback,  // rollback: the database is about to be reopened
};

std::string_view step_name(RestoreStep step);

using RestoreHook = std::function<Result<void>(RestoreStep)>;

// Replaces the database at `database_path` with the backup at
// `backup_path` and puts the new connection (migrated to the latest schema)
// into `slot`. The caller holds the DbState lock for the whole call; `slot`
// is the connection it guards. Errors: "Failed to create safety copy: {}"
// (AppError::File) when an earlier restore's safety copy cannot be set aside
// (nothing changed); AppError::Database when the placeholder cannot be
// opened (the database untouched); "Failed to restore database: the old
// write-ahead log still holds changes" or "... could not be removed"
// (AppError::File) when the old log stays, with the old file reopened and
// nothing copied; "Failed to create safety copy: {}", "Failed
// to restore database: {}" (AppError::File) or the error of open_database,
// each after a rollback.
Result<void> restore_database(std::optional<Connection>& slot, std::filesystem::path const& database_path,
                              std::filesystem::path const& backup_path, RestoreHook const& hook = {});

// Undoes a failed restore: renames the safety copy (when there is one) back
// over the database, removes sidecars and leftovers, reopens the database
// into `slot` (the placeholder stays when that fails). Its own failures are
// logged; it returns `error` unchanged.
AppError roll_back_restore(std::optional<Connection>& slot, std::filesystem::path const& database_path,
                           std::filesystem::path const& safety_copy, AppError error, RestoreHook const& hook = {});

} // namespace lodra::db::backup
