/*
 * Sums expenses over a window of recent months and sets each category's average month against its
 * target. Both database summaries first try window_sums, which adds the rows up in C++, and run a
 * grouping statement only when it gives no answer, so the two paths must agree on rows and order.
 * compare_categories touches no database: its caller hands it the monthly rows and the target map.
 * Its result can travel as JSON and come back through read_compare_rows. No function here keeps
 * state between calls.
 */
#include "db/spending_trends.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "core/clock.hpp"
#include "core/money.hpp"
#include "core/record_json.hpp"
#include "core/strict_json.hpp"
#include "db/month_totals.hpp"

namespace lodra::db::spending_trends {

namespace {

// The first day of the window, worked out by the database from the pinnable
// clock's UTC time (?2) and the number of earlier months (?1).
constexpr char const* kWindowStart = "date(?2, 'unixepoch', 'start of month', printf('-%d months', ?1))";

// Whole seconds, the unit the 'unixepoch' modifier in kWindowStart reads.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

// Rounded half away from zero; an average can only come near the ends of the
// range from a sum there, and then keeps to the end.
std::int64_t round_half_away(double value) {
    auto const rounded = std::round(value);
    // 2^63 is exact as a double while the largest int64 is not, so the test is against 2^63 and
    // includes it. The lower end, -2^63, is itself a valid int64, hence the strict comparison
    // there.
    if (rounded >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

// Converting a double outside the target type's range is undefined, so the clamp must come before
// the cast; both int32 ends are exact as doubles.
std::int32_t clamp_to_int32(double value) {
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, lowest, highest));
}

// The window's expenses summed per month and category in one scan of the date
// index, each month read off the date text (db/month_totals) instead of
// SQLite grouping by strftime, which sorts every row of the window. None
// where the rows hold what that reading does not model (an amount that is
// not a non-negative integer, a category id that is not an integer, a month
// outside 0000-9999, a sum past the 64-bit range): the statement then
// answers, and reports what SQLite would.
using WindowSums = std::map<std::pair<month_totals::Month, std::int64_t>, std::int64_t>;

Result<std::optional<WindowSums>> window_sums(Connection& connection, std::int32_t months) {
    auto start = TRY(connection.prepare(std::string("SELECT ") + kWindowStart));
    TRY(start.bind(1, static_cast<std::int64_t>(months)));
    TRY(start.bind(2, now_seconds()));
    // A NULL start (a negative count builds '--3 months', which SQLite does not accept) gives an
    // empty map, not an empty optional: the statement's date >= NULL would match no row either, so
    // this is a full answer.
    if (!TRY(start.step()) || start.is_null(0)) return std::optional<WindowSums>(WindowSums{});
    // No ORDER BY is needed, since the map puts the sums in order by month, then category id.
    auto scan = TRY(connection.prepare("SELECT date, amount_cents, budget_category_id FROM expenses WHERE date >= ?1"));
    TRY(scan.bind(1, start.column_text(0)));
    month_totals::RowMonths row_months(connection);
    WindowSums sums;
    std::int64_t total = 0;
    while (TRY(scan.step())) {
        // Two separate answers: `modelled` false gives up on the whole scan, while a modelled date
        // without a month only keeps its row out of the buckets.
        auto const [modelled, month] = TRY(row_months.month_of(scan, 0));
        // An SQLite column may hold a value of another type than declared, so the types are
        // checked before the integers are read.
        if (!modelled || scan.column_type(1) != Statement::ColumnType::Integer ||
            scan.column_type(2) != Statement::ColumnType::Integer)
            return std::optional<WindowSums>();
        auto const cents = scan.column_int64(1);
        // One running total guards every bucket. With no negative amounts, no sum over part of the
        // rows can exceed the total of all of them, so the unchecked additions below and in
        // monthly_totals cannot overflow.
        if (cents < 0 || __builtin_add_overflow(total, cents, &total)) return std::optional<WindowSums>();
        if (month) sums[{*month, scan.column_int64(2)}] += cents;
    }
    return std::optional<WindowSums>(std::move(sums));
}

// The names of the categories, soft-deleted ones included.
Result<std::unordered_map<std::int64_t, std::string>> category_names(Connection& connection) {
    // No filter on deleted_at, so past spending in a deleted category keeps its name, as in the
    // statement's join.
    auto statement = TRY(connection.prepare("SELECT id, name FROM budget_categories"));
    std::unordered_map<std::int64_t, std::string> names;
    while (TRY(statement.step())) names.emplace(statement.column_int64(0), statement.column_text(1));
    return names;
}

} // namespace

OrderedJson CategoryMonthSpend::to_json() const { return record::to_json(*this); }
OrderedJson MonthTotal::to_json() const { return record::to_json(*this); }
OrderedJson CategoryCompareRow::to_json() const { return record::to_json(*this); }

Result<std::vector<CategoryMonthSpend>> category_monthly_spend(Connection& connection, std::int32_t months) {
    // Tests only whether there is an answer: an empty map is one and returns no rows, without
    // running the statement.
    if (auto const sums = TRY(window_sums(connection, months))) {
        auto const names = TRY(category_names(connection));
        std::vector<CategoryMonthSpend> rows;
        for (auto const& [key, cents] : *sums) {
            auto const name = names.find(key.second);
            if (name == names.end()) continue; // the statement's join leaves such rows out
            rows.push_back({month_totals::month_text(key.first), key.second, name->second, cents});
        }
        // By month, then largest spending first; equal spending in a month
        // keeps the category order the grouping gives.
        std::ranges::stable_sort(rows, [](CategoryMonthSpend const& left, CategoryMonthSpend const& right) {
            // Comparing the texts gives calendar order because "YYYY-MM" has a fixed width.
            if (left.month != right.month) return left.month < right.month;
            return left.spent_cents > right.spent_cents;
        });
        return rows;
    }
    // Reached only when window_sums declined. The join drops expenses without a category row,
    // HAVING drops dates strftime cannot read, and a SUM past 64 bits is an SQLite error that TRY
    // passes to the caller.
    auto statement =
        TRY(connection.prepare(std::string("SELECT strftime('%Y-%m', e.date) AS month, bc.id AS category_id, "
                                           "bc.name AS category_name, SUM(e.amount_cents) AS spent_cents "
                                           "FROM expenses e "
                                           "JOIN budget_categories bc ON e.budget_category_id = bc.id "
                                           "WHERE e.date >= ") +
                               kWindowStart +
                               " GROUP BY month, bc.id HAVING month IS NOT NULL "
                               "ORDER BY month, spent_cents DESC"));
    TRY(statement.bind(1, static_cast<std::int64_t>(months)));
    TRY(statement.bind(2, now_seconds()));
    std::vector<CategoryMonthSpend> rows;
    while (TRY(statement.step()))
        rows.push_back(
            {statement.column_text(0), statement.column_int64(1), statement.column_text(2), statement.column_int64(3)});
    return rows;
}

// Neither path looks at budget_categories, so an expense whose category has no row counts here
// although category_monthly_spend leaves it out.
Result<std::vector<MonthTotal>> monthly_totals(Connection& connection, std::int32_t months) {
    if (auto const sums = TRY(window_sums(connection, months))) {
        std::vector<MonthTotal> rows;
        for (auto const& [key, cents] : *sums) {
            // The map is ordered by month first, so a month's categories are adjacent and
            // comparing with the last row is enough to start a new one.
            if (rows.empty() || rows.back().month != month_totals::month_text(key.first))
                rows.push_back({month_totals::month_text(key.first), 0});
            rows.back().total_cents += cents;
        }
        return rows;
    }
    auto statement = TRY(
        connection.prepare(std::string("SELECT strftime('%Y-%m', e.date) AS month, SUM(e.amount_cents) AS total_cents "
                                       "FROM expenses e WHERE e.date >= ") +
                           kWindowStart + " GROUP BY month HAVING month IS NOT NULL ORDER BY month"));
    TRY(statement.bind(1, static_cast<std::int64_t>(months)));
    TRY(statement.bind(2, now_seconds()));
    std::vector<MonthTotal> rows;
    while (TRY(statement.step())) rows.push_back({statement.column_text(0), statement.column_int64(1)});
    return rows;
}

// A deleted category is absent from the map, which compare_categories turns into a row with no
// target and status "no_target".
Result<TargetMap> category_targets(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT id, target_cents FROM budget_categories WHERE deleted_at IS NULL"));
    TargetMap targets;
    while (TRY(statement.step())) targets[statement.column_int64(0)] = statement.column_int64(1);
    return targets;
}

Result<std::vector<CategoryCompareRow>> compare_categories(std::vector<CategoryMonthSpend> const& rows,
                                                           std::int32_t months, TargetMap const& targets) {
    // A count of zero or below divides by 1, so the average is then the plain sum.
    double const divisor = std::max(months, 1);

    // Per category, in order of first appearance: its name and summed spending.
    std::vector<CategoryCompareRow> compared;
    // Runs parallel to `compared`: index i means the same category in both, so they must grow
    // together. The totals stay integers here and are divided only once, at the end.
    std::vector<std::int64_t> sums;
    std::unordered_map<std::int64_t, std::size_t> index_of;
    for (auto const& row : rows) {
        // The index offered is the slot the new row is about to take, so it is taken before the
        // push_back. For a known category nothing is inserted and `found` gives its earlier slot;
        // the name from the first appearance stays.
        auto const [found, inserted] = index_of.try_emplace(row.category_id, compared.size());
        if (inserted) {
            compared.push_back({.category_id = row.category_id, .category_name = row.category_name});
            sums.push_back(0);
        }
        auto& sum = sums[found->second];
        sum = TRY(money::add(sum, row.spent_cents, "avg_cents"));
    }

    for (std::size_t i = 0; i < compared.size(); ++i) {
        auto& row = compared[i];
        // For example, 1001 cents over 2 months is 500.5 and becomes 501.
        row.avg_cents = round_half_away(static_cast<double>(sums[i]) / divisor);
        if (auto const target = targets.find(row.category_id); target != targets.end())
            row.target_cents = target->second;
        row.status = category_status(row.avg_cents, row.target_cents);
        // The test for a target above 0 also keeps the division below from dividing by zero.
        if (row.target_cents && *row.target_cents > 0) {
            auto const difference = TRY(money::subtract(row.avg_cents, *row.target_cents, "delta_pct"));
            // An average of 1150 against a target of 1000 differs by 150 and gives 15. A tiny
            // target under a huge average can pass the int32 range, so the percentage is held at
            // its ends.
            row.delta_pct = clamp_to_int32(
                std::round(static_cast<double>(difference) * 100.0 / static_cast<double>(*row.target_cents)));
        }
    }
    // Sorting comes last because it breaks the match between positions in `compared` and `sums`.
    // Being stable, it keeps equal averages in order of first appearance.
    std::stable_sort(compared.begin(), compared.end(),
                     [](auto const& left, auto const& right) { return left.avg_cents > right.avg_cents; });
    return compared;
}

// With a target of 1000, averages from 900 to 1100 are "on_track", 899 is "under" and 1101 is
// "over".
std::string category_status(std::int64_t avg_cents, std::optional<std::int64_t> target_cents) {
    if (!target_cents || *target_cents <= 0) return "no_target";
    auto const target = *target_cents;
    // The difference in 128 bits: an average far below zero must not wrap.
    auto const difference = static_cast<__int128>(avg_cents) - target;
    // The sign is flipped while still in 128 bits, where the negation cannot overflow.
    auto const deviation = static_cast<double>(difference < 0 ? -difference : difference);
    if (deviation / static_cast<double>(target) <= 0.1) return "on_track";
    // Averages within 10 % have already returned, so whatever is not below nine tenths here lies
    // above the band.
    if (static_cast<double>(avg_cents) < 0.9 * static_cast<double>(target)) return "under";
    return "over";
}

// Keys must match the RecordTraits field list of CategoryCompareRow in the header. Members are
// checked in turn, and the first bad one gives the error.
std::expected<CategoryCompareRow, std::string> read_compare_row(Json const& object) {
    using json::Presence;
    if (!object.is_object()) return std::unexpected("a comparison row is not an object");
    auto const id = json::signed_member(object, "category_id", 64, Presence::Required);
    if (!id) return std::unexpected(id.error());
    auto const name = json::text_member(object, "category_name", Presence::Required);
    if (!name) return std::unexpected(name.error());
    auto const average = json::signed_member(object, "avg_cents", 64, Presence::Required);
    if (!average) return std::unexpected(average.error());
    auto const target = json::signed_member(object, "target_cents", 64, Presence::Optional);
    if (!target) return std::unexpected(target.error());
    auto const delta = json::signed_member(object, "delta_pct", 32, Presence::Optional);
    if (!delta) return std::unexpected(delta.error());
    auto const status = json::text_member(object, "status", Presence::Required);
    if (!status) return std::unexpected(status.error());

    // The first star opens the checked result, the second the optional inside it, which
    // Presence::Required lets the code count on. The target takes one star, so a missing one stays
    // empty.
    CategoryCompareRow row{.category_id = **id,
                           .category_name = **name,
                           .avg_cents = **average,
                           .target_cents = *target,
                           .status = **status};
    // The member was read with a width of 32 bits, so the narrowing loses nothing.
    if (*delta) row.delta_pct = static_cast<std::int32_t>(**delta);
    return row;
}

std::expected<std::vector<CategoryCompareRow>, std::string> read_compare_rows(std::string_view text) {
    auto const tree = json::read_tree(text);
    if (!tree) return std::unexpected(tree.error());
    if (!tree->is_array()) return std::unexpected("the comparison rows are not an array");
    std::vector<CategoryCompareRow> rows;
    // An empty array gives an empty list; a broken element discards the rows read before it.
    for (auto const& element : *tree) {
        auto row = read_compare_row(element);
        if (!row) return std::unexpected(row.error());
        rows.push_back(std::move(*row));
    }
    return rows;
}

} // namespace lodra::db::spending_trends
