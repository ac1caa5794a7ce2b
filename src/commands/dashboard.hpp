// The dashboard's commands: the month's budget summary, spending per
// category and top budget categories. Each runs its one read under the
// DbState lock; none validates the year, month or limit (a month that does
// not exist simply matches no expense).
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "db/dashboard.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_dashboard_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::dashboard {

Result<db::dashboard::BudgetSummary> get_budget_summary(storage::DbState& state, std::int32_t year, std::int32_t month);
Result<std::vector<db::dashboard::CategorySpend>> get_spending_breakdown(storage::DbState& state, std::int32_t year,
                                                                         std::int32_t month);
// A limit beyond the signed 64-bit range lists every row.
Result<std::vector<db::dashboard::TopBudgetCategory>>
get_top_budget_categories(storage::DbState& state, std::int32_t year, std::int32_t month, std::uint64_t limit);

} // namespace lodra::commands::dashboard
