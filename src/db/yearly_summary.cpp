#include "db/yearly_summary.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/record_json.hpp"
#include "db/aggregates.hpp"
#include "db/month_totals.hpp"
#include "db/net_worth.hpp"

namespace lodra::db::yearly_summary {

namespace {

// The year of a date is a function of its text alone, so the years are read
// from the distinct date texts, which the date indexes give without touching
// the rows: a tenth of the work of taking the year of every row.
constexpr char const* kAvailableYearsStatement =
    "SELECT DISTINCT year FROM (SELECT CAST(strftime('%Y', d) AS INTEGER) AS year FROM "
    "(SELECT DISTINCT date AS d FROM expenses UNION SELECT DISTINCT date FROM income_entries)) "
    "WHERE year IS NOT NULL ORDER BY year DESC";

std::string year_text(std::int32_t year) { return fmt::format("{:04}", year); }

// The years of kAvailableYearsStatement, newest first, from the months of
// db/month_totals' pass over every row (kept while the file is unchanged);
// none when that pass is not exact.
Result<std::optional<std::vector<std::int32_t>>> years_with_rows(Connection& connection) {
    // The pass the health figures keep (they stop before the UTC month); its
    // later months complete the list.
    auto const current = TRY(month_totals::month_of_unix_seconds(connection, aggregates::now_unix_seconds()));
    if (!current) return std::optional<std::vector<std::int32_t>>();
    std::set<std::int32_t, std::greater<>> years;
    for (auto const table : {month_rows::DatedTable::Expenses, month_rows::DatedTable::IncomeEntries}) {
        auto const totals = TRY(month_totals::totals_before(connection, table, *current));
        if (!totals) return std::optional<std::vector<std::int32_t>>();
        for (auto const& [month, cents] : totals->by_month) years.insert(month / 12);
        for (auto const month : totals->later_months) years.insert(month / 12);
    }
    return std::optional<std::vector<std::int32_t>>(std::vector<std::int32_t>(years.begin(), years.end()));
}

template <typename Row>
OrderedJson json_list(std::vector<Row> const& rows) {
    OrderedJson list = OrderedJson::array();
    for (auto const& row : rows) list.push_back(row.to_json());
    return list;
}

Result<std::int64_t> ranged_sum(Connection& connection, char const* sql, YearRange const& range) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, range.first_day));
    TRY(statement.bind(2, range.last_day));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_int64(0);
}

// The total of the first snapshot of a query over one or two date texts.
Result<std::optional<std::int64_t>> first_snapshot_total(Connection& connection, char const* sql,
                                                         std::string const& first, std::string const* second) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, first));
    if (second) TRY(statement.bind(2, *second));
    if (!TRY(statement.step())) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(statement.column_int64(0));
}

Result<bool> snapshot_table_exists(Connection& connection) {
    auto statement = TRY(
        connection.prepare("SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='net_worth_snapshots'"));
    if (!TRY(statement.step())) return false;
    return statement.column_int64(0) != 0;
}

// Net worth at the start of the range: the last snapshot on or before its
// first day, else the earliest one inside it.
Result<std::optional<std::int64_t>> starting_net_worth(Connection& connection, YearRange const& range) {
    auto const before = TRY(first_snapshot_total(
        connection,
        "SELECT total_cents FROM net_worth_snapshots WHERE snapshot_date <= ?1 ORDER BY snapshot_date DESC LIMIT 1",
        range.first_day, nullptr));
    if (before) return before;
    return first_snapshot_total(connection,
                                "SELECT total_cents FROM net_worth_snapshots "
                                "WHERE snapshot_date >= ?1 AND snapshot_date <= ?2 ORDER BY snapshot_date ASC LIMIT 1",
                                range.first_day, &range.last_day);
}

// For the current year the end is today's live figure from the accounts and
// assets, not a stored snapshot; for other years the year's last snapshot,
// or no change when the year has none.
Result<std::optional<std::int64_t>> net_worth_gain(Connection& connection, std::int32_t year, bool is_current_year,
                                                   YearRange const& range) {
    if (!TRY(snapshot_table_exists(connection))) return std::optional<std::int64_t>();
    auto const start = TRY(starting_net_worth(connection, range));
    if (!start) return std::optional<std::int64_t>();
    std::int64_t end = *start;
    if (is_current_year) {
        end = TRY(net_worth::current_net_worth(connection)).total_cents;
    } else if (auto const year_end = TRY(year_end_net_worth(connection, year_text(year)))) {
        end = *year_end;
    }
    return std::optional<std::int64_t>(TRY(money::subtract(end, *start, "net_worth_gain_cents")));
}

