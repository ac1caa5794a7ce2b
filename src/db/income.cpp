/*
 * Stores income sources and income entries in SQLite and keeps account balances in step with the
 * entries. A new entry passes amount, date and source checks, then its row is inserted, its
 * account credited if it names one, and the row read back. An update or delete first reads the
 * stored entry, because its old account and amount decide which credit to take back. Entry reads
 * share one joined select and one row mapper, so their column order must stay aligned with the
 * record's field list. Errors travel as Result values, and an early return before commit leaves
 * the open transaction uncommitted.
 */
#include "db/income.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/record_row.hpp"

namespace lodra::db::income {

namespace {

using account::Flow;

// The one select shape of an entry: the entry's columns with its source's
// current name and type, in the field order of IncomeEntry.
constexpr char const* kEntrySelect =
    "SELECT e.id, e.source_id, s.name, s.income_type, e.amount_cents, e.date, e.month, e.account_id, e.created_at, "
    "e.updated_at FROM income_entries e JOIN income_sources s ON s.id = e.source_id";

// Rows are read by position through read_record, so this column order must match the field list of
// IncomeSource.
constexpr char const* kSourceSelect = "SELECT id, name, income_type, created_at, updated_at FROM income_sources";

// The month column is the date's first seven bytes.
constexpr std::size_t kMonthLength = 7;

// Shared by the lookup and by the writes that touch no row, so callers see one error for a missing
// entry.
AppError entry_not_found() { return AppError::database("Income entry not found"); }

// Gives back the trimmed copy, which is what must be stored: "  Salary " becomes "Salary", and a
// name of white space alone is refused as empty.
Result<std::string> validated_source_name(std::string_view name) {
    auto const trimmed = text::trim_white_space(name);
    if (trimmed.empty()) return fail(AppError::validation("Income source name is required", "name"));
    return std::string(trimmed);
}

// The match is byte for byte, so "freelance" passes while "Freelance" or "freelance " is refused.
Result<void> validate_income_type(std::string_view income_type) {
    if (std::ranges::find(kIncomeTypes, income_type) == kIncomeTypes.end())
        return fail(AppError::validation(fmt::format("Invalid income type: {}", income_type), "income_type"));
    return {};
}

// The direction of a balance move is carried by Flow, not by the sign, so an amount has to be
// positive; one cent is the smallest accepted.
Result<void> validate_amount(std::int64_t amount_cents) {
    if (amount_cents <= 0) return fail(AppError::validation("Amount must be greater than $0", "amount_cents"));
    return {};
}

// The month of an entry's date. The date itself is not parsed (any text is
// stored as given), but it must have a month to file it under: seven bytes
// that end on a character boundary. A shorter text, or one whose seventh
// byte is inside a character, is refused with the ledger's date text.
Result<std::string> month_of_date(std::string_view date) {
    if (date.empty()) return fail(AppError::validation("Date is required", "date"));
    bool const too_short = date.size() < kMonthLength;
    // The eighth byte tells whether the cut falls inside a UTF-8 character, since continuation
    // bytes have the top bits 10. In "2024-03-15" it is '-', 0x2D, and 0x2D & 0xC0 is 0, so the
    // month is "2024-03". The size test comes first because a text of exactly seven bytes has no
    // eighth byte to look at.
    bool const cuts_a_character =
        date.size() > kMonthLength && (static_cast<unsigned char>(date[kMonthLength]) & 0xC0) == 0x80;
    if (too_short || cuts_a_character) return fail(AppError::validation("Date must be in YYYY-MM-DD format", "date"));
    return std::string(date.substr(0, kMonthLength));
}

// Any failure of the lookup reads as a missing source.
Result<void> require_source(Connection& connection, std::int64_t source_id) {
    auto statement = connection.prepare("SELECT id FROM income_sources WHERE id = ?1");
    if (!statement || !statement->bind(1, source_id)) return fail(AppError::database("Income source not found"));
    auto const found = statement->step();
    if (!found || !*found) return fail(AppError::database("Income source not found"));
    return {};
}

// A missing row is an empty optional and not an error; only a failing prepare, bind or step comes
// back as one. get_entry turns the empty case into its own error.
Result<std::optional<IncomeEntry>> find_entry(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(std::string(kEntrySelect) + " WHERE e.id = ?1"));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return std::optional<IncomeEntry>{};
    return std::optional<IncomeEntry>{map_entry_row(statement)};
}

// The statement must already be bound. A step that fails midway returns the error and drops the
// rows gathered so far, so a caller never gets a partial list.
template <typename Record, typename Map>
Result<std::vector<Record>> collect(Statement& statement, Map map) {
    std::vector<Record> records;
    while (TRY(statement.step())) records.push_back(map(statement));
    return records;
}

// The tail is glued directly to the select, so it must start with a space, and its values go
// through args to the ?1, ?2 placeholders instead of into the text.
Result<std::vector<IncomeEntry>> select_entries(Connection& connection, std::string_view tail, auto const&... args) {
    auto statement = TRY(connection.prepare(std::string(kEntrySelect) + std::string(tail)));
    TRY(statement.bind_all(args...));
    return collect<IncomeEntry>(statement, map_entry_row);
}

// The checks made before any write: amount, date (its month comes back),
// source.
Result<std::string> check_new_entry(Connection& connection, NewEntry const& input) {
    // Amount and date need no database, so bad input is refused before the source query runs.
    TRY(validate_amount(input.amount_cents));
    auto month = TRY(month_of_date(input.date));
    TRY(require_source(connection, input.source_id));
    return month;
}

// The writes of a creation, inside the caller's transaction.
Result<WrittenEntry> write_new_entry(Connection& connection, NewEntry const& input, std::string const& month) {
    // Checked before the insert, so an unknown account gives the account error and no row is
    // written.
    TRY(account_exists(connection, input.account_id));
    TRY(connection.execute("INSERT INTO income_entries (source_id, amount_cents, date, month, account_id, "
                           "recurring_income_template_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           input.source_id, input.amount_cents, input.date, month, input.account_id,
                           input.recurring_income_template_id));
    // Read right after the insert, because a later insert on this connection would replace the
    // value.
    auto const id = connection.last_insert_rowid();
    std::vector<BalanceChange> changes;
    if (input.account_id)
        changes.push_back(
            TRY(account::apply_balance_delta(connection, *input.account_id, Flow::Inflow, input.amount_cents)));
    // The read-back supplies what the input lacks: the source's name and type from the join, and
    // the stored timestamps.
    auto entry = TRY(get_entry(connection, id));
    return WrittenEntry{std::move(entry), std::move(changes)};
}

// "YYYY-01-01" of a year given in 64 bits, so the year after INT32_MAX is
// written, not wrapped.
std::string first_of_year(std::int64_t year) { return fmt::format("{:04}-01-01", year); }

} // namespace

