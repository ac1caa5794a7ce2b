#include "db/aggregates.hpp"

#include <chrono>
#include <string>
#include <string_view>

#include "core/clock.hpp"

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

} // namespace

std::int64_t now_unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

Result<MonthlyAverage> avg_monthly_income(Connection& connection) {
    return average(connection, "income_entries", false, 0);
}

Result<MonthlyAverage> avg_monthly_expenses(Connection& connection) {
    return average(connection, "expenses", false, 0);
}

Result<MonthlyAverage> avg_monthly_income_recent(Connection& connection, std::int64_t months) {
    return average(connection, "income_entries", true, months);
}

Result<MonthlyAverage> avg_monthly_expenses_recent(Connection& connection, std::int64_t months) {
    return average(connection, "expenses", true, months);
}

} // namespace lodra::db::aggregates
