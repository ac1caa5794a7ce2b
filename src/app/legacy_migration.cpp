/*
 * Runs the data migration in two stages: the legacy folder is first renamed into place as a whole,
 * then the application-data folder and each profile folder under it have their database file
 * renamed. The second stage needs the first to be over, because it searches only the current
 * layout. One LegacyMigrationOutcome is passed through both stages and filled in as steps succeed,
 * and report_legacy_migration later turns it into log lines. Any failure ends the run at once and
 * is returned in place of the outcome.
 */
#include "app/legacy_migration.hpp"

#include <sqlite3.h>

#include "core/app_info.hpp"
#include "core/logging.hpp"
#include "db/backup.hpp"
#include "db/database.hpp"
#include "storage/datasets.hpp"

namespace lodra::app {

namespace fs = std::filesystem;

namespace {

AppError file_error(std::string message) { return AppError::file(std::move(message)); }

// Looks at the path itself, so a link is recognised even when its target is missing. A status that
// cannot be read counts as no link.
bool is_symlink_no_follow(fs::path const& path) {
    std::error_code error;
    auto const status = fs::symlink_status(path, error);
    return !error && fs::is_symlink(status);
}

// A dangling link counts as existing here, which keeps a name that is already taken from being
// used as a rename target.
bool exists_no_follow(fs::path const& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Stage 1: the legacy folder becomes the application-data folder when that
// does not exist yet.
Result<void> move_legacy_folder(fs::path const& legacy_dir, fs::path const& app_dir, LegacyMigrationOutcome& outcome) {
    // Without this check a legacy path equal to the current one would be reported as a second
    // installation left in place. The comparison is on the path text alone.
    if (legacy_dir.lexically_normal() == app_dir.lexically_normal()) return {};
    // Has to come before is_directory, which follows links and would accept a linked folder as a
    // real one.
    if (is_symlink_no_follow(legacy_dir))
        return fail(file_error(legacy_dir.string() +
                               " is a symbolic link; refusing to migrate it because the data it points at may live "
                               "anywhere. Move or replace it with a real directory"));
    std::error_code error;
    if (!fs::is_directory(legacy_dir, error)) return {};
    if (exists_no_follow(app_dir)) {
        outcome.left_in_place = legacy_dir;
        return {};
    }
    // The rename below does not create missing parents. create_directories reports no error when
    // the parent is already there.
    if (app_dir.has_parent_path()) {
        fs::create_directories(app_dir.parent_path(), error);
        if (error)
            return fail(file_error("Failed to prepare " + app_dir.parent_path().string() + ": " + error.message()));
    }
    // The rename moves the whole tree in one step or leaves it where it was. Between two file
    // systems it fails rather than copying.
    fs::rename(legacy_dir, app_dir, error);
    if (error)
        return fail(file_error("Failed to move existing application data from " + legacy_dir.string() + " to " +
                               app_dir.string() + ": " + error.message()));
    outcome.moved_from = legacy_dir;
    return {};
}

// The profile folders to look at: the application-data folder itself, then
// every usable profile id under "datasets" in listing order.
Result<std::vector<fs::path>> profile_folders(fs::path const& app_dir) {
    // With usable ids "a" and "b" under "datasets" the result is the application-data folder,
    // datasets/a and datasets/b. Without a "datasets" folder it is the first entry alone.
    std::vector<fs::path> folders{app_dir};
    auto const datasets_dir = app_dir / "datasets";
    std::error_code error;
    fs::directory_iterator entries(datasets_dir, error);
    if (error == std::errc::no_such_file_or_directory) return folders;
    auto const read_failure = [&](std::error_code const& cause) {
        return file_error("Failed to read " + datasets_dir.string() + ": " + cause.message());
    };
    if (error) return fail(read_failure(error));
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return fail(read_failure(error));
        auto const& path = it->path();
        if (!storage::datasets::is_usable_id(path.filename().string())) continue;
        if (is_symlink_no_follow(path)) continue;
        // A separate error code keeps one unreadable entry from looking like a failed listing;
        // such an entry is skipped.
        std::error_code kind_error;
        if (fs::is_directory(path, kind_error)) folders.push_back(path);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if the
    // listing were complete. This check tells the two apart.
    if (error) return fail(read_failure(error));
    return folders;
}

// Folds the write-ahead log into the legacy database so that renaming the
// main file alone carries every committed change.
Result<void> checkpoint_legacy_database(fs::path const& legacy_file) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(legacy_file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can leave the handle null when it runs out of memory, and then only the result
        // code can supply a text. Otherwise even a failed open leaves a handle that has to be
        // closed.
        std::string const text = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        sqlite3_close_v2(raw);
        return fail(file_error("Failed to open " + legacy_file.string() + ": " + text));
    }
    sqlite3_busy_timeout(raw, db::kBusyTimeoutMs);
    char* message = nullptr;
    // A checkpoint blocked by another connection can still return SQLITE_OK and say so only in its
    // result row, which is not read here. The "-wal" check in convert_folder covers that case.
    rc = sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string const text = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        sqlite3_close_v2(raw);
        return fail(file_error("Failed to flush the write-ahead log of " + legacy_file.string() + ": " + text));
    }
    // The plain close reports a handle that is still busy, where sqlite3_close_v2 would return
    // success and put the closing off. Closing the last connection also lets SQLite delete the log
    // file.
    rc = sqlite3_close(raw);
    if (rc != SQLITE_OK) {
        std::string const text = sqlite3_errmsg(raw);
        sqlite3_close_v2(raw);
        return fail(file_error("Failed to close " + legacy_file.string() + ": " + text));
    }
    return {};
}

// Acts only while the legacy file exists and the current name is free, so a folder converted by an
// earlier run returns at the first check.
Result<void> convert_folder(fs::path const& folder, LegacyMigrationOutcome& outcome) {
    auto const legacy_file = folder / app_info::kLegacyDatabaseFileName;
    auto const current_file = folder / db::kDatabaseFileName;
    std::error_code error;
    if (!fs::is_regular_file(legacy_file, error)) return {};
    if (exists_no_follow(current_file)) {
        outcome.both_present_folders.push_back(folder);
        return {};
    }
    TRY(checkpoint_legacy_database(legacy_file));
    auto wal = legacy_file;
    wal += "-wal";
    if (exists_no_follow(wal))
        return fail(
            file_error(legacy_file.string() + " still has an unflushed write-ahead log; renaming it would lose data"));
    fs::rename(legacy_file, current_file, error);
    if (error)
        return fail(file_error("Failed to rename " + legacy_file.string() + " to " + current_file.string() + ": " +
                               error.message()));
    // Sidecars are tied to a database by file name. Those of the old name have lost their
    // database, and any found under the new name do not belong to the file just moved there.
    db::backup::remove_sidecar_files(legacy_file);
    db::backup::remove_sidecar_files(current_file);
    outcome.converted_folders.push_back(folder);
    return {};
}

} // namespace

