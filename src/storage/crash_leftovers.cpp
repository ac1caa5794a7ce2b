/*
 * Works through the application-data folder by name and type, deleting what an interrupted
 * creation, deletion, restore or JSON write left and logging what is kept.
 * clean_up_crash_leftovers takes the "datasets" folder first, then the restore files beside each
 * database, then the JSON temporaries. The list of registered profiles decides whether a temporary
 * folder may go, so it has to be read before this runs. Failures end in the log and are not
 * returned, so one stubborn path does not stop the rest.
 */
#include "storage/crash_leftovers.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "core/logging.hpp"
#include "db/backup.hpp"
#include "db/database.hpp"
#include "storage/profile_store.hpp"

namespace lodra::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJsonTempSuffix = ".json.tmp";

using datasets::kLogTarget;

bool is_listed(std::span<datasets::Dataset const> listed, std::string_view dataset_id) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](datasets::Dataset const& entry) { return entry.id == dataset_id; });
}

// The type of the thing at `path` itself, links not followed: a link that
// merely carries a leftover's name is never followed into someone's files.
fs::file_type type_of(fs::path const& path) {
    // With an error code the call does not throw. A status that cannot be read comes back as
    // neither directory nor regular, so such an entry is never removed.
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type();
}

void remove_leftover(fs::path const& path, std::string_view what) {
    std::error_code error;
    // Handles files and whole folders alike; links inside a folder are removed as links, their
    // targets untouched.
    fs::remove_all(path, error);
    if (error) {
        log::warn(kLogTarget, "Failed to remove {} {}: {}", what, path.string(), error.message());
    } else {
        log::info(kLogTarget, "Removed {} {}", what, path.string());
    }
}

// The profile id of a temporary folder name "<id><suffix>", or nothing.
std::optional<std::string_view> temporary_folder_id(std::string_view name, std::string_view suffix) {
    // Testing the suffix first keeps the subtraction below from wrapping on a name shorter than
    // the suffix.
    if (!name.ends_with(suffix)) return std::nullopt;
    auto const dataset_id = name.substr(0, name.size() - suffix.size());
    // Rejects a name that is nothing but the suffix, since its id would be empty, and an id with a
    // dot in it. The returned view points into `name`, which the caller must keep alive.
    if (!datasets::is_usable_id(dataset_id)) return std::nullopt;
    return dataset_id;
}

// One entry of the "datasets" folder.
void sort_out_profile_folder_entry(fs::path const& path, std::span<datasets::Dataset const> listed,
                                   datasets::ForgetDataset const& forget) {
    if (type_of(path) != fs::file_type::directory) return;
    auto const name = path.filename().string();

    for (auto const suffix : {datasets::kCreatingSuffix, datasets::kDeletingSuffix}) {
        auto const dataset_id = temporary_folder_id(name, suffix);
        if (!dataset_id) continue;
        if (is_listed(listed, *dataset_id)) {
            log::warn(kLogTarget, "Folder {} is named as a temporary folder of listed profile {}; leaving it alone",
                      path.string(), *dataset_id);
            return;
        }
        remove_leftover(path, suffix == datasets::kCreatingSuffix ? "the folder of an unfinished profile creation"
                                                                  : "the folder of a deleted profile");
        // Runs even when the removal failed, and again at the next start if the folder is still
        // there, so `forget` must cope with the same id twice. An empty `forget` is skipped.
        if (forget) forget(*dataset_id);
        return;
    }

    if (datasets::is_usable_id(name) && !is_listed(listed, name))
        log::warn(kLogTarget, "Profile folder {} is not in the registry; leaving it alone", path.string());
}

void sort_out_profile_folders(fs::path const& app_dir, std::span<datasets::Dataset const> listed,
                              datasets::ForgetDataset const& forget) {
    std::error_code error;
    fs::directory_iterator entries(app_dir / datasets::kDatasetsFolderName, error);
    if (error) return; // no "datasets" folder: no profile but the default was ever made
    // Collected first: removing while iterating would disturb the iteration.
    std::vector<fs::path> paths;
    // An error while stepping ends the loop, but the paths gathered so far are still dealt with.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) paths.push_back(entries->path());
    for (auto const& path : paths) sort_out_profile_folder_entry(path, listed, forget);
}

// A restore's leftovers beside one profile's database.
void sort_out_restore_files(fs::path const& database) {
    auto const staged = db::backup::staging_path(database);
    if (type_of(staged) == fs::file_type::regular) remove_leftover(staged, "the staged copy of an interrupted restore");

    // Both names hold the database as it was before an interrupted restore:
    // the next restore that succeeds removes them, nothing else does.
    auto const safety_copies = {db::backup::safety_copy_path(database), db::backup::kept_safety_copy_path(database)};
    // Tests for anything but "not found", so a folder, a link or an entry of unknown type under
    // these names is reported too.
    for (auto const& safety_copy : safety_copies) {
        if (type_of(safety_copy) != fs::file_type::not_found)
            log::warn(kLogTarget, "Keeping {}: the database as it was before an interrupted restore",
                      safety_copy.string());
    }
}

} // namespace

void remove_interrupted_json_writes(fs::path const& folder) {
    std::error_code error;
    // A missing folder sets `error`, so the loop is not entered and nothing is removed.
    fs::directory_iterator entries(folder, error);
    std::vector<fs::path> paths;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        auto const& path = entries->path();
        if (path.filename().string().ends_with(kJsonTempSuffix) && type_of(path) == fs::file_type::regular)
            paths.push_back(path);
    }
    for (auto const& path : paths) remove_leftover(path, "the temporary file of an interrupted write");
}

void clean_up_crash_leftovers(fs::path const& app_dir, std::span<datasets::Dataset const> listed,
                              datasets::ForgetDataset const& forget) {
    sort_out_profile_folders(app_dir, listed, forget);

    // Done without consulting `listed`, so the default database is looked after even when the list
    // is empty.
    sort_out_restore_files(datasets::dataset_database_path(app_dir, datasets::kDefaultDatasetId));
    for (auto const& entry : listed) {
        // Without this skip a kept safety copy of the default profile would be reported twice.
        if (entry.id == datasets::kDefaultDatasetId) continue; // done above
        sort_out_restore_files(datasets::dataset_database_path(app_dir, entry.id));
    }

    remove_interrupted_json_writes(app_dir);
    remove_interrupted_json_writes(profile_store::profiles_dir(app_dir));
}

} // namespace lodra::storage
