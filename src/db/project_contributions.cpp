// Contributions, saved totals, the summary and the account earmarks of
// db/projects.hpp.
#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/aggregates.hpp"
#include "db/projects.hpp"
#include "db/record_row.hpp"

namespace lodra::db::projects {

namespace {

// Taken from the record type itself, so the SELECTs that feed read_record<ProjectContribution>
// name the same columns.
constexpr std::string_view kContributionColumns = record::column_list<ProjectContribution>;

// `rest` is pasted into the SQL as it stands, so pass fixed text only; both callers put a ?1 there
// and bind the value afterwards.
std::string contribution_select(std::string_view rest) {
    return fmt::format("SELECT {} FROM project_contributions {}", kContributionColumns, rest);
}

// SQLite's SUM() stops with "integer overflow" instead of wrapping; that is
// the money rule's refusal on the figure being computed.
AppError sum_error(AppError error, std::string_view field) {
    // Kind and exact text must both match; a database error with any other wording stays a
    // database error and reaches the caller unchanged.
    if (error.kind() == AppError::Kind::Database && error.message() == "integer overflow")
        return AppError::validation(money::kOutOfRangeMessage, std::string(field));
    return error;
}

// Wraps step() calls, because SQLite adds up a SUM while stepping, not while preparing. A good
// result passes through untouched; `field` matters only when an overflow is turned into a
// validation error.
template <typename T>
Result<T> with_sum_field(Result<T> result, std::string_view field) {
    if (!result) return fail(sum_error(std::move(result).error(), field));
    return result;
}

// `sql` must take the id as ?1 and give a number in its first column. No row and a zero both mean
// false, while a failed query stays an error and is not read as "missing".
Result<bool> exists(Connection& connection, char const* sql, std::int64_t id) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return false;
    return statement.column_int64(0) != 0;
}

} // namespace

OrderedJson ProjectContribution::to_json() const { return record::to_json(*this); }
void ProjectContribution::write_json(json::Writer& writer) const { record::write_json(*this, writer); }
OrderedJson ProjectSavedTotal::to_json() const { return record::to_json(*this); }
void ProjectSavedTotal::write_json(json::Writer& writer) const { record::write_json(*this, writer); }
OrderedJson SavingsProjectsSummary::to_json() const { return record::to_json(*this); }

OrderedJson AccountEarmarkBreakdown::to_json() const {
    OrderedJson json;
    json["account_id"] = account_id;
    json["balance_cents"] = balance_cents;
    json["earmarked_cents"] = earmarked_cents;
    json["unallocated_cents"] = unallocated_cents;
    // Set before the loop so that an account without earmarks still gets "segments" as an empty
    // array; otherwise the key would be absent.
    json["segments"] = OrderedJson::array();
    for (auto const& segment : segments) json["segments"].push_back(record::to_json(segment));
    return json;
}

// An archived project counts as missing here, so callers that ask this first refuse new
// contributions and pictures for it.
Result<bool> project_is_active(Connection& connection, std::int64_t project_id) {
    return exists(connection, "SELECT EXISTS(SELECT 1 FROM projects WHERE id = ?1 AND archived_at IS NULL)",
                  project_id);
}

Result<bool> account_exists(Connection& connection, std::int64_t account_id) {
    return exists(connection, "SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)", account_id);
}

// Checks the input's own values first and queries the database last; the first failed check
// decides which field the error names.
Result<ProjectContribution> create_contribution(Connection& connection, ContributionInput const& input) {
    auto const date = text::trim_white_space(input.date);
    if (input.amount_cents <= 0)
        return fail(AppError::validation("Contribution amount must be greater than zero", "amount_cents"));
    if (date.empty()) return fail(AppError::validation("Contribution date is required", "date"));
    // The two sources are not interchangeable: get_month_settlement counts only "suggested" rows,
    // so a "manual" one never settles a month.
    if (input.source != "manual" && input.source != "suggested")
        return fail(AppError::validation("Unknown contribution source: " + input.source, "source"));
    if (!TRY(project_is_active(connection, input.project_id)))
        return fail(AppError::validation("Project not found", "project_id"));
    if (!TRY(account_exists(connection, input.account_id)))
        return fail(AppError::validation("Account not found", "account_id"));
    TRY(insert_contribution(connection, input.project_id, input.account_id, input.amount_cents, input.source, date));
    // The row id belongs to the connection's latest insert, so no other insert may come between
    // the two calls. Reading the row back returns it as stored, with its id and created_at.
    return get_contribution(connection, connection.last_insert_rowid());
}

