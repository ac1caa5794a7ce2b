#include "commands/backup.hpp"

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/dates.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/backup.hpp"
#include "db/database.hpp"
#include "platform/dialogs.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {

void register_backup_commands(Registry& registry) {
    registry.async("export_backup", &backup::export_backup, App{"appHandle"});
    registry.async("import_backup", &backup::import_backup, App{"appHandle"});
}

} // namespace lodra::commands

namespace lodra::commands::backup {

namespace fs = std::filesystem;

namespace {

// A host without dialogs (a console run, a test) cannot ask for a file; the
// command then fails before any file is chosen, opened or written.
Result<std::shared_ptr<platform::DialogService>> dialogs_of(Host& host) {
    return require_state<platform::DialogService>(host, AppError::file("No file dialog is available"));
}

std::vector<platform::FileFilter> backup_filters() { return {{kFilterName, {kFilterExtension}}}; }

// The held lock with a profile's database file behind it. After a restore
// whose rollback could not reopen the file the slot holds an empty in-memory
// placeholder; exporting that would write an empty "backup" and call it a
// success, so it counts as no open database.
Result<storage::DbState::Guard> lock_profile_file(storage::DbState& state) {
    auto guard = TRY(state.lock_open());
    if (guard->connection->file_path().empty()) return fail(AppError::not_configured());
    return guard;
}

// Whether `path` begins with every component of `folder`.
bool is_inside(fs::path const& path, fs::path const& folder) {
    auto component = path.begin();
    for (auto const& folder_component : folder) {
        if (folder_component.empty()) continue; // a trailing separator
        if (component == path.end() || *component != folder_component) return false;
        ++component;
    }
    return true;
}

// Whether `chosen` names the open database or one of its sidecars. Writing
// a backup there would swap the file under the live connection, whose later
// writes would then go to a file nobody opens again.
bool is_live_database_file(fs::path const& chosen, fs::path const& database_path) {
    std::error_code error;
    if (fs::equivalent(chosen, database_path, error)) return true;
    auto const target = fs::weakly_canonical(chosen, error);
    auto const live = fs::weakly_canonical(database_path, error);
    if (error) return false;
    for (char const* suffix : {"", "-wal", "-shm"}) {
        auto name = live;
        name += suffix;
        if (target == name) return true;
    }
    return false;
}

} // namespace

OrderedJson BackupExportResult::to_json() const {
    OrderedJson object;
    object["path"] = path;
    return object;
}

std::string default_backup_name() { return "lodra-backup-" + dates::format_iso_date(dates::today_local()) + ".db"; }

namespace {

// The page shows one message for every refusal; the log says which.
Result<void> refuse_unless(std::expected<void, std::string> const& usable) {
    if (usable) return {};
    log::warn(kLogTarget, "Backup file refused: {}", usable.error());
    return fail(AppError::file(kInvalidBackupMessage));
}

} // namespace

Result<void> validate_backup_file(fs::path const& path) {
    return refuse_unless(db::backup::check_candidate_content(path));
}

Result<void> validate_backup_companions(fs::path const& path) {
    return refuse_unless(db::backup::check_candidate_companions(path));
}

bool is_permitted_restore_source(fs::path const& backup_path, fs::path const& database_path,
                                 fs::path const& app_data_dir, fs::path const& profile_dir) {
    // The restore writes these itself; restoring from one would overwrite
    // the source before reading it.
    if (backup_path == database_path || backup_path == db::backup::safety_copy_path(database_path) ||
        backup_path == db::backup::staging_path(database_path))
        return false;
    if (!is_inside(backup_path, app_data_dir)) return true;
    if (!is_inside(backup_path, profile_dir)) return false;
    if (profile_dir != app_data_dir) return true;
    return !is_inside(backup_path, app_data_dir / lodra::storage::datasets::kDatasetsFolderName);
}

Result<std::optional<BackupExportResult>> export_backup(Host& host) {
    auto const app_dir = TRY(host.app_data_dir());
    auto state = TRY(require_state<storage::DbState>(host));
    // Looked up before the checkpoint: without dialogs nothing is touched.
    auto dialogs = TRY(dialogs_of(host));

    std::string exported_id;
    {
        auto guard = TRY(lock_profile_file(*state));
        TRY(guard->connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (!guard->dataset_id) return fail(AppError::not_configured());
        exported_id = *guard->dataset_id;
    } // released: nobody waits on the dialog

    auto const chosen = dialogs->pick_file_to_save(backup_filters(), default_backup_name());
    if (!chosen) return std::nullopt;
    if (is_live_database_file(*chosen, lodra::storage::datasets::dataset_database_path(app_dir, exported_id)))
        return fail(AppError::file("Failed to copy database: the chosen file is the profile's open database"));

    TRY(db::backup::write_backup_file(*chosen, [&](db::backup::PageCopy const& copy) -> Result<void> {
        auto guard = TRY(lock_profile_file(*state));
        // The person chose a file for the profile that was active when they
        // asked; a switch meanwhile must not hand them another one's data.
        if (guard->dataset_id != exported_id)
            return fail(AppError::file("Failed to copy database: the active profile changed during the export"));
        return copy(*guard->connection);
    }));

    auto path_text = text::to_valid_utf8(chosen->native());
    log::info(kLogTarget, "Database backup exported to {}", path_text);
    return BackupExportResult{std::move(path_text)};
}

Result<bool> import_backup(Host& host) {
    auto dialogs = TRY(dialogs_of(host));
    auto const chosen = dialogs->pick_file_to_open(backup_filters());
    if (!chosen) return false;
    TRY(validate_backup_file(*chosen));

    auto app_dir = TRY(host.app_data_dir());
    std::error_code error;
    if (auto canonical = fs::canonical(app_dir, error); !error) app_dir = std::move(canonical);
    auto const backup_path = fs::canonical(*chosen, error);
    if (error) return fail(AppError::file("Cannot read backup file: " + error.message()));

    auto state = TRY(require_state<storage::DbState>(host));
    auto guard = TRY(state->lock()); // held to the end, rollback included
    if (!guard->dataset_id) return fail(AppError::not_configured());
    auto const profile_dir = lodra::storage::datasets::dataset_dir(app_dir, *guard->dataset_id);
    auto const database_path = profile_dir / db::kDatabaseFileName;
    if (!is_permitted_restore_source(backup_path, database_path, app_dir, profile_dir))
        return fail(AppError::file(kForeignLocationMessage));
    // After the location rule, so that the profile's own live file is named
    // for what it is rather than for the log its last write left beside it.
    TRY(validate_backup_companions(*chosen));
    if (!guard->connection) return fail(AppError::not_configured());

    TRY(db::backup::restore_database(guard->connection, database_path, backup_path));
    log::info(kLogTarget, "Database restored from {}", text::to_valid_utf8(chosen->native()));
    return true;
}

} // namespace lodra::commands::backup