// The conversions below take their keys and order from the RecordTraits field lists, so a JSON
// change is made there and also shifts the column order of reads.
OrderedJson IncomeSource::to_json() const { return record::to_json(*this); }
OrderedJson IncomeSourceSummary::to_json() const { return record::to_json(*this); }
void IncomeSourceSummary::write_json(json::Writer& writer) const { record::write_json(*this, writer); }
OrderedJson IncomeEntry::to_json() const { return record::to_json(*this); }
void IncomeEntry::write_json(json::Writer& writer) const { record::write_json(*this, writer); }
OrderedJson IncomeTotal::to_json() const { return record::to_json(*this); }
OrderedJson IncomeSourceYearTotal::to_json() const { return record::to_json(*this); }
void IncomeSourceYearTotal::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

// ---------------------------------------------------------------- sources

Result<IncomeSource> get_source(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(std::string(kSourceSelect) + " WHERE id = ?1"));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return read_record<IncomeSource>(statement);
}

Result<IncomeSource> create_source(Connection& connection, std::string_view name, std::string_view income_type) {
    auto const trimmed = TRY(validated_source_name(name));
    TRY(validate_income_type(income_type));
    TRY(connection.execute("INSERT INTO income_sources (name, income_type) VALUES (?1, ?2)", trimmed, income_type));
    return get_source(connection, connection.last_insert_rowid());
}

