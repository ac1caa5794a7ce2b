// The spending-trends command of the page: spending per category and month
// over a window of recent months, the month totals, and each category's
// average against its target.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/spending_trends.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_spending_trends_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::spending_trends {

struct SpendingTrends {
    std::vector<db::spending_trends::CategoryMonthSpend> by_category;
    std::vector<db::spending_trends::MonthTotal> totals;
    std::vector<db::spending_trends::CategoryCompareRow> category_compare;

    OrderedJson to_json() const;
};

// The page offers 3, 6 and 12 months; any other count goes to the nearest
// offer at or above it, counts up to 2 to 3 and counts above 12 to 12.
std::int32_t normalize_months(std::int32_t months);

Result<SpendingTrends> get_spending_trends(storage::DbState& state, std::int32_t months);

} // namespace lodra::commands::spending_trends
