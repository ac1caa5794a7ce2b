#include "storage/local_datasets.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/text.hpp"
#include "db/database.hpp"

namespace lodra::storage::datasets {

namespace {

AppError refuse_dataset_id(std::string message) { return AppError::validation(std::move(message), "dataset_id"); }

AppError unknown_dataset(std::string_view dataset_id) {
    return refuse_dataset_id(fmt::format("Unknown dataset: {}", dataset_id));
}

// Best-effort removal after a failed creation; its own failure would only
// hide the error that matters.
void remove_folder_quietly(std::filesystem::path const& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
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

} // namespace

Result<Dataset> create_local_dataset(std::filesystem::path const& app_dir) {
    std::lock_guard registry_lock(REGISTRY_LOCK);
    auto entries = TRY(read_registry(registry_path(app_dir)));
    auto dataset_id = new_dataset_id();

    auto const number = next_local_label_number(read_label_sequence(app_dir), highest_local_label_number(entries));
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
    TRY(add_new_profile(app_dir, entries, dataset));
    return dataset;
}

Result<void> add_new_profile(std::filesystem::path const& app_dir, std::vector<Dataset>& entries,
                             Dataset const& dataset) {
    auto const folder = dataset_dir(app_dir, dataset.id);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(AppError::file("Failed to create dataset directory: " + error.message()));

    // Opened only to create the file and apply every migration; the
    // connection closes again at the end of this statement.
    if (auto opened = db::open_dataset_database(folder); !opened) {
        remove_folder_quietly(folder);
        return fail(std::move(opened).error());
    }

    entries.push_back(dataset);
    if (auto written = write_registry(app_dir, entries); !written) {
        entries.pop_back();
        remove_folder_quietly(folder);
        return fail(std::move(written).error());
    }
    return {};
}

Result<Dataset> rename_dataset(std::filesystem::path const& app_dir, std::string_view dataset_id,
                               std::string_view label) {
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

Result<void> delete_dataset(std::filesystem::path const& app_dir, std::string_view dataset_id,
                            std::optional<std::string_view> active_id, ForgetDataset const& forget) {
    std::lock_guard registry_lock(REGISTRY_LOCK);
    auto entries = TRY(read_registry(registry_path(app_dir)));

    // The refusals, in this order; none of them changes anything.
    if (!is_usable_id(dataset_id)) return fail(unknown_dataset(dataset_id));
    if (dataset_id == kDefaultDatasetId) return fail(refuse_dataset_id("The Default profile cannot be deleted"));
    if (active_id && *active_id == dataset_id)
        return fail(refuse_dataset_id("The profile you are using cannot be deleted"));
    auto const entry = find_usable(entries, dataset_id);
    if (entry == entries.end()) return fail(unknown_dataset(dataset_id));
    if (entry->is_default) return fail(refuse_dataset_id("The Default profile cannot be deleted"));
    if (entry->kind == DatasetKind::CloudLinked)
        return fail(refuse_dataset_id("A Lodra Cloud profile cannot be deleted here"));

    // The deleted entry still counts here, so its number is never reissued.
    auto const highest = std::max(read_label_sequence(app_dir), highest_local_label_number(entries));
    TRY(write_label_sequence(app_dir, highest));

    // Never the application-data folder itself: "default" was refused above.
    std::error_code error;
    std::filesystem::remove_all(dataset_dir(app_dir, dataset_id), error);
    if (error && error != std::errc::no_such_file_or_directory)
        return fail(AppError::file("Failed to remove the profile directory: " + error.message()));

    remove_dataset_entry(entries, dataset_id);
    TRY(write_registry(app_dir, entries));

    if (forget) forget(dataset_id);
    return {};
}

} // namespace lodra::storage::datasets
