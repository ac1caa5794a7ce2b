#include "commands/danger_zone.hpp"

#include <filesystem>
#include <system_error>

#include "commands/import_files.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/logging.hpp"
#include "db/danger_zone.hpp"
#include "storage/profile_store.hpp"

namespace lodra::commands {

void register_danger_zone_commands(Registry& registry) {
    registry.sync("delete_all_data", &danger_zone::delete_all_data, App{"app"}, State<storage::DbState>{"state"});
}

} // namespace lodra::commands

namespace lodra::commands::danger_zone {

Result<void> delete_all_data(Host& host, storage::DbState& state) {
    auto guard = TRY(state.lock_open()); // held to the end
    auto& connection = *guard->connection;

    auto const removed = TRY(db::danger_zone::wipe_all_tables(connection));
    log::info(kLogTarget, "Danger Zone wipe complete: {} rows deleted", removed);

    // The data is gone either way; a file that stays large is no failure.
    if (auto compacted = db::danger_zone::compact(connection); !compacted)
        log::warn(kLogTarget, "Post-wipe checkpoint/vacuum failed: {}", compacted.error().display());

    auto const app_dir = TRY(host.app_data_dir());
    TRY(storage::profile_store::remove_profiles_dir(storage::profile_store::profiles_dir(app_dir)));
    if (guard->dataset_id) TRY(remove_pasted_statements(import::staging_folder(app_dir, *guard->dataset_id)));
    return {};
}

Result<void> remove_pasted_statements(std::filesystem::path const& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error); // a link is removed, never followed; a missing folder is no error
    if (error) return fail(AppError::file("Failed to delete pasted statements: " + error.message()));
    return {};
}

} // namespace lodra::commands::danger_zone
