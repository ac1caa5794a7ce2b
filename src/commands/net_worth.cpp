/*
 * Binds the net-worth commands to the database layer. Registration ties a command name to a
 * function below and to the names its arguments arrive under; the function then makes a single
 * db::net_worth call inside with_database and returns its result or error unchanged. Nothing is
 * kept here between calls.
 */
#include "commands/net_worth.hpp"

#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_net_worth_commands(Registry& registry) {
    using storage::DbState;
    using namespace net_worth;
    // Registered as sync: where SyncCallLane is present, a history read sent after this request
    // sees the row it stored.
    registry.sync("record_net_worth_snapshot", &record_net_worth_snapshot, State<DbState>{"state"});
    registry.sync("get_current_net_worth", &get_current_net_worth, State<DbState>{"state"});
    registry.sync("get_net_worth_history", &get_net_worth_history, State<DbState>{"state"}, Arg<std::string>{"period"});
    registry.sync("get_net_worth_change", &get_net_worth_change, State<DbState>{"state"}, Arg<std::string>{"period"});
    registry.sync("get_recent_net_worth_snapshots", &get_recent_net_worth_snapshots, State<DbState>{"state"},
                  Arg<std::int32_t>{"limit"});
}

} // namespace lodra::commands

namespace lodra::commands::net_worth {

Result<db::net_worth::NetWorthSnapshot> record_net_worth_snapshot(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::net_worth::record_snapshot(connection); });
}

Result<db::net_worth::CurrentNetWorth> get_current_net_worth(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::net_worth::current_net_worth(connection); });
}

Result<std::vector<db::net_worth::NetWorthSnapshot>> get_net_worth_history(storage::DbState& state,
                                                                           std::string period) {
    // The lambda borrows `period` instead of copying it. That holds because with_database returns
    // the lambda's own result, so the lambda has finished before `period` goes away.
    return state.with_database(
        [&](db::Connection& connection) { return db::net_worth::snapshot_history(connection, period); });
}

Result<db::net_worth::NetWorthChange> get_net_worth_change(storage::DbState& state, std::string period) {
    return state.with_database(
        [&](db::Connection& connection) { return db::net_worth::net_worth_change(connection, period); });
}

Result<std::vector<db::net_worth::NetWorthPoint>> get_recent_net_worth_snapshots(storage::DbState& state,
                                                                                 std::int32_t limit) {
    // No range is applied to `limit` here: zero and negative values reach recent_snapshots as
    // sent.
    return state.with_database(
        [&](db::Connection& connection) { return db::net_worth::recent_snapshots(connection, limit); });
}

} // namespace lodra::commands::net_worth
