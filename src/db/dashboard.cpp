/*
 * Computes a month's budget figures: totals with the amount remaining, spending per category, and
 * the categories with the highest spending. The SQL builders share one subquery for the month's
 * expenses, and prepare_for_month() fills its parameters ?1 to ?5 before the public functions step
 * through the rows. Year and month are bound, not written into the SQL, which lets the connection
 * reuse the compiled statement from month to month.
 */
#include "db/dashboard.hpp"

#include <cstdio>

#include "core/money.hpp"
#include "core/record_json.hpp"
#include "db/aggregates.hpp"
#include "db/month_rows.hpp"
#include "db/record_row.hpp"

namespace lodra::db::dashboard {

namespace {

// The month's expenses as db/month_rows finds them (?1, ?2 and ?3..?5).
std::string month_expenses_sql(std::string_view columns) {
    // The outer columns can draw only on budget_category_id and amount_cents. The text has no
    // parentheses around it, so callers add them, and top_categories_sql() can append its GROUP
    // BY.
    return "SELECT " + std::string(columns) + " FROM (" +
           month_rows::month_rows_sql(month_rows::DatedTable::Expenses, "budget_category_id, amount_cents", 3) + ")";
}

std::string month_totals_sql() {
    // SUM over no rows is NULL, hence the zeros. Targets cover the undeleted categories whatever
    // the month, while the spending is not filtered by category here.
    return "SELECT COALESCE((SELECT SUM(target_cents) FROM budget_categories WHERE deleted_at IS NULL), 0), "
           "COALESCE((" +
           month_expenses_sql("SUM(amount_cents)") + "), 0)";
}

std::string breakdown_sql() {
    // The inner join drops expenses without a matching category, so these rows can add up to less
    // than the month's total. Deleted categories stay in.
    return "SELECT bc.id, bc.name, SUM(e.amount_cents) AS spent FROM (" +
           month_expenses_sql("budget_category_id, amount_cents") +
           ") e JOIN budget_categories bc ON e.budget_category_id = bc.id GROUP BY bc.id ORDER BY spent DESC";
}

std::string top_categories_sql() {
    // The left join keeps categories without expenses, at 0. A deleted category appears only if
    // the month has spending above 0 in it.
    return "SELECT bc.id, bc.name, bg.name, bc.target_cents, COALESCE(e_agg.spent, 0) AS spent_cents "
           "FROM budget_categories bc JOIN budget_groups bg ON bg.id = bc.group_id "
           "LEFT JOIN (" +
           month_expenses_sql("budget_category_id, SUM(amount_cents) AS spent") +
           " GROUP BY budget_category_id) e_agg ON e_agg.budget_category_id = bc.id "
           "WHERE bc.deleted_at IS NULL OR COALESCE(e_agg.spent, 0) > 0 "
           "ORDER BY spent_cents DESC LIMIT ?6";
}

Result<Statement> prepare_for_month(Connection& connection, std::string const& sql, std::int32_t year,
                                    std::int32_t month) {
    auto const rows = TRY(month_rows::month_rows(connection, month_rows::DatedTable::Expenses, year, month));
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, year_text(year)));
    TRY(statement.bind(2, month_text(month)));
    TRY(month_rows::bind_month_rows(statement, 3, rows));
    return statement;
}

double percentage_of(std::int64_t spent_cents, std::int64_t target_cents) {
    // A zero or negative target gives 0 whatever was spent, which avoids dividing by zero.
    // Overspending passes 100: 15000 against 10000 gives 150.0.
    if (target_cents <= 0) return 0.0;
    return static_cast<double>(spent_cents) / static_cast<double>(target_cents) * 100.0;
}

} // namespace

OrderedJson CategorySpend::to_json() const { return record::to_json(*this); }

OrderedJson BudgetSummary::to_json() const { return record::to_json(*this); }

OrderedJson TopBudgetCategory::to_json() const {
    OrderedJson json;
    json["id"] = id;
    json["name"] = name;
    json["group_name"] = group_name;
    json["target_cents"] = target_cents;
    json["spent_cents"] = spent_cents;
    json["percentage"] = percentage;
    return json;
}

std::string year_text(std::int32_t year) {
    char text[16];
    // Zero-padded to match "%Y-%m" text: year 2024 and month 3 become "2024" and "03". The month's
    // range is not checked.
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(year));
    return text;
}

std::string month_text(std::int32_t month) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(month));
    return text;
}

Result<BudgetSummary> budget_summary(Connection& connection, std::int32_t year, std::int32_t month) {
    auto statement = TRY(prepare_for_month(connection, month_totals_sql(), year, month));
    // The query has no outer FROM, so it yields exactly one row.
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    BudgetSummary summary;
    summary.total_target_cents = statement.column_int64(0);
    summary.total_spent_cents = statement.column_int64(1);
    auto const income = TRY(aggregates::avg_monthly_income(connection));
    // Negative when overspent: 100000 - 120000 gives -20000. If the subtraction reports an error,
    // the whole summary fails.
    summary.remaining_cents =
        TRY(money::subtract(summary.total_target_cents, summary.total_spent_cents, "remaining_cents"));
    summary.month = year_text(year) + "-" + month_text(month);
    summary.average_monthly_income_cents = income.average_cents;
    summary.income_month_count = income.month_count;
    return summary;
}

Result<std::vector<CategorySpend>> spending_breakdown(Connection& connection, std::int32_t year, std::int32_t month) {
    auto statement = TRY(prepare_for_month(connection, breakdown_sql(), year, month));
    std::vector<CategorySpend> rows;
    // Column numbers follow the SELECT list in breakdown_sql(). A month without rows gives an
    // empty list; an error partway discards the rows read so far.
    while (TRY(statement.step()))
        rows.push_back({statement.column_int64(0), statement.column_text(1), statement.column_int64(2)});
    return rows;
}

Result<std::vector<TopBudgetCategory>> top_budget_categories(Connection& connection, std::int32_t year,
                                                             std::int32_t month, std::int64_t limit) {
    auto statement = TRY(prepare_for_month(connection, top_categories_sql(), year, month));
    // The limit follows the month's five parameters. SQLite treats a negative limit as no limit,
    // and 0 returns nothing.
    TRY(statement.bind(6, limit));
    std::vector<TopBudgetCategory> rows;
    while (TRY(statement.step())) {
        TopBudgetCategory row{statement.column_int64(0), statement.column_text(1),  statement.column_text(2),
                              statement.column_int64(3), statement.column_int64(4), 0.0};
        row.percentage = percentage_of(row.spent_cents, row.target_cents);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace lodra::db::dashboard
