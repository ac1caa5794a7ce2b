// "delete_all_data", the danger zone of the settings page: empties every data
// table of the active profile's database in one transaction, compacts the
// file, and removes the "profiles" folder (every signed-in account's profile
// documents and pictures). Holds the DbState lock from start to end.
//
// What stays: the database file with its schema, `config`, `schema_version`
// and the AUTOINCREMENT counters; other profiles, the registry, credentials,
// caches and logs. The page restarts the program after a success.
//
// A failing delete or commit leaves every table as it was and touches no
// file. A failure after the commit (resolving the app folder, removing
// "profiles") is the reply although the data is already gone.
#pragma once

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

} // namespace lodra::commands::danger_zone