// Does no checks of its own: callers must already have validated the amount, source, date, project
// and account, as create_contribution and confirm_allocations do. created_at is stored as UTC text
// made from the current Unix seconds.
Result<void> insert_contribution(Connection& connection, std::int64_t project_id, std::int64_t account_id,
                                 std::int64_t amount_cents, std::string_view source, std::string_view date) {
    TRY(connection.execute("INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date, "
                           "created_at) VALUES (?1, ?2, ?3, ?4, ?5, datetime(?6, 'unixepoch'))",
                           project_id, account_id, amount_cents, source, date, aggregates::now_unix_seconds()));
    return {};
}

// An unknown id is an error here, not an empty result; delete_contribution relies on that to stop
// before its DELETE.
Result<ProjectContribution> get_contribution(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(contribution_select("WHERE id = ?1")));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return read_record<ProjectContribution>(statement);
}

Result<ProjectContribution> delete_contribution(Connection& connection, std::int64_t id) {
    // Read before the DELETE, since the caller gets the contribution back as it was and the row is
    // gone afterwards.
    auto contribution = TRY(get_contribution(connection, id));
    auto const deleted = TRY(connection.execute("DELETE FROM project_contributions WHERE id = ?1", id));
    // An id that never existed has already failed in the read above; this catches a row that
    // disappeared between the read and the DELETE.
    if (deleted == 0) return fail(AppError::database("Contribution not found"));
    return contribution;
}

Result<std::vector<ProjectContribution>> list_contributions(Connection& connection, std::int64_t project_id) {
    // Newest date first; the id breaks ties, so of two contributions on one day the one with the
    // higher id comes first.
    auto statement = TRY(connection.prepare(contribution_select("WHERE project_id = ?1 ORDER BY date DESC, id DESC")));
    TRY(statement.bind(1, project_id));
    std::vector<ProjectContribution> contributions;
    while (TRY(statement.step())) contributions.push_back(read_record<ProjectContribution>(statement));
    return contributions;
}

// The LEFT JOIN keeps active projects without contributions. Their SUM is NULL, which COALESCE
// turns into 0, so each active project has an entry. The query sets no order for them.
Result<std::vector<ProjectSavedTotal>> get_saved_totals(Connection& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT p.id, COALESCE(SUM(c.amount_cents), 0) AS saved_cents FROM projects p "
        "LEFT JOIN project_contributions c ON c.project_id = p.id WHERE p.archived_at IS NULL GROUP BY p.id"));
    std::vector<ProjectSavedTotal> totals;
    // Each step may be the one that overflows, as every group has its own sum; one such project
    // fails the whole list instead of being skipped.
    while (TRY(with_sum_field(statement.step(), "saved_cents")))
        totals.push_back({statement.column_int64(0), statement.column_int64(1)});
    return totals;
}

// The join repeats a project once per contribution, hence COUNT(DISTINCT) and a separate subquery
// for the targets. With a target of 100000 and three contributions, summing the target over the
// join would give 300000.
Result<SavingsProjectsSummary> get_savings_summary(Connection& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT COUNT(DISTINCT p.id), COALESCE(SUM(c.amount_cents), 0), "
        "COALESCE((SELECT SUM(target_cents) FROM projects WHERE archived_at IS NULL), 0) FROM projects p "
        "LEFT JOIN project_contributions c ON c.project_id = p.id WHERE p.archived_at IS NULL"));
    // An aggregate without GROUP BY yields one row even when there are no projects, so an empty
    // table gives three zeros and not this error.
    if (!TRY(with_sum_field(statement.step(), "total_saved_cents")))
        return fail(AppError::database("Query returned no rows"));
    return SavingsProjectsSummary{statement.column_int64(0), statement.column_int64(1), statement.column_int64(2)};
}

