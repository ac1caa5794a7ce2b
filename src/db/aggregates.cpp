#include "db/aggregates.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "db/month_totals.hpp"

namespace lodra::db::aggregates {

namespace {

// The table name is one of two literals, never user text.
std::string average_sql(std::string_view table, bool recent) {
    std::string sql = "SELECT COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT strftime('%Y-%m', date)) FROM ";
    sql += table;
    sql += " WHERE strftime('%Y-%m', date) < strftime('%Y-%m', ?2, 'unixepoch')";
    if (recent) sql += " AND date >= date(?2, 'unixepoch', 'start of month', printf('-%d months', ?1))";
    return sql;
}

Result<MonthlyAverage> average(Connection& connection, std::string_view table, bool recent, std::int64_t months) {
    auto statement = TRY(connection.prepare(average_sql(table, recent)));
    if (recent) TRY(statement.bind(1, months));
    TRY(statement.bind(2, now_unix_seconds()));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    auto const total = statement.column_int64(0);
    auto const month_count = statement.column_int64(1);
    return MonthlyAverage{month_count > 0 ? total / month_count : 0, month_count};
}

// The average over every month before the current one, from one pass over
// the table; the plain statement where that pass is not exact.
Result<MonthlyAverage> average_of_past_months(Connection& connection, month_rows::DatedTable table,
                                              std::string_view table_name) {
    auto const current = TRY(month_totals::month_of_unix_seconds(connection, now_unix_seconds()));
    if (!current) return average(connection, table_name, false, 0);
    auto const totals = TRY(month_totals::totals_before(connection, table, *current));
    if (!totals) return average(connection, table_name, false, 0);
    std::int64_t total = 0; // cannot overflow: the pass checked the grand total
    for (auto const& [month, cents] : totals->by_month) total += cents;
    auto const month_count = static_cast<std::int64_t>(totals->by_month.size());
    return MonthlyAverage{month_count > 0 ? total / month_count : 0, month_count};
}

// The recent statement's answer from one scan of the window's rows by the
// date index, each month read off the date text (db/month_totals) instead of
// SQLite taking strftime of every row twice and counting distinct months.
// None where the rows hold what that reading does not model (an amount that
// is not a non-negative integer, a month outside 0000-9999, a sum past the
// 64-bit range): the statement then answers, and reports what SQLite would.
Result<std::optional<MonthlyAverage>> recent_average_read_off_the_dates(Connection& connection, std::string_view table,
                                                                        std::int64_t months) {
    auto const current = TRY(month_totals::month_of_unix_seconds(connection, now_unix_seconds()));
    if (!current) return std::optional<MonthlyAverage>();
    auto start = TRY(connection.prepare("SELECT date(?2, 'unixepoch', 'start of month', printf('-%d months', ?1))"));
    TRY(start.bind(1, months));
    TRY(start.bind(2, now_unix_seconds()));
    if (!TRY(start.step()) || start.is_null(0)) return std::optional<MonthlyAverage>();
    auto scan = TRY(
        connection.prepare(std::string("SELECT date, amount_cents FROM ") + std::string(table) + " WHERE date >= ?1"));
    TRY(scan.bind(1, start.column_text(0)));
    month_totals::RowMonths row_months(connection);
    std::set<month_totals::Month> counted;
    std::int64_t total = 0;
    while (TRY(scan.step())) {
        auto const [modelled, month] = TRY(row_months.month_of(scan, 0));
        if (!modelled) return std::optional<MonthlyAverage>();
        if (!month || *month >= *current) continue;
        if (scan.column_type(1) != Statement::ColumnType::Integer) return std::optional<MonthlyAverage>();
        auto const cents = scan.column_int64(1);
        if (cents < 0 || __builtin_add_overflow(total, cents, &total)) return std::optional<MonthlyAverage>();
        counted.insert(*month);
    }
    auto const month_count = static_cast<std::int64_t>(counted.size());
    return std::optional<MonthlyAverage>(MonthlyAverage{month_count > 0 ? total / month_count : 0, month_count});
}

Result<MonthlyAverage> recent_average(Connection& connection, std::string_view table, std::int64_t months) {
    if (auto const read = TRY(recent_average_read_off_the_dates(connection, table, months))) return *read;
    return average(connection, table, true, months);
}

} // namespace

std::int64_t now_unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

Result<MonthlyAverage> avg_monthly_income(Connection& connection) {
    return average_of_past_months(connection, month_rows::DatedTable::IncomeEntries, "income_entries");
}

Result<MonthlyAverage> avg_monthly_expenses(Connection& connection) {
    return average_of_past_months(connection, month_rows::DatedTable::Expenses, "expenses");
}

Result<MonthlyAverage> avg_monthly_income_recent(Connection& connection, std::int64_t months) {
    return recent_average(connection, "income_entries", months);
}

Result<MonthlyAverage> avg_monthly_expenses_recent(Connection& connection, std::int64_t months) {
    return recent_average(connection, "expenses", months);
}

} // namespace lodra::db::aggregates