Result<IncomeSource> update_source(Connection& connection, std::int64_t id, std::string_view name,
                                   std::string_view income_type) {
    auto const trimmed = TRY(validated_source_name(name));
    TRY(validate_income_type(income_type));
    // The count is of rows matched by the id, so saving unchanged values still gives 1, and 0
    // means there is no such source.
    auto const changed = TRY(connection.execute(
        "UPDATE income_sources SET name = ?1, income_type = ?2, updated_at = datetime('now') WHERE id = ?3", trimmed,
        income_type, id));
    if (changed == 0) return fail(AppError::database("Income source not found"));
    return get_source(connection, id);
}

Result<void> delete_source(Connection& connection, std::int64_t id) {
    auto const deleted = TRY(connection.execute("DELETE FROM income_sources WHERE id = ?1", id));
    if (deleted == 0) return fail(AppError::database("Income source not found"));
    return {};
}

// Months are compared as text. A source with 100000 in 2024-02 and 50000 and 25000 in 2024-03
// yields last_month "2024-03" and last_amount_cents 75000. The LEFT JOIN keeps sources without
// entries, with both values null.
Result<std::vector<IncomeSourceSummary>> list_sources_with_latest(Connection& connection) {
    // The latest month of each source first, then the sum of that month
    // alone: one pass over the source index and one small range per source.
    // Comparing every (source, month) group with a correlated MAX of its
    // source gives the same rows but re-reads the source's entries per group.
    auto statement = TRY(connection.prepare(
        "SELECT s.id, s.name, s.income_type, latest.total_cents, latest.month, s.created_at, s.updated_at "
        "FROM income_sources s LEFT JOIN ("
        "SELECT e.source_id AS source_id, e.month AS month, SUM(e.amount_cents) AS total_cents "
        "FROM (SELECT source_id, MAX(month) AS month FROM income_entries GROUP BY source_id) last "
        "JOIN income_entries e ON e.source_id = last.source_id AND e.month = last.month "
        "GROUP BY e.source_id) latest ON latest.source_id = s.id "
        "ORDER BY s.name"));
    // A sum past 64 bits stops SQLite with "integer overflow": the database's
    // error, as every other read of the same amounts answers it.
    return collect<IncomeSourceSummary>(statement, read_record<IncomeSourceSummary>);
}

// ---------------------------------------------------------------- entries

IncomeEntry map_entry_row(Statement const& row) { return read_record<IncomeEntry>(row); }

Result<IncomeEntry> get_entry(Connection& connection, std::int64_t id) {
    auto found = TRY(find_entry(connection, id));
    if (!found) return fail(entry_not_found());
    return std::move(*found);
}

Result<void> account_exists(Connection& connection, std::optional<std::int64_t> account_id) {
    return account::account_exists(connection, account_id);
}

Result<WrittenEntry> create_entry(Connection& connection, NewEntry const& input) {
    // Runs before the transaction begins, so refused input never opens one.
    auto const month = TRY(check_new_entry(connection, input));
    auto transaction = TRY(Transaction::begin(connection));
    auto written = TRY(write_new_entry(connection, input, month));
    TRY(transaction.commit());
    return written;
}

Result<WrittenEntry> create_entry_in_open_transaction(Connection& connection, NewEntry const& input) {
    // Runs inside the caller's transaction, so a source inserted earlier in that transaction is
    // found.
    auto const month = TRY(check_new_entry(connection, input));
    return write_new_entry(connection, input, month);
}

// For an entry of 5000 cents changed to 8000 on the same account, the result lists two changes: an
// outflow of 5000, then an inflow of 8000. Clearing the account leaves only the outflow, and
// adding one to an entry that had none leaves only the inflow.
Result<WrittenEntry> update_entry(Connection& connection, std::int64_t id, EntryUpdate const& input) {
    TRY(validate_amount(input.amount_cents));
    auto const month = TRY(month_of_date(input.date));

    auto transaction = TRY(Transaction::begin(connection));
    // Read before the UPDATE overwrites the row, since the old account and amount are needed to
    // reverse the credit.
    auto const old_entry = TRY(get_entry(connection, id));
    TRY(account_exists(connection, input.account_id));
    std::vector<BalanceChange> changes;
    // The old credit is taken back and the new one made, even on the same
    // account: each move is one flow by the account's own rule.
    if (old_entry.account_id)
        changes.push_back(TRY(
            account::apply_balance_delta(connection, *old_entry.account_id, Flow::Outflow, old_entry.amount_cents)));
    // The recurring template link is not in the SET list, so an edited entry keeps it.
    auto const changed = TRY(connection.execute(
        "UPDATE income_entries SET source_id = ?1, amount_cents = ?2, date = ?3, month = ?4, account_id = ?5, "
        "updated_at = datetime('now') WHERE id = ?6",
        input.source_id, input.amount_cents, input.date, month, input.account_id, id));
    if (changed == 0) return fail(entry_not_found());
    if (input.account_id)
        changes.push_back(
            TRY(account::apply_balance_delta(connection, *input.account_id, Flow::Inflow, input.amount_cents)));
    // Read after the rewrite, so the returned name and type belong to the new source.
    auto entry = TRY(get_entry(connection, id));
    TRY(transaction.commit());
    return WrittenEntry{std::move(entry), std::move(changes)};
}

