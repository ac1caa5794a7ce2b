// The backup commands of the settings page: "export_backup" saves a copy of
// the active profile's database to a file the person picks, "import_backup"
// replaces the active profile's data with such a file. Neither takes page
// arguments; each asks for the file through the managed DialogService.
//
// Locking:
//   - Export takes the DbState lock twice: briefly to fold the write-ahead
//     log in and note the profile, then, after the dialog, only for the page
//     copy with SQLite's online backup API. The dialog never holds the lock,
//     and the copy is consistent however busy other commands are.
//   - Import checks the candidate's content (read-only) without the lock,
//     then under it the location and the files beside the candidate, and
//     holds it for the whole restore and any rollback, so no other command
//     sees the placeholder connection in between.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "commands/host.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::commands {
class Registry;
void register_backup_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::backup {

inline constexpr char const* kLogTarget = "lodra_lib::commands::backup";
inline constexpr char const* kFilterName = "SQLite Database";
inline constexpr char const* kFilterExtension = "db";
inline constexpr char const* kInvalidBackupMessage = "Invalid backup file";
inline constexpr char const* kForeignLocationMessage = "Cannot restore from a file inside another profile's data";

// The reply of a completed export: {"path": ...}.
struct BackupExportResult {
    std::string path;
    OrderedJson to_json() const;
};

// "lodra-backup-YYYY-MM-DD.db" for today's local date.
std::string default_backup_name();

// AppError::File "Invalid backup file" unless
// db::backup::check_candidate_content accepts the file (a regular file
// holding a schema that does what a version this build knows does, intact,
// with `budget_groups`); the reason is logged at WARN. The file is never
// changed.
Result<void> validate_backup_file(std::filesystem::path const& path);

// The same refusal when a write-ahead log with changes or a rollback journal
// of an unfinished change lies beside the file
// (db::backup::check_candidate_companions). Import asks it after the
// location rule, which answers first for the profile's own files.
Result<void> validate_backup_companions(std::filesystem::path const& path);

// The location rule. Paths are compared component by component; the first
// rule that applies decides:
//   1. the active database itself, or one of its restore working files
//      (safety copy, staged copy): refused;
//   2. outside the application-data folder: permitted;
//   3. outside the profile folder: refused (another profile's data);
//   4. a profile other than "default" (its folder is not the app folder):
//      permitted;
//   5. "default": refused under "<app folder>/datasets", else permitted.
bool is_permitted_restore_source(std::filesystem::path const& backup_path, std::filesystem::path const& database_path,
                                 std::filesystem::path const& app_data_dir, std::filesystem::path const& profile_dir);

// "export_backup": null when the dialog was cancelled. A chosen file that is
// the open database (or its "-wal"/"-shm") is refused: replacing it would cut
// the live connection off from the file the profile is read from.
Result<std::optional<BackupExportResult>> export_backup(Host& host);

// "import_backup": true when the active database was replaced, false when
// the dialog was cancelled.
Result<bool> import_backup(Host& host);

} // namespace lodra::commands::backup
