// "delete_all_data", the danger zone of the settings page: empties every data
// table of the active profile's database in one transaction, compacts the
// file, removes the "profiles" folder (every signed-in account's profile
// documents and pictures) and the active profile's "imports" folder (the
// statement pictures pasted for an import). Holds the DbState lock from
// start to end.
//
// What stays: the database file with its schema, `config`, `schema_version`
// and the AUTOINCREMENT counters; other profiles, the registry, credentials,
// caches and logs. The page restarts the program after a success.
//
// A failing delete or commit leaves every table as it was and touches no
// file. A failure after the commit (resolving the app folder, removing
// "profiles" or "imports") is the reply although the data is already gone.
#pragma once

#include <filesystem>

#include "commands/host.hpp"
#include "core/error.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_danger_zone_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::danger_zone {

inline constexpr char const* kLogTarget = "lodra_lib::commands::danger_zone";

// "delete_all_data".
Result<void> delete_all_data(Host& host, storage::DbState& state);

// Removes a profile's "imports" folder with everything in it; a missing one
// is fine. Failure: AppError::File "Failed to delete pasted statements: "
// and the system's text.
Result<void> remove_pasted_statements(std::filesystem::path const& folder);

} // namespace lodra::commands::danger_zone
