// The net-worth commands of the page. record_net_worth_snapshot runs the
// same refresh of today's snapshot that every balance-moving write triggers,
// on request, and answers with the row as stored. The others only read: the
// live net worth, the snapshots of a period and their change, and the most
// recent points for the dashboard. Each body holds the DbState lock for its
// reads, which keeps them consistent with each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/net_worth.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_net_worth_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::net_worth {

Result<db::net_worth::NetWorthSnapshot> record_net_worth_snapshot(storage::DbState& state);
Result<db::net_worth::CurrentNetWorth> get_current_net_worth(storage::DbState& state);
Result<std::vector<db::net_worth::NetWorthSnapshot>> get_net_worth_history(storage::DbState& state, std::string period);
Result<db::net_worth::NetWorthChange> get_net_worth_change(storage::DbState& state, std::string period);
Result<std::vector<db::net_worth::NetWorthPoint>> get_recent_net_worth_snapshots(storage::DbState& state,
                                                                                 std::int32_t limit);

} // namespace lodra::commands::net_worth