// Reads the balance first, then one segment per project, largest earmark first. Archived projects
// are included, since the query does not filter on archived_at: their contributions still count
// against the account.
Result<AccountEarmarkBreakdown> get_account_earmark_breakdown(Connection& connection, std::int64_t account_id) {
    AccountEarmarkBreakdown breakdown;
    breakdown.account_id = account_id;
    {
        // Any failure of this read means the same to the page: no such account.
        auto statement = connection.prepare("SELECT balance_cents FROM accounts WHERE id = ?1");
        // The results are tested by hand instead of with TRY, which would hand the database error
        // on rather than the validation error.
        if (!statement || !statement->bind(1, account_id))
            return fail(AppError::validation("Account not found", "account_id"));
        auto const found = statement->step();
        // Two cases in one test: the step itself failed, or it worked and found no row.
        if (!found || !*found) return fail(AppError::validation("Account not found", "account_id"));
        breakdown.balance_cents = statement->column_int64(0);
    }
    auto statement = TRY(connection.prepare(
        "SELECT c.project_id, p.name AS project_name, COALESCE(SUM(c.amount_cents), 0) AS earmarked_cents "
        "FROM project_contributions c JOIN projects p ON p.id = c.project_id WHERE c.account_id = ?1 "
        "GROUP BY c.project_id, p.name ORDER BY earmarked_cents DESC, p.name"));
    TRY(statement.bind(1, account_id));
    // SQLite checks the sum inside one project only; the total across projects is built in the
    // loop and needs its own check.
    while (TRY(with_sum_field(statement.step(), "earmarked_cents"))) {
        breakdown.segments.push_back(read_record<EarmarkSegment>(statement));
        // Adds the segment just read: segments of 30000 and 20000 bring the total to 30000, then
        // 50000. Leaving the range fails the call instead of wrapping.
        breakdown.earmarked_cents =
            TRY(money::add(breakdown.earmarked_cents, breakdown.segments.back().earmarked_cents, "earmarked_cents"));
    }
    // Must follow the loop, when the total is complete. A balance of 80000 with 50000 earmarked
    // leaves 30000.
    breakdown.unallocated_cents =
        TRY(money::subtract(breakdown.balance_cents, breakdown.earmarked_cents, "unallocated_cents"));
    return breakdown;
}

// DISTINCT is needed because a project appears in the join once per contribution from the account.
// An account without contributions gives an empty list.
Result<std::vector<std::string>> earmarked_project_names(Connection& connection, std::int64_t account_id) {
    auto statement = TRY(connection.prepare("SELECT DISTINCT p.name FROM project_contributions c "
                                            "JOIN projects p ON p.id = c.project_id "
                                            "WHERE c.account_id = ?1 ORDER BY p.name"));
    TRY(statement.bind(1, account_id));
    std::vector<std::string> names;
    while (TRY(statement.step())) names.push_back(statement.column_text(0));
    return names;
}

// Limited to chequing and savings accounts. The LEFT JOIN keeps accounts without contributions,
// whose earmarks count as 0 and whose whole balance is therefore unallocated.
Result<std::vector<UnallocatedAccount>> list_unallocated_accounts(Connection& connection) {
    // The difference is taken here through the money rule: in SQL an
    // overflowing subtraction would silently turn into a floating-point value.
    auto statement = TRY(connection.prepare(
        "SELECT a.id, a.name, a.account_type, a.balance_cents, COALESCE(SUM(c.amount_cents), 0) "
        "FROM accounts a LEFT JOIN project_contributions c ON c.account_id = a.id "
        "WHERE a.account_type IN ('chequing', 'savings') GROUP BY a.id, a.name, a.account_type, a.balance_cents"));
    std::vector<UnallocatedAccount> accounts;
    while (TRY(with_sum_field(statement.step(), "unallocated_cents"))) {
        // Column 3 is the balance and column 4 the earmarked sum: 50000 less 20000 gives 30000.
        auto const unallocated =
            TRY(money::subtract(statement.column_int64(3), statement.column_int64(4), "unallocated_cents"));
        // Accounts that are fully earmarked, or earmarked beyond their balance, have nothing left
        // to hand out: 10000 less 15000 is skipped.
        if (unallocated <= 0) continue;
        accounts.push_back(
            {statement.column_int64(0), statement.column_text(1), statement.column_text(2), unallocated});
    }
    // Largest first, ties by name in SQLite's binary text order.
    std::ranges::stable_sort(accounts, [](UnallocatedAccount const& left, UnallocatedAccount const& right) {
        // The query has no ORDER BY because the sort key, the checked difference, exists only
        // after the loop above.
        if (left.unallocated_cents != right.unallocated_cents) return left.unallocated_cents > right.unallocated_cents;
        return left.name < right.name;
    });
    return accounts;
}

