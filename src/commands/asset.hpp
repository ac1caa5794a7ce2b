// The passive-asset commands of the page: list, create, rename or retype,
// revalue and delete.
//
// Each body holds the DbState lock from its first read to its last side
// record, so the old value read for the audit row belongs to the state the
// change replaces. After a successful change come the side records
// (commands/side_records.hpp): the "passive_asset" audit row, then a refresh
// of today's net-worth snapshot after create, revalue and delete. A rename or
// retype refreshes nothing: the day's breakdown keeps the old bucket until
// the next refresh, and the total does not move. Failures of side records are
// logged at ERROR under "lodra_lib::commands::asset" and never fail the
// command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/asset.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_asset_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::asset {

inline constexpr char const* kLogTarget = "lodra_lib::commands::asset";

using db::asset::PassiveAsset;

// The compact JSON of the asset as stored, or nothing when it cannot be read:
// the old value of an audit row.
std::optional<std::string> load_asset(db::Connection& connection, std::int64_t id);

Result<std::vector<PassiveAsset>> get_assets(storage::DbState& state);
Result<PassiveAsset> create_asset(storage::DbState& state, std::string name, std::string asset_type,
                                  std::int64_t value_cents);
Result<PassiveAsset> update_asset(storage::DbState& state, std::int64_t id, std::string name, std::string asset_type);
Result<PassiveAsset> update_asset_value(storage::DbState& state, std::int64_t id, std::int64_t value_cents);
Result<void> delete_asset(storage::DbState& state, std::int64_t id);

} // namespace lodra::commands::asset