Result<LegacyMigrationOutcome> migrate_legacy_app_data(std::optional<fs::path> const& legacy_dir,
                                                       fs::path const& app_dir) {
    LegacyMigrationOutcome outcome;
    if (legacy_dir) TRY(move_legacy_folder(*legacy_dir, app_dir, outcome));

    std::error_code error;
    // On a first start neither folder exists, and the empty outcome is a success.
    if (!fs::is_directory(app_dir, error)) return outcome;
    for (auto const& folder : TRY(profile_folders(app_dir))) TRY(convert_folder(folder, outcome));
    return outcome;
}

// Several lines may be written for one outcome, but a moved folder and one left in place exclude
// each other.
void report_legacy_migration(LegacyMigrationOutcome const& outcome, fs::path const& app_dir) {
    constexpr auto target = log::target::kApp;
    if (outcome.empty()) {
        log::info(target, "No legacy application data to migrate");
        return;
    }
    if (outcome.moved_from)
        log::info(target, "Moved existing application data from {} to {}", outcome.moved_from->string(),
                  app_dir.string());
    if (!outcome.converted_folders.empty())
        log::info(target, "Renamed {} legacy dataset database(s) to {}", outcome.converted_folders.size(),
                  db::kDatabaseFileName);
    if (outcome.left_in_place)
        log::warn(target,
                  "An entire pre-Lodra installation is still at {} because {} already exists; both were left "
                  "untouched and the existing one is in use. Merging them needs a human decision",
                  outcome.left_in_place->string(), app_dir.string());
    for (auto const& folder : outcome.both_present_folders)
        log::warn(target,
                  "{} holds both a legacy and a Lodra database; the Lodra one is in use and the legacy file was left "
                  "untouched for review",
                  folder.string());
}

} // namespace lodra::app