// Active projects ordered by priority number, lowest first, with the id settling ties so that the
// order is the same on each call. A project without contributions has 0 saved.
Result<std::vector<AllocationProjectRow>> list_allocation_inputs(Connection& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT p.id, p.name, p.priority, p.target_cents, p.target_date, COALESCE(SUM(pc.amount_cents), 0) AS "
        "saved_cents FROM projects p LEFT JOIN project_contributions pc ON pc.project_id = p.id "
        "WHERE p.archived_at IS NULL GROUP BY p.id ORDER BY p.priority, p.id"));
    std::vector<AllocationProjectRow> rows;
    while (TRY(with_sum_field(statement.step(), "saved_cents"))) {
        auto const priority = statement.column_int64(2);
        // SQLite integers are 64-bit and the row's field is 32-bit, so the range is tested before
        // the cast; otherwise 4294967297 would silently become 1.
        if (priority < std::numeric_limits<std::int32_t>::min() || priority > std::numeric_limits<std::int32_t>::max())
            return fail(AppError::database("Project priority is out of the 32-bit range"));
        // Values follow the field order of AllocationProjectRow; the target date is read as
        // optional because a project may have none.
        rows.push_back({statement.column_int64(0), statement.column_text(1), static_cast<std::int32_t>(priority),
                        statement.column_int64(3), statement.column_optional_text(4), statement.column_int64(5)});
    }
    return rows;
}

// Gives two sums per project. The window test sits in a CASE, not in WHERE, so older contributions
// still count as saved: 10000 before the window and 5000 on its first day give 15000 saved and
// 5000 recent.
Result<std::vector<PaceInputRow>> list_pace_inputs(Connection& connection, std::string_view window_start) {
    auto statement = TRY(connection.prepare(
        "SELECT p.id, p.target_cents, p.target_date, p.created_at, COALESCE(SUM(pc.amount_cents), 0) AS saved_cents, "
        "COALESCE(SUM(CASE WHEN pc.date >= ?1 THEN pc.amount_cents ELSE 0 END), 0) AS recent_cents "
        "FROM projects p LEFT JOIN project_contributions pc ON pc.project_id = p.id "
        "WHERE p.archived_at IS NULL GROUP BY p.id ORDER BY p.priority, p.id"));
    // Dates are compared as text, so `window_start` must have the same YYYY-MM-DD form as the
    // stored dates for the order to hold.
    TRY(statement.bind(1, window_start));
    std::vector<PaceInputRow> rows;
    while (TRY(with_sum_field(statement.step(), "saved_cents")))
        rows.push_back({statement.column_int64(0), statement.column_int64(1), statement.column_optional_text(2),
                        statement.column_text(3), statement.column_int64(4), statement.column_int64(5)});
    return rows;
}

