// The net-worth commands of the page. record_net_worth_snapshot runs the
// same refresh of today's snapshot that every balance-moving write triggers,
// on request, and answers with the row as stored.
#pragma once

#include "core/error.hpp"
#include "db/net_worth.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_net_worth_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::net_worth {

Result<db::net_worth::NetWorthSnapshot> record_net_worth_snapshot(storage::DbState& state);

} // namespace lodra::commands::net_worth
