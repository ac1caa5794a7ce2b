/*
 * Offers one page command whose only parameter is the shared DbState: the registered function runs
 * projection_input on the database connection and hands its result or error back unchanged, with
 * no audit row.
 */
#include "commands/projection.hpp"

#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_projection_commands(Registry& registry) {
    registry.sync("get_projection_input", &projection::get_projection_input, State<storage::DbState>{"state"});
}

} // namespace lodra::commands

namespace lodra::commands::projection {

Result<db::projection::ProjectionInput> get_projection_input(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::projection::projection_input(connection); });
}

} // namespace lodra::commands::projection