// Sums up the "suggested" contributions dated in one month. `month` must be written YYYY-MM, the
// form strftime produces; any other form matches nothing.
Result<MonthSettlement> get_month_settlement(Connection& connection, std::string_view month) {
    auto statement = TRY(connection.prepare(
        "SELECT MAX(date), COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT project_id) FROM project_contributions "
        "WHERE source = 'suggested' AND strftime('%Y-%m', date) = ?1"));
    TRY(statement.bind(1, month));
    if (!TRY(with_sum_field(statement.step(), "confirmed_total_cents")))
        return fail(AppError::database("Query returned no rows"));
    // For a month without such rows the query still yields a row: MAX is NULL and becomes an empty
    // optional, and both numbers are 0.
    return MonthSettlement{statement.column_optional_text(0), statement.column_int64(1), statement.column_int64(2)};
}

namespace {

// `row` is the number shown to the user and starts at 1; the caller does the shift from the index.
AppError row_refusal(std::size_t row, std::string message, char const* field) {
    return AppError::validation(fmt::format("Row {}: {}", row, message), field);
}

// The checks of one kept row, in their order; the date comes back trimmed.
Result<std::string> checked_row(Connection& connection, std::size_t number, ProjectAllocationInput const& row,
                                std::unordered_set<std::int64_t>& projects_seen) {
    if (row.amount_cents < 0) return fail(row_refusal(number, "amount cannot be negative", "amount_cents"));
    // `projects_seen` is shared by all rows of one confirmation. insert() reports false for an id
    // already present, so a project may appear once only, even if the second row draws on another
    // account.
    if (!projects_seen.insert(row.project_id).second)
        return fail(row_refusal(number,
                                fmt::format("project {} appears more than once in the confirmation", row.project_id),
                                "project_id"));
    if (!TRY(project_is_active(connection, row.project_id)))
        return fail(row_refusal(number, fmt::format("project not found (id={})", row.project_id), "project_id"));
    if (!TRY(account_exists(connection, row.account_id)))
        return fail(row_refusal(number, fmt::format("account not found (id={})", row.account_id), "account_id"));
    auto const date = text::trim_white_space(row.date);
    // Parsed only to test it; the trimmed text is what gets stored.
    if (!dates::parse_iso_date(date))
        return fail(row_refusal(number, "date must be an ISO 8601 YYYY-MM-DD value", "date"));
    return std::string(date);
}

} // namespace

// Works in three passes: drop the zero rows, check all the others, then insert them in one
// transaction. A refused row therefore stops the call before anything is written.
Result<std::vector<ProjectContribution>> confirm_allocations(Connection& connection,
                                                             std::vector<ProjectAllocationInput> const& rows) {
    // Pointers into `rows`, valid as long as the caller's vector is left alone. Zero rows go
    // before the checks, so they neither clash as duplicates nor get a number: for amounts 0,
    // 5000, -1 the refusal names row 2.
    std::vector<ProjectAllocationInput const*> kept;
    for (auto const& row : rows)
        if (row.amount_cents != 0) kept.push_back(&row);
    // Nothing to store is a success with an empty list, and no transaction is opened.
    if (kept.empty()) return std::vector<ProjectContribution>{};

    std::vector<std::string> dates;
    std::unordered_set<std::int64_t> projects_seen;
    // `dates` grows in step with `kept`, so dates[index] below is the date of kept[index].
    for (std::size_t index = 0; index < kept.size(); ++index)
        dates.push_back(TRY(checked_row(connection, index + 1, *kept[index], projects_seen)));

    std::vector<std::int64_t> ids;
    {
        auto transaction = TRY(Transaction::begin(connection));
        for (std::size_t index = 0; index < kept.size(); ++index) {
            auto const& row = *kept[index];
            // A failed insert returns before commit(), so the rows inserted ahead of it are not
            // committed either. The source is fixed to "suggested", which makes these rows count
            // in get_month_settlement.
            TRY(insert_contribution(connection, row.project_id, row.account_id, row.amount_cents, "suggested",
                                    dates[index]));
            // Taken straight after each insert, because the next one replaces the connection's
            // last row id.
            ids.push_back(connection.last_insert_rowid());
        }
        TRY(transaction.commit());
    }
    std::vector<ProjectContribution> created;
    // Read back in insertion order, so the result follows the order of the kept rows.
    for (auto const id : ids) created.push_back(TRY(get_contribution(connection, id)));
    return created;
}

} // namespace lodra::db::projects
