// Spending over a window of recent months: per category and month, per month,
// and each category's average month against its budget target.
//
// The window starts on the first day of the month `months` months before the
// current UTC month (the pinnable clock's, bound as a parameter) and has no
// upper end, so it holds the complete earlier months, the current month so
// far and anything dated later. Dates are compared as text. An expense whose
// date SQLite cannot read as a date belongs to no month: it is left out of
// every bucket (as the budget's month views leave it out).
//
// The comparison rows travel on: the page sends them back to the trends
// insight, which reads them with read_compare_rows.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db::spending_trends {

struct CategoryMonthSpend {
    std::string month; // "YYYY-MM"
    std::int64_t category_id = 0;
    std::string category_name;
    std::int64_t spent_cents = 0;

    OrderedJson to_json() const;
    friend bool operator==(CategoryMonthSpend const&, CategoryMonthSpend const&) = default;
};

// One month's spending; also an element of the yearly summary.
struct MonthTotal {
    std::string month; // "YYYY-MM"
    std::int64_t total_cents = 0;

    OrderedJson to_json() const;
    friend bool operator==(MonthTotal const&, MonthTotal const&) = default;
};

struct CategoryCompareRow {
    std::int64_t category_id = 0;
    std::string category_name;
    std::int64_t avg_cents = 0;
    std::optional<std::int64_t> target_cents = std::nullopt; // none when the category is not live
    std::optional<std::int32_t> delta_pct = std::nullopt;    // none unless the live target is above 0
    std::string status = {};                                 // "no_target", "on_track", "under" or "over"

    OrderedJson to_json() const;
    friend bool operator==(CategoryCompareRow const&, CategoryCompareRow const&) = default;
};

} // namespace lodra::db::spending_trends

namespace lodra {
template <>
struct RecordTraits<db::spending_trends::CategoryMonthSpend> {
    using Row = db::spending_trends::CategoryMonthSpend;
    static constexpr std::string_view name = "CategoryMonthSpend";
    static constexpr auto fields =
        std::make_tuple(field("month", &Row::month), field("category_id", &Row::category_id),
                        field("category_name", &Row::category_name), field("spent_cents", &Row::spent_cents));
};
template <>
struct RecordTraits<db::spending_trends::MonthTotal> {
    using Row = db::spending_trends::MonthTotal;
    static constexpr std::string_view name = "MonthTotal";
    static constexpr auto fields =
        std::make_tuple(field("month", &Row::month), field("total_cents", &Row::total_cents));
};
template <>
struct RecordTraits<db::spending_trends::CategoryCompareRow> {
    using Row = db::spending_trends::CategoryCompareRow;
    static constexpr std::string_view name = "CategoryCompareRow";
    static constexpr auto fields =
        std::make_tuple(field("category_id", &Row::category_id), field("category_name", &Row::category_name),
                        field("avg_cents", &Row::avg_cents), field("target_cents", &Row::target_cents),
                        field("delta_pct", &Row::delta_pct), field("status", &Row::status));
};
} // namespace lodra

namespace lodra::db::spending_trends {

// Category id to target_cents, for every live category.
using TargetMap = std::unordered_map<std::int64_t, std::int64_t>;

// Month and category pairs with spending in the window (soft-deleted
// categories included), by month, then largest spending first.
Result<std::vector<CategoryMonthSpend>> category_monthly_spend(Connection& connection, std::int32_t months);

// Months with spending in the window, oldest first; no zero rows.
Result<std::vector<MonthTotal>> monthly_totals(Connection& connection, std::int32_t months);

Result<TargetMap> category_targets(Connection& connection);

// Each category of `rows`: its spending summed and divided by `months` (at
// least 1), rounded half away from zero, against its target; largest average
// first, equal averages in the order their categories first appear in `rows`.
// Sums and differences are checked: one that leaves the 64-bit range is
// AppError::Validation "Amount is out of range".
Result<std::vector<CategoryCompareRow>> compare_categories(std::vector<CategoryMonthSpend> const& rows,
                                                           std::int32_t months, TargetMap const& targets);

// "no_target" without a target above 0; "on_track" within 10 % of it (10 %
// itself included); "under" below nine tenths of it; otherwise "over".
std::string category_status(std::int64_t avg_cents, std::optional<std::int64_t> target_cents);

// Comparison rows read back from the JSON text of an array of them: the four
// required keys, the two optional ones missing or null, integers written as
// integers within their width, any status text, other keys ignored, no key
// twice. The first broken row fails the whole text, with the reason.
std::expected<CategoryCompareRow, std::string> read_compare_row(Json const& object);
std::expected<std::vector<CategoryCompareRow>, std::string> read_compare_rows(std::string_view text);

} // namespace lodra::db::spending_trends
