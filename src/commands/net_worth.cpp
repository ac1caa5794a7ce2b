#include "commands/net_worth.hpp"

#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_net_worth_commands(Registry& registry) {
    registry.sync("record_net_worth_snapshot", &net_worth::record_net_worth_snapshot, State<storage::DbState>{"state"});
}

} // namespace lodra::commands

namespace lodra::commands::net_worth {

Result<db::net_worth::NetWorthSnapshot> record_net_worth_snapshot(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::net_worth::record_snapshot(connection); });
}

} // namespace lodra::commands::net_worth
