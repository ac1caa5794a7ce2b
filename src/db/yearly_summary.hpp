// The figures of one calendar year: spending, income and their difference,
// how net worth moved, spending by category and by month, and the years that
// hold data. Reads only.
//
// A year's range runs from its 1 January to its 31 December, or to today for
// the current year; "current" and "today" are the local calendar's (the
// pinnable clock in the process's time zone). Both ends are inclusive and
// compared with the stored dates as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"
#include "db/dashboard.hpp"
#include "db/spending_trends.hpp"

namespace lodra::db::yearly_summary {

// One category's spending in a range: the dashboard's record.
using dashboard::CategorySpend;

using spending_trends::MonthTotal;

struct YearlySummary {
    std::int32_t year = 0;
    bool is_current_year = false;
    std::int64_t total_spent_cents = 0;
    std::int64_t total_income_cents = 0;
    std::int64_t cash_flow_net_cents = 0;
    std::optional<std::int64_t> net_worth_gain_cents; // none without a starting snapshot
    bool net_worth_gain_available = false;
    std::vector<CategorySpend> top_categories;
    std::vector<MonthTotal> monthly_totals; // always twelve, January first
    std::vector<CategorySpend> all_categories;
    std::vector<std::int32_t> available_years; // newest first, the current year always among them

    OrderedJson to_json() const;
};

struct YearRange {
    std::string first_day; // "YYYY-01-01", the year zero-padded to four digits
    std::string last_day;  // "YYYY-12-31", or today's local date for the current year
    friend bool operator==(YearRange const&, YearRange const&) = default;
};

// The year of the local calendar's today.
std::int32_t current_year();

YearRange year_range(std::int32_t year, bool is_current_year);

Result<YearlySummary> yearly_summary(Connection& connection, std::int32_t year);

// Categories with spending in the range (soft-deleted ones included), largest
// spending first, equal spending by name; with top_only the first three.
Result<std::vector<CategorySpend>> category_spend(Connection& connection, std::string const& first_day,
                                                  std::string const& last_day, bool top_only);

// The total of the latest snapshot dated in that year ("YYYY"), if any.
Result<std::optional<std::int64_t>> year_end_net_worth(Connection& connection, std::string const& year_text);

// Years of expenses and income entries, plus the current year, newest first.
Result<std::vector<std::int32_t>> available_years(Connection& connection);

} // namespace lodra::db::yearly_summary
