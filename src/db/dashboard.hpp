// The dashboard's figures for one calendar month: the budget summary, the
// spending per category and the top budget categories. Read-only; every
// figure is an aggregate statement run afresh on each call.
//
// The month is matched as text: the year zero-padded to four digits and the
// month to two are compared with strftime('%Y') and strftime('%m') of each
// expense's date, so month 0 or 13 matches nothing and year 999 reads "0999".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db::dashboard {

// One category's spending; also the rows of the yearly summary's lists.
struct CategorySpend {
    std::int64_t category_id = 0;
    std::string category_name;
    std::int64_t spent_cents = 0;

    OrderedJson to_json() const;
    friend bool operator==(CategorySpend const&, CategorySpend const&) = default;
};

} // namespace lodra::db::dashboard

namespace lodra {
template <>
struct RecordTraits<db::dashboard::CategorySpend> {
    using CategorySpend = db::dashboard::CategorySpend;
    static constexpr std::string_view name = "CategorySpend";
    static constexpr auto fields = std::make_tuple(field("category_id", &CategorySpend::category_id),
                                                   field("category_name", &CategorySpend::category_name),
                                                   field("spent_cents", &CategorySpend::spent_cents));
};
} // namespace lodra

namespace lodra::db::dashboard {

struct BudgetSummary {
    std::int64_t total_target_cents = 0; // live categories only
    std::int64_t total_spent_cents = 0;  // every expense of the month, deleted categories too
    std::int64_t remaining_cents = 0;    // negative when overspent
    std::string month;                   // "YYYY-MM" as built from the arguments
    std::int64_t average_monthly_income_cents = 0;
    std::int64_t income_month_count = 0;

    OrderedJson to_json() const;
    friend bool operator==(BudgetSummary const&, BudgetSummary const&) = default;
};

} // namespace lodra::db::dashboard

namespace lodra {
template <>
struct RecordTraits<db::dashboard::BudgetSummary> {
    using BudgetSummary = db::dashboard::BudgetSummary;
    static constexpr std::string_view name = "BudgetSummary";
    static constexpr auto fields = std::make_tuple(
        field("total_target_cents", &BudgetSummary::total_target_cents),
        field("total_spent_cents", &BudgetSummary::total_spent_cents),
        field("remaining_cents", &BudgetSummary::remaining_cents), field("month", &BudgetSummary::month),
        field("average_monthly_income_cents", &BudgetSummary::average_monthly_income_cents),
        field("income_month_count", &BudgetSummary::income_month_count));
};
} // namespace lodra

namespace lodra::db::dashboard {

struct TopBudgetCategory {
    std::int64_t id = 0;
    std::string name;
    std::string group_name;
    std::int64_t target_cents = 0; // as stored, also for a deleted category
    std::int64_t spent_cents = 0;
    double percentage = 0.0; // spent / target * 100, unrounded; 0 when the target is 0 or less

    OrderedJson to_json() const;
    friend bool operator==(TopBudgetCategory const&, TopBudgetCategory const&) = default;
};

// The month's texts as the statements compare them: ("0999", "03").
std::string year_text(std::int32_t year);
std::string month_text(std::int32_t month);

// Targets of live categories against the month's spending, with the average
// monthly income (over all months before the current one, whatever month is
// asked for). The target-minus-spent difference is checked: one that leaves
// the 64-bit range is "Amount is out of range".
Result<BudgetSummary> budget_summary(Connection& connection, std::int32_t year, std::int32_t month);

// Categories with spending in the month, deleted ones included, largest first.
Result<std::vector<CategorySpend>> spending_breakdown(Connection& connection, std::int32_t year, std::int32_t month);

// Live categories and deleted ones with spending in the month, largest
// spending first, at most `limit` rows.
Result<std::vector<TopBudgetCategory>> top_budget_categories(Connection& connection, std::int32_t year,
                                                             std::int32_t month, std::int64_t limit);

} // namespace lodra::db::dashboard
