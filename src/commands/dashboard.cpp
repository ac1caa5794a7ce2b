/*
 * Binds three dashboard queries to their command names and forwards each call to the database
 * layer. Registration pairs a handler with one descriptor per parameter, in the order of the
 * handler's own parameters. A handler passes a lambda to with_database, which supplies the
 * connection, and hands the query's result or error back unchanged. Nothing is kept between calls,
 * so the commands may come in any order.
 */
#include "commands/dashboard.hpp"

#include <algorithm>
#include <limits>

#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_dashboard_commands(Registry& registry) {
    using namespace dashboard;
    using storage::DbState;
    registry.sync("get_budget_summary", &get_budget_summary, State<DbState>{"state"}, Arg<std::int32_t>{"year"},
                  Arg<std::int32_t>{"month"});
    registry.sync("get_spending_breakdown", &get_spending_breakdown, State<DbState>{"state"}, Arg<std::int32_t>{"year"},
                  Arg<std::int32_t>{"month"});
    registry.sync("get_top_budget_categories", &get_top_budget_categories, State<DbState>{"state"},
                  Arg<std::int32_t>{"year"}, Arg<std::int32_t>{"month"}, Arg<std::uint64_t>{"limit"});
}

} // namespace lodra::commands

namespace lodra::commands::dashboard {

Result<db::dashboard::BudgetSummary> get_budget_summary(storage::DbState& state, std::int32_t year,
                                                        std::int32_t month) {
    return state.with_database(
        [&](db::Connection& connection) { return db::dashboard::budget_summary(connection, year, month); });
}

Result<std::vector<db::dashboard::CategorySpend>> get_spending_breakdown(storage::DbState& state, std::int32_t year,
                                                                         std::int32_t month) {
    return state.with_database(
        [&](db::Connection& connection) { return db::dashboard::spending_breakdown(connection, year, month); });
}

Result<std::vector<db::dashboard::TopBudgetCategory>>
get_top_budget_categories(storage::DbState& state, std::int32_t year, std::int32_t month, std::uint64_t limit) {
    // SQLite's LIMIT is signed; the largest signed value already means "every row".
    auto const bounded = static_cast<std::int64_t>(
        std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    // The bound is applied while the value is still unsigned, since a bare cast could turn a huge
    // limit negative. A limit of 5 stays 5, while 18446744073709551615 becomes 9223372036854775807
    // instead of -1.
    return state.with_database([&](db::Connection& connection) {
        return db::dashboard::top_budget_categories(connection, year, month, bounded);
    });
}

} // namespace lodra::commands::dashboard