Result<std::vector<BalanceChange>> delete_entry(Connection& connection, std::int64_t id) {
    auto transaction = TRY(Transaction::begin(connection));
    // The row must be read while it still exists; its account and amount drive the reversal below.
    auto const entry = TRY(get_entry(connection, id));
    std::vector<BalanceChange> changes;
    // An entry without an account moves no balance, and its deletion succeeds with an empty list.
    if (entry.account_id)
        changes.push_back(
            TRY(account::apply_balance_delta(connection, *entry.account_id, Flow::Outflow, entry.amount_cents)));
    auto const deleted = TRY(connection.execute("DELETE FROM income_entries WHERE id = ?1", id));
    if (deleted == 0) return fail(entry_not_found());
    TRY(transaction.commit());
    return changes;
}

// Dates sort as text, which matches calendar order for YYYY-MM-DD; the id settles the order of
// entries sharing a date.
Result<std::vector<IncomeEntry>> list_entries(Connection& connection, std::optional<std::int64_t> source_id) {
    if (source_id)
        return select_entries(connection, " WHERE e.source_id = ?1 ORDER BY e.date DESC, e.id DESC", *source_id);
    return select_entries(connection, " ORDER BY e.date DESC, e.id DESC");
}

Result<std::vector<IncomeEntry>> entries_between(Connection& connection, std::int32_t year, std::uint32_t month) {
    // The range is half-open: an entry dated on bounds.first belongs to the month, one dated on
    // bounds.next does not. The date column is tested here, not the month column.
    auto const bounds = dates::month_bounds(year, month);
    return select_entries(connection, " WHERE e.date >= ?1 AND e.date < ?2 ORDER BY e.date DESC, e.id DESC",
                          bounds.first, bounds.next);
}

Result<IncomeTotal> total_between(Connection& connection, std::int32_t year, std::uint32_t month) {
    auto const bounds = dates::month_bounds(year, month);
    auto statement = TRY(
        connection.prepare("SELECT COALESCE(SUM(amount_cents), 0) FROM income_entries WHERE date >= ?1 AND date < ?2"));
    TRY(statement.bind_all(bounds.first, bounds.next));
    // An aggregate without GROUP BY yields one row even over no entries, and COALESCE turns its
    // null sum into 0, so an empty month does not end here.
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    // The label comes from the arguments and not from a row, so an empty month has one too: 2024
    // and 3 give "2024-03".
    return IncomeTotal{statement.column_int64(0), fmt::format("{:04}-{:02}", year, month)};
}

Result<std::vector<IncomeSourceYearTotal>> totals_by_source_between(Connection& connection, std::int32_t year) {
    // Grouping produces rows only for sources with entries in the range, so a source without
    // income that year is absent instead of listed with 0.
    auto statement = TRY(connection.prepare("SELECT source_id, SUM(amount_cents) FROM income_entries "
                                            "WHERE date >= ?1 AND date < ?2 GROUP BY source_id"));
    // Year 2024 covers "2024-01-01" up to but excluding "2025-01-01". The year is widened before 1
    // is added, as the sum could overflow in 32 bits.
    TRY(statement.bind_all(first_of_year(year), first_of_year(std::int64_t{year} + 1)));
    // The query does not select the year, so the lambda captures the argument and stamps it on
    // each total.
    return collect<IncomeSourceYearTotal>(statement, [year](Statement const& row) {
        return IncomeSourceYearTotal{row.column_int64(0), year, row.column_int64(1)};
    });
}

} // namespace lodra::db::income