constexpr char const* kMonthSumsStatement =
    "SELECT strftime('%Y-%m', date) AS month, COALESCE(SUM(amount_cents), 0) AS total_cents FROM expenses "
    "WHERE date >= ?1 AND date <= ?2 GROUP BY month HAVING month IS NOT NULL ORDER BY month";

using MonthSums = std::map<month_totals::Month, std::int64_t>;

// The sums of kMonthSumsStatement with the months read off the plain date
// texts (db/month_totals), which saves SQLite parsing every date of the year.
// None where the rows hold what that reading does not model (a negative or
// non-integer amount, a sum out of range, a month outside 0000-9999): the
// statement then answers, and reports what SQLite would.
Result<std::optional<MonthSums>> month_sums_read_off_the_dates(Connection& connection, YearRange const& range) {
    auto scan = TRY(connection.prepare("SELECT date, amount_cents FROM expenses WHERE date >= ?1 AND date <= ?2"));
    TRY(scan.bind(1, range.first_day));
    TRY(scan.bind(2, range.last_day));
    month_totals::RowMonths months(connection);
    MonthSums sums;
    // Every amount is non-negative and summed into the total as well: while
    // that stays in range, no partial sum in any order can overflow.
    std::int64_t total = 0;
    while (TRY(scan.step())) {
        auto const [modelled, month] = TRY(months.month_of(scan, 0));
        if (!modelled || scan.column_type(1) != Statement::ColumnType::Integer) return std::optional<MonthSums>();
        auto const cents = scan.column_int64(1);
        if (cents < 0 || __builtin_add_overflow(total, cents, &total)) return std::optional<MonthSums>();
        if (month) sums[*month] += cents;
    }
    return std::optional<MonthSums>(std::move(sums));
}

// Twelve months of the year, each with its spending or 0. Expenses whose date
// has no readable month count in none.
Result<std::vector<MonthTotal>> twelve_months(Connection& connection, std::int32_t year, YearRange const& range) {
    std::vector<MonthTotal> months;
    if (year >= 0 && year <= 9999) {
        if (auto const sums = TRY(month_sums_read_off_the_dates(connection, range))) {
            for (int month = 1; month <= 12; ++month) {
                auto const found = sums->find(year * 12 + month - 1);
                months.push_back(
                    {fmt::format("{}-{:02}", year_text(year), month), found == sums->end() ? 0 : found->second});
            }
            return months;
        }
    }

    auto statement = TRY(connection.prepare(kMonthSumsStatement));
    TRY(statement.bind(1, range.first_day));
    TRY(statement.bind(2, range.last_day));
    std::map<std::string, std::int64_t, std::less<>> by_month;
    while (TRY(statement.step())) by_month[statement.column_text(0)] = statement.column_int64(1);
    for (int month = 1; month <= 12; ++month) {
        auto key = fmt::format("{}-{:02}", year_text(year), month);
        auto const found = by_month.find(key);
        months.push_back({std::move(key), found == by_month.end() ? 0 : found->second});
    }
    return months;
}

} // namespace

OrderedJson YearlySummary::to_json() const {
    OrderedJson object = OrderedJson::object();
    object["year"] = year;
    object["is_current_year"] = is_current_year;
    object["total_spent_cents"] = total_spent_cents;
    object["total_income_cents"] = total_income_cents;
    object["cash_flow_net_cents"] = cash_flow_net_cents;
    object["net_worth_gain_cents"] = net_worth_gain_cents ? OrderedJson(*net_worth_gain_cents) : OrderedJson(nullptr);
    object["net_worth_gain_available"] = net_worth_gain_available;
    object["top_categories"] = json_list(top_categories);
    object["monthly_totals"] = json_list(monthly_totals);
    object["all_categories"] = json_list(all_categories);
    object["available_years"] = available_years;
    return object;
}

std::int32_t current_year() { return static_cast<std::int32_t>(int(dates::today_local().year())); }

YearRange year_range(std::int32_t year, bool is_current_year) {
    auto const text = year_text(year);
    return YearRange{.first_day = text + "-01-01",
                     .last_day = is_current_year ? dates::format_iso_date(dates::today_local()) : text + "-12-31"};
}

