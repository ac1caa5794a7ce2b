/*
 * Searches expenses by optional filters, finds which candidate expenses are already stored, and
 * lists the strongest merchant hints. For a search, the filters present become numbered clauses
 * with a parallel list of values; the clauses are joined to a fixed SELECT and the values bound by
 * position, so text from a filter does not enter the SQL. The three queries only read.
 */
#include "db/expense_query.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

namespace lodra::db::expense {

namespace {

// The 1=1 lets each filter add its own " AND ..." and keeps the statement valid with none. The
// join does not test whether a category is deleted. Reordering the columns means changing the
// positions read in query_expenses_filtered.
constexpr char const* kFilteredSelect = "SELECT e.id, e.merchant, e.amount_cents, bc.name, e.date, e.source\n"
                                        "FROM expenses e\n"
                                        "JOIN budget_categories bc ON e.budget_category_id = bc.id\n"
                                        "WHERE 1=1";

constexpr char const* kOrderAscending = "e.date ASC, e.created_at ASC";
constexpr char const* kOrderDescending = "e.date DESC, e.created_at DESC";

// EXISTS yields one row holding 0 or 1. Case is ignored for the merchant, but SQLite's built-in
// LOWER folds ASCII letters only.
constexpr char const* kDuplicateSql =
    "SELECT EXISTS(SELECT 1 FROM expenses WHERE LOWER(merchant) = LOWER(?1) AND date = ?2 AND amount_cents = ?3)";

// Ranks by the product, so a score of 0.5 used 10 times (5) comes before 0.9 used 4 times (3.6).
constexpr char const* kTopHintsSql = "SELECT merchant, budget_category_id, confidence_score, usage_count\n"
                                     "FROM merchant_category_hints\n"
                                     "ORDER BY confidence_score * usage_count DESC\n"
                                     "LIMIT 50";

using BoundValue = std::variant<std::string, std::int64_t>;

// The WHERE clauses of the present filters, numbered ?1.. in the fixed order
// date_from, date_to, merchant, budget_category_id, category_name, with the
// values to bind in the same order.
struct FilterClauses {
    std::string sql;
    std::vector<BoundValue> values;

    // The value is stored first, so the list's new size is its placeholder number. With only
    // date_to and merchant set, they become ?1 and ?2.
    void add(std::string_view clause_head, BoundValue value, std::string_view clause_tail = {}) {
        values.push_back(std::move(value));
        sql += fmt::format("{}{}{}", clause_head, values.size(), clause_tail);
    }
};

FilterClauses build_clauses(ExpenseQueryFilter const& filter) {
    constexpr std::string_view kLikeEscape = " ESCAPE '\\'";
    FilterClauses clauses;
    if (filter.date_from) clauses.add(" AND e.date >= ?", *filter.date_from);
    // The end date is included here, unlike in list_expenses_between.
    if (filter.date_to) clauses.add(" AND e.date <= ?", *filter.date_to);
    if (filter.merchant) clauses.add(" AND e.merchant LIKE ?", escape_like(*filter.merchant), kLikeEscape);
    if (filter.budget_category_id) clauses.add(" AND e.budget_category_id = ?", *filter.budget_category_id);
    if (filter.category_name) clauses.add(" AND bc.name LIKE ?", escape_like(*filter.category_name), kLikeEscape);
    return clauses;
}

} // namespace

// A limit outside the range is moved to the nearer bound, not refused.
std::int64_t effective_query_limit(std::optional<std::int64_t> limit) {
    if (!limit) return kDefaultQueryLimit;
    return std::clamp(*limit, kMinQueryLimit, kMaxQueryLimit);
}

std::string escape_like(std::string_view text) {
    // Backslashes first, so the escapes added for % and _ are not doubled.
    std::string escaped;
    escaped.reserve(text.size() + 2);
    // The outer % signs make this a "contains" pattern: 50%_a becomes %50\%\_a%, and an empty text
    // becomes %%, which matches any name.
    escaped += '%';
    for (char const ch : text) {
        if (ch == '\\' || ch == '%' || ch == '_') escaped += '\\';
        escaped += ch;
    }
    escaped += '%';
    return escaped;
}

Result<std::vector<ExpenseQueryRow>> query_expenses_filtered(Connection& connection, ExpenseQueryFilter const& filter) {
    auto const clauses = build_clauses(filter);
    // Any sort other than the exact ascending word, or none, means newest first.
    bool const ascending = filter.sort && *filter.sort == kSortDateAscending;
    // Only the clamped integer and one of two fixed texts enter the SQL text.
    auto const sql = fmt::format("{}{} ORDER BY {} LIMIT {}", kFilteredSelect, clauses.sql,
                                 ascending ? kOrderAscending : kOrderDescending, effective_query_limit(filter.limit));

    auto statement = TRY(connection.prepare(sql));
    int index = 0;
    for (auto const& value : clauses.values) {
        ++index;
        TRY(std::visit([&](auto const& bound) { return statement.bind(index, bound); }, value));
    }

    std::vector<ExpenseQueryRow> rows;
    while (TRY(statement.step())) {
        rows.push_back(ExpenseQueryRow{.id = statement.column_int64(0),
                                       .merchant = statement.column_text(1),
                                       .amount_cents = statement.column_int64(2),
                                       .category_name = statement.column_text(3),
                                       .date = statement.column_text(4),
                                       .source = statement.column_text(5)});
    }
    return rows;
}

// Gives back the indexes of the probes found in the table, in ascending order. Probes are not
// compared with each other, so two equal ones that are not stored both go unreported.
Result<std::vector<std::size_t>> is_duplicate_expense(Connection& connection,
                                                      std::vector<DuplicateProbe> const& probes) {
    auto statement = TRY(connection.prepare(kDuplicateSql));
    std::vector<std::size_t> positions;
    for (std::size_t position = 0; position < probes.size(); ++position) {
        auto const& probe = probes[position];
        // One prepared statement serves all probes, and it must be reset before it can be bound
        // again.
        statement.reset();
        TRY(statement.bind_all(probe.merchant, probe.date, probe.amount_cents));
        if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
        if (statement.column_int64(0) != 0) positions.push_back(position);
    }
    return positions;
}

Result<std::vector<MerchantHint>> top_merchant_hints(Connection& connection) {
    auto statement = TRY(connection.prepare(kTopHintsSql));
    std::vector<MerchantHint> hints;
    while (TRY(statement.step())) {
        hints.push_back(MerchantHint{.merchant = statement.column_text(0),
                                     .budget_category_id = statement.column_int64(1),
                                     .confidence_score = statement.column_double(2),
                                     .usage_count = statement.column_int64(3)});
    }
    return hints;
}

} // namespace lodra::db::expense
