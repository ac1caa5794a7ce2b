/*
 * Registers the financial-health commands and answers each by handing the connection from DbState
 * to db::financial_health. Both reads start from the same compute_core call: the summary is made
 * from its result alone, the detail from its result and the connection. The setter passes its
 * value on without a check of its own.
 */
#include "commands/financial_health.hpp"

#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_financial_health_commands(Registry& registry) {
    using namespace financial_health;
    State<storage::DbState> const state{"state"};
    // The descriptors after each function stand in the order of its parameters, so a changed
    // signature needs its line here changed too.
    registry.sync("get_financial_health_summary", &get_financial_health_summary, state);
    registry.sync("get_financial_health_detail", &get_financial_health_detail, state);
    registry.sync("set_emergency_fund_target", &set_emergency_fund_target, state, Arg<std::int64_t>{"months"});
}

} // namespace lodra::commands

namespace lodra::commands::financial_health {

namespace health = db::financial_health;

Result<health::FinancialHealthSummary> get_financial_health_summary(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) -> Result<health::FinancialHealthSummary> {
        return health::summary(TRY(health::compute_core(connection)));
    });
}

Result<health::FinancialHealthDetail> get_financial_health_detail(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) -> Result<health::FinancialHealthDetail> {
        auto const core = TRY(health::compute_core(connection));
        // The waterfall comes from the same run as the core, so the two cannot disagree.
        return health::detail(connection, core, core.waterfall);
    });
}

Result<void> set_emergency_fund_target(storage::DbState& state, std::int64_t months) {
    return state.with_database(
        [&](db::Connection& connection) { return health::set_emergency_fund_target(connection, months); });
}

} // namespace lodra::commands::financial_health