namespace {

// The year's spending by category from the kept range totals, ordered as
// category_spend orders them; categories without a row in budget_categories
// are left out, as its join leaves them out.
Result<std::vector<CategorySpend>> kept_category_spend(Connection& connection,
                                                       month_totals::RangeTotals const& totals) {
    auto names = TRY(connection.prepare("SELECT id, name FROM budget_categories"));
    std::vector<CategorySpend> rows;
    rows.reserve(totals.expenses_by_category.size());
    while (TRY(names.step())) {
        auto const found = totals.expenses_by_category.find(names.column_int64(0));
        if (found != totals.expenses_by_category.end())
            rows.push_back({found->first, names.column_text(1), found->second.cents});
    }
    std::ranges::sort(rows, [](CategorySpend const& left, CategorySpend const& right) {
        if (left.spent_cents != right.spent_cents) return left.spent_cents > right.spent_cents;
        return left.category_name < right.category_name;
    });
    return rows;
}

// The year's spending, income, categories and twelve months from one kept
// pass over its rows (db/month_totals); false when that pass is not exact.
Result<bool> read_kept_year(Connection& connection, std::int32_t year, YearRange const& range, YearlySummary& summary) {
    if (year < 0 || year > 9999) return false;
    auto const totals = TRY(month_totals::range_totals(connection, {range.first_day, range.last_day}));
    if (!totals) return false;
    summary.total_spent_cents = totals->expenses_cents;
    summary.total_income_cents = totals->income_cents;
    summary.all_categories = TRY(kept_category_spend(connection, *totals));
    summary.monthly_totals.clear();
    for (int month = 1; month <= 12; ++month) {
        auto const found = totals->expenses_by_month.find(year * 12 + month - 1);
        summary.monthly_totals.push_back({fmt::format("{}-{:02}", year_text(year), month),
                                          found == totals->expenses_by_month.end() ? 0 : found->second});
    }
    return true;
}

} // namespace

Result<YearlySummary> yearly_summary(Connection& connection, std::int32_t year) {
    YearlySummary summary;
    summary.year = year;
    summary.is_current_year = year == current_year();
    auto const range = year_range(year, summary.is_current_year);
    if (!TRY(read_kept_year(connection, year, range, summary))) {
        summary.total_spent_cents = TRY(ranged_sum(
            connection, "SELECT COALESCE(SUM(amount_cents), 0) FROM expenses WHERE date >= ?1 AND date <= ?2", range));
        summary.total_income_cents = TRY(ranged_sum(
            connection, "SELECT COALESCE(SUM(amount_cents), 0) FROM income_entries WHERE date >= ?1 AND date <= ?2",
            range));
        summary.all_categories = TRY(category_spend(connection, range.first_day, range.last_day, false));
        summary.monthly_totals = TRY(twelve_months(connection, year, range));
    }
    summary.net_worth_gain_cents = TRY(net_worth_gain(connection, year, summary.is_current_year, range));
    summary.net_worth_gain_available = summary.net_worth_gain_cents.has_value();
    // The top three are the head of the full list (categories equal in both
    // spending and name have no set order either way).
    summary.top_categories.assign(summary.all_categories.begin(),
                                  summary.all_categories.begin() +
                                      std::min<std::size_t>(3, summary.all_categories.size()));
    summary.available_years = TRY(available_years(connection));
    summary.cash_flow_net_cents =
        TRY(money::subtract(summary.total_income_cents, summary.total_spent_cents, "cash_flow_net_cents"));
    return summary;
}

Result<std::vector<CategorySpend>> category_spend(Connection& connection, std::string const& first_day,
                                                  std::string const& last_day, bool top_only) {
    std::string sql = "SELECT bc.id, bc.name, COALESCE(SUM(e.amount_cents), 0) AS spent_cents FROM expenses e "
                      "JOIN budget_categories bc ON e.budget_category_id = bc.id "
                      "WHERE e.date >= ?1 AND e.date <= ?2 GROUP BY bc.id ORDER BY spent_cents DESC, bc.name ASC";
    if (top_only) sql += " LIMIT ?3";
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, first_day));
    TRY(statement.bind(2, last_day));
    if (top_only) TRY(statement.bind(3, std::int64_t{3}));
    std::vector<CategorySpend> rows;
    while (TRY(statement.step()))
        rows.push_back({statement.column_int64(0), statement.column_text(1), statement.column_int64(2)});
    return rows;
}

Result<std::optional<std::int64_t>> year_end_net_worth(Connection& connection, std::string const& year_text) {
    return first_snapshot_total(connection,
                                "SELECT total_cents FROM net_worth_snapshots WHERE strftime('%Y', snapshot_date) = ?1 "
                                "ORDER BY snapshot_date DESC LIMIT 1",
                                year_text, nullptr);
}

Result<std::vector<std::int32_t>> available_years(Connection& connection) {
    auto const current = current_year();
    std::vector<std::int32_t> years;
    if (auto from_totals = TRY(years_with_rows(connection))) {
        years = std::move(*from_totals);
    } else {
        auto statement = TRY(connection.prepare(kAvailableYearsStatement));
        while (TRY(statement.step())) years.push_back(static_cast<std::int32_t>(statement.column_int64(0)));
    }
    if (std::find(years.begin(), years.end(), current) == years.end()) {
        years.push_back(current);
        std::sort(years.begin(), years.end(), std::greater<>());
        years.erase(std::unique(years.begin(), years.end()), years.end());
    }
    return years;
}

} // namespace lodra::db::yearly_summary
