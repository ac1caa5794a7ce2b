/*
 * Registers the yearly-summary command and answers it with one query function run on the state's
 * connection.
 */
#include "commands/yearly_summary.hpp"

#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_yearly_summary_commands(Registry& registry) {
    registry.sync("get_yearly_summary", &yearly_summary::get_yearly_summary, State<storage::DbState>{"state"},
                  Arg<std::int32_t>{"year"});
}

} // namespace lodra::commands

namespace lodra::commands::yearly_summary {

Result<db::yearly_summary::YearlySummary> get_yearly_summary(storage::DbState& state, std::int32_t year) {
    // The year is captured by value and passed on without a range check here.
    return state.with_database(
        [year](db::Connection& connection) { return db::yearly_summary::yearly_summary(connection, year); });
}

} // namespace lodra::commands::yearly_summary
