#include "storage/local_datasets.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/database.hpp"

namespace lodra::storage::datasets {

namespace fs = std::filesystem;

namespace {

AppError refuse_dataset_id(std::string message) { return AppError::validation(std::move(message), "dataset_id"); }

AppError unknown_dataset(std::string_view dataset_id) {
    return refuse_dataset_id(fmt::format("Unknown dataset: {}", dataset_id));
}

AppError folder_creation_failure(std::string_view detail) {
    return AppError::file(fmt::format("Failed to create dataset directory: {}", detail));
}

AppError folder_removal_failure(std::string_view detail) {
    return AppError::file(fmt::format("Failed to remove the profile directory: {}", detail));
}

Result<void> run_hook(ProfileHook const& hook, ProfileStep step) {
    if (!hook) return {};
    return hook(step);
}

// Best-effort removal after a failed creation; its own failure would only
// hide the error that matters, and start-up removes a leftover temporary
// folder anyway.
void remove_folder_quietly(fs::path const& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Flushes a folder's entries to disk, so that a rename out of it or into it
// survives a power loss. Best effort: some file systems refuse to flush a
// folder, and that must not turn a finished step into a failure.
void flush_folder(fs::path const& folder) {
    int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The renamed folder's new name is on disk once this returns.
std::error_code rename_folder(fs::path const& from, fs::path const& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) flush_folder(to.parent_path());
    return error;
}

// Makes the temporary folder; one that already exists is refused rather than
// reused, since its content would be of unknown origin.
Result<void> make_empty_folder(fs::path const& folder) {
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (error) return fail(folder_creation_failure(error.message()));
    if (!fs::create_directory(folder, error)) {
        if (!error) error = std::make_error_code(std::errc::file_exists);
        return fail(folder_creation_failure(error.message()));
    }
    return {};
}

// Applies every migration to the database in `folder` (creating it when the
// folder holds none) and closes it again, with its write-ahead log folded
// into the main file.
Result<void> migrate_database_in(fs::path const& folder) {
    TRY(db::open_dataset_database(folder));
    flush_folder(folder);
    return {};
}

// The steps of add_new_profile up to the rename into place, on the
// temporary folder. On failure the caller removes that folder.
Result<void> build_complete_folder(fs::path const& building, FillFolder const& fill, ProfileHook const& hook) {
    TRY(run_hook(hook, ProfileStep::BuildFolder));
    TRY(make_empty_folder(building));
    if (fill) TRY(fill(building));
    TRY(run_hook(hook, ProfileStep::MigrateDatabase));
    TRY(migrate_database_in(building));
    return {};
}

std::vector<Dataset>::iterator find_usable(std::vector<Dataset>& entries, std::string_view dataset_id) {
    if (!is_usable_id(dataset_id)) return entries.end();
    return std::find_if(entries.begin(), entries.end(), [&](Dataset const& entry) { return entry.id == dataset_id; });
}

Result<void> check_label(std::string_view label) {
    if (label.empty() || text::count_scalar_values(label) > kMaxLabelLength)
        return fail(AppError::validation(
            fmt::format("A profile name must be between 1 and {} characters", kMaxLabelLength), "label"));
    return {};
}

// The refusals of a deletion, in their order; none of them changes anything.
Result<void> check_deletable(std::vector<Dataset>& entries, std::string_view dataset_id,
                             std::optional<std::string_view> active_id) {
    if (!is_usable_id(dataset_id)) return fail(unknown_dataset(dataset_id));
    if (dataset_id == kDefaultDatasetId) return fail(refuse_dataset_id("The Default profile cannot be deleted"));
    if (active_id && *active_id == dataset_id)
        return fail(refuse_dataset_id("The profile you are using cannot be deleted"));
    auto const entry = find_usable(entries, dataset_id);
    if (entry == entries.end()) return fail(unknown_dataset(dataset_id));
    if (entry->is_default) return fail(refuse_dataset_id("The Default profile cannot be deleted"));
    if (entry->kind == DatasetKind::CloudLinked)
        return fail(refuse_dataset_id("A Lodra Cloud profile cannot be deleted here"));
    return {};
}

// Renames an unlisted profile's folder to its ".deleting" name, which
// start-up knows it may remove, so that a kill or a failure half-way through
// the removal never leaves a partly emptied folder under a profile's name.
// A folder that does not exist is not an error.
Result<void> set_folder_aside(fs::path const& app_dir, std::string_view dataset_id, ProfileHook const& hook) {
    if (auto ready = run_hook(hook, ProfileStep::SetFolderAside); !ready)
        return fail(folder_removal_failure(ready.error().message()));
    // Never the application-data folder itself: "default" was refused.
    auto const error = rename_folder(dataset_dir(app_dir, dataset_id), deleting_dir(app_dir, dataset_id));
    if (error && error != std::errc::no_such_file_or_directory) return fail(folder_removal_failure(error.message()));
    return {};
}

Result<void> remove_set_aside_folder(fs::path const& app_dir, std::string_view dataset_id, ProfileHook const& hook) {
    if (auto ready = run_hook(hook, ProfileStep::RemoveFolder); !ready)
        return fail(folder_removal_failure(ready.error().message()));
    std::error_code error;
    fs::remove_all(deleting_dir(app_dir, dataset_id), error);
    if (error) return fail(folder_removal_failure(error.message()));
    return {};
}

} // namespace

fs::path creating_dir(fs::path const& app_dir, std::string_view dataset_id) {
    return app_dir / kDatasetsFolderName / fmt::format("{}{}", dataset_id, kCreatingSuffix);
}

fs::path deleting_dir(fs::path const& app_dir, std::string_view dataset_id) {
    return app_dir / kDatasetsFolderName / fmt::format("{}{}", dataset_id, kDeletingSuffix);
}

std::string_view step_name(ProfileStep step) {
    switch (step) {
    case ProfileStep::RaiseCounter: return "raise counter";
    case ProfileStep::BuildFolder: return "build folder";
    case ProfileStep::MigrateDatabase: return "migrate database";
    case ProfileStep::MoveIntoPlace: return "move into place";
    case ProfileStep::ListProfile: return "list profile";
    case ProfileStep::UnlistProfile: return "unlist profile";
    case ProfileStep::SetFolderAside: return "set folder aside";
    case ProfileStep::RemoveFolder: return "remove folder";
    }
    return "unknown step";
}

Result<Dataset> create_local_dataset(fs::path const& app_dir, ProfileHook const& hook) {
    std::lock_guard registry_lock(REGISTRY_LOCK);
    auto entries = TRY(read_registry(registry_path(app_dir)));
    auto dataset_id = new_dataset_id();

    auto const number = next_local_label_number(read_label_sequence(app_dir), highest_local_label_number(entries));
    TRY(run_hook(hook, ProfileStep::RaiseCounter));
    TRY(write_label_sequence(app_dir, number));

    Dataset dataset{
        .id = std::move(dataset_id),
        .label = local_label(number),
        .kind = DatasetKind::Local,
        .cognito_sub = std::nullopt,
        .linked_from = std::nullopt,
        .is_default = false,
        .created_at = format_created_at(clock::now()),
    };

    TRY(ensure_dataset_id_free(entries, dataset.id, dataset_dir(app_dir, dataset.id)));
    TRY(add_new_profile(app_dir, entries, dataset, {}, hook));
    return dataset;
}

Result<void> add_new_profile(fs::path const& app_dir, std::vector<Dataset>& entries, Dataset const& dataset,
                             FillFolder const& fill, ProfileHook const& hook) {
    auto const building = creating_dir(app_dir, dataset.id);
    auto const folder = dataset_dir(app_dir, dataset.id);

    if (auto built = build_complete_folder(building, fill, hook); !built) {
        remove_folder_quietly(building);
        return built;
    }
    if (auto ready = run_hook(hook, ProfileStep::MoveIntoPlace); !ready) {
        remove_folder_quietly(building);
        return ready;
    }
    if (auto const error = rename_folder(building, folder); error) {
        remove_folder_quietly(building);
        return fail(folder_creation_failure(error.message()));
    }

    entries.push_back(dataset);
    auto listed = run_hook(hook, ProfileStep::ListProfile);
    if (listed) listed = write_registry(app_dir, entries);
    if (!listed) {
        // Not listed, so nobody can have opened it: the folder is still ours.
        entries.pop_back();
        remove_folder_quietly(folder);
        return listed;
    }
    return {};
}

Result<Dataset> rename_dataset(fs::path const& app_dir, std::string_view dataset_id, std::string_view label) {
    // Before the lock and the registry: a bad label wins over every other
    // failure.
    auto const trimmed = text::trim_white_space(label);
    TRY(check_label(trimmed));

    std::lock_guard registry_lock(REGISTRY_LOCK);
    auto entries = TRY(read_registry(registry_path(app_dir)));
    auto const entry = find_usable(entries, dataset_id);
    if (entry == entries.end()) return fail(unknown_dataset(dataset_id));
    if (entry->kind == DatasetKind::CloudLinked)
        return fail(refuse_dataset_id("A Lodra Cloud profile is named by its account"));

    entry->label = std::string(trimmed);
    TRY(write_registry(app_dir, entries));
    return *entry;
}

Result<void> delete_dataset(fs::path const& app_dir, std::string_view dataset_id,
                            std::optional<std::string_view> active_id, ForgetDataset const& forget,
                            ProfileHook const& hook) {
    std::lock_guard registry_lock(REGISTRY_LOCK);
    auto entries = TRY(read_registry(registry_path(app_dir)));
    TRY(check_deletable(entries, dataset_id, active_id));

    // The deleted entry still counts here, so its number is never reissued.
    auto const highest = std::max(read_label_sequence(app_dir), highest_local_label_number(entries));
    TRY(run_hook(hook, ProfileStep::RaiseCounter));
    TRY(write_label_sequence(app_dir, highest));

    // The deletion takes effect here. Unlisting comes before any removal, so
    // that no crash can leave a listed profile whose folder is gone.
    remove_dataset_entry(entries, dataset_id);
    TRY(run_hook(hook, ProfileStep::UnlistProfile));
    TRY(write_registry(app_dir, entries));

    // The credentials go once the folder is aside (or could not be moved):
    // a kill after that leaves only the ".deleting" folder, which start-up
    // removes along with whatever credentials are still stored.
    auto removed = set_folder_aside(app_dir, dataset_id, hook);
    if (forget) forget(dataset_id);
    if (removed) removed = remove_set_aside_folder(app_dir, dataset_id, hook);
    if (!removed)
        log::warn(kLogTarget, "Profile {} was deleted but its folder could not be removed: {}", dataset_id,
                  removed.error().message());
    return removed;
}

} // namespace lodra::storage::datasets
