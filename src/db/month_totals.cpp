/*
 * Sums amounts per calendar month and per category in one pass over a table, or over a date range,
 * and stores the result on the connection so that the next read of the same key needs no scan. A
 * row's month comes from a quick parse of plain dates, with SQLite's strftime as the fallback.
 * Rows the model cannot follow make the whole result a null pointer, meaning not exact. Once rows
 * change, row_change turns a result row into a RowChange, and apply_changes carries old totals
 * forward on a copy. The incremental path must count by the same rules as the scans, or the two
 * would drift apart.
 */
#include "db/month_totals.hpp"

#include <fmt/format.h>

#include "db/kept_reads.hpp"

namespace lodra::db::month_totals {

namespace {

bool is_digit(char character) { return character >= '0' && character <= '9'; }

// Does no checking: the callers test length and digits first.
int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month of "YYYY-MM-DD" when the text is exactly a valid calendar date,
// which SQLite reads as itself. Anything else (times, zones, days past the
// month's end that SQLite rolls over, year 0) is left to SQLite.
std::optional<Month> plain_date_month(std::string_view text) {
    // The length test comes first because the index reads after it rely on ten characters.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t at : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!is_digit(text[at])) return std::nullopt;
    int const year = two_digits(text, 0) * 100 + two_digits(text, 2);
    int const month = two_digits(text, 5);
    int const day = two_digits(text, 8);
    if (year == 0 || month < 1 || month > 12 || day < 1) return std::nullopt;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int const last_day = month == 2 && is_leap(year) ? 29 : kDays[month - 1];
    if (day > last_day) return std::nullopt;
    // Months are counted from January of year 0, so they compare and sort as plain integers:
    // "2024-03-15" gives 2024 * 12 + 2 = 24290.
    return year * 12 + (month - 1);
}

// Reads the "YYYY-MM" text that strftime gives back. The month number is not range checked, so
// stored text must not be passed here. Year 0 is accepted, unlike in plain_date_month: "0000-01"
// gives 0.
std::optional<Month> parse_month_text(std::string_view text) {
    if (text.size() != 7 || text[4] != '-') return std::nullopt;
    for (std::size_t at : {0u, 1u, 2u, 3u, 5u, 6u})
        if (!is_digit(text[at])) return std::nullopt;
    return (two_digits(text, 0) * 100 + two_digits(text, 2)) * 12 + two_digits(text, 5) - 1;
}

Result<RowMonth> sqlite_month(Statement& strftime, Statement const& row, int column) {
    // The statement is reused from row to row, and SQLite refuses to bind to one that has been
    // stepped and not reset.
    strftime.reset();
    if (row.column_type(column) == Statement::ColumnType::Blob)
        TRY(strftime.bind(1, row.column_blob(column)));
    else
        TRY(strftime.bind(1, row.column_text(column)));
    // A date SQLite cannot read makes strftime return null, and the row is then treated like one
    // with a null date.
    if (!TRY(strftime.step()) || strftime.is_null(0)) return RowMonth{};
    auto const month = parse_month_text(strftime.column_text_view(0));
    // A month that does not fit four digits and two, such as one before year 0, comes back as not
    // modelled, which makes the totals that need this row not exact.
    return RowMonth{month.has_value(), month};
}

} // namespace

RowMonths::RowMonths(Connection& connection) : connection_(connection) {}

// Settles nulls and plain dates without SQLite and sends the rest, blobs and numbers included,
// through strftime, so the answer matches what SQL would say.
Result<RowMonth> RowMonths::month_of(Statement const& row, int column) {
    switch (row.column_type(column)) {
    case Statement::ColumnType::Null: return RowMonth{};
    case Statement::ColumnType::Text:
        if (auto const month = plain_date_month(row.column_text_view(column))) return RowMonth{true, month};
        break;
    default: break;
    }
    // Prepared at the first date that needs it and then kept for later rows, so a scan of plain
    // dates alone never pays for it.
    if (!strftime_) strftime_ = TRY(connection_.prepare("SELECT strftime('%Y-%m', ?1)"));
    return sqlite_month(*strftime_, row, column);
}

// The inverse of the month count: 24290 / 12 is 2024 and 24290 % 12 + 1 is 3, giving "2024-03".
std::string month_text(Month month) { return fmt::format("{:04}-{:02}", month / 12, month % 12 + 1); }

namespace {

// Whether a row's stored `month` text is the month of its date. The text
// itself is compared: a parse would let "2024-13" pass for 2025-01.
bool column_names_month(Statement const& row, int column, Month month) {
    return row.column_type(column) == Statement::ColumnType::Text && row.column_text_view(column) == month_text(month);
}

} // namespace

// The month is taken in UTC, since no local time modifier is given: 0 seconds gives 23640, January
// 1970. Seconds outside SQLite's date range, or a year that does not fit four digits, give no
// month.
Result<std::optional<Month>> month_of_unix_seconds(Connection& connection, std::int64_t seconds) {
    auto statement = TRY(connection.prepare("SELECT strftime('%Y-%m', ?1, 'unixepoch')"));
    TRY(statement.bind(1, seconds));
    if (!TRY(statement.step()) || statement.is_null(0)) return std::optional<Month>();
    return parse_month_text(statement.column_text(0));
}

namespace {

// One full pass; null when not exact.
Result<std::shared_ptr<Totals const>> read_totals(Connection& connection, month_rows::DatedTable table, Month before) {
    bool const by_category = table == month_rows::DatedTable::Expenses;
    // A full scan in rowid order: the rows are nearly all wanted, so an index
    // would only add a lookup per row.
    auto scan = TRY(connection.prepare(by_category ? "SELECT date, amount_cents, budget_category_id FROM expenses"
                                                   : "SELECT date, amount_cents, month FROM income_entries"));
    RowMonths months(connection);
    auto totals = std::make_shared<Totals>();
    std::shared_ptr<Totals const> const not_exact;
    std::map<Month, Counted> month_sums;
    std::unordered_map<std::int64_t, Counted> category_sums;
    // Every amount is summed into the grand total too: while that stays in
    // range, no partial sum in any order can overflow.
    std::int64_t grand_total = 0;
    // Remembers the entry of the last row's month, which saves a lookup when neighbouring rows
    // share one. Inserting into a std::map leaves its iterators valid, so the slot survives new
    // months.
    auto month_slot = month_sums.end();
    while (TRY(scan.step())) {
        auto const [modelled, month] = TRY(months.month_of(scan, 0));
        if (!modelled) return not_exact;
        if (!month) continue;
        // Rows from `before` on are counted but their amounts are not looked at, so an unusable
        // amount there does not spoil the totals.
        if (*month >= before) {
            ++totals->rows_by_later_month[*month];
            continue;
        }
        if (scan.column_type(1) != Statement::ColumnType::Integer) return not_exact;
        auto const cents = scan.column_int64(1);
        // Negative amounts would break the overflow argument: with 6e18 and 6e18 in one month and
        // -6e18 in another between them, the grand total ends at 6e18 while the first month's sum
        // has passed the 64-bit limit of about 9.2e18.
        if (cents < 0 || __builtin_add_overflow(grand_total, cents, &grand_total)) return not_exact;
        if (month_slot == month_sums.end() || month_slot->first != *month)
            month_slot = month_sums.try_emplace(*month).first;
        month_slot->second.cents += cents;
        ++month_slot->second.rows;
        if (!by_category) {
            // A count is kept, not just a flag, so that apply_change can take a disagreeing row
            // away again.
            totals->rows_disagreeing += column_names_month(scan, 2, *month) ? 0 : 1;
            continue;
        }
        if (scan.column_type(2) != Statement::ColumnType::Integer) return not_exact;
        auto& category = category_sums[scan.column_int64(2)];
        category.cents += cents;
        ++category.rows;
    }
    totals->grand_total = grand_total;
    totals->month_column_agrees = totals->rows_disagreeing == 0;
    // month_sums iterates in ascending order, so the end is the right insertion hint.
    for (auto const& [month, sum] : month_sums) {
        totals->by_month.emplace_hint(totals->by_month.end(), month, sum.cents);
        totals->rows_by_month.emplace_hint(totals->rows_by_month.end(), month, sum.rows);
    }
    for (auto const& [month, rows] : totals->rows_by_later_month) totals->later_months.insert(month);
    for (auto const& [id, sum] : category_sums) {
        totals->by_category.emplace(id, sum.cents);
        totals->rows_by_category.emplace(id, sum.rows);
    }
    return std::shared_ptr<Totals const>(std::move(totals));
}

// Adds `sign` rows to a count and `sign` times the amount to its sum; drops
// both entries when the count reaches zero.
template <typename Key, typename Sums, typename Counts>
void count_row(Sums& sums, Counts& counts, Key const& key, int sign, std::int64_t cents) {
    // A missing key starts at zero, so the first row of a new month or category needs no special
    // case. Removing the last row, say count 1 and sum 500, leaves 0 and 0 and drops both entries,
    // just as a fresh pass would have none. `rows` refers into `counts` and must not be read after
    // the erase.
    auto& rows = counts[key];
    rows += sign;
    sums[key] += sign * cents;
    if (rows == 0) {
        counts.erase(key);
        sums.erase(key);
    }
}

// One row's change applied; false where the totals cannot follow it.
bool apply_change(Totals& totals, month_rows::DatedTable table, Month before, RowChange const& change) {
    // May return false with the totals already partly changed, so it must be given a copy that the
    // caller throws away on failure.
    if (!change.month.modelled) return false;
    if (!change.month.month) return true; // a date without a month counts in none
    auto const month = *change.month.month;
    if (month >= before) {
        // The count is read before its entry may go: erasing it frees it.
        auto const rows = totals.rows_by_later_month[month] += change.sign;
        // later_months must hold exactly the months that have a count, so both are changed
        // together.
        if (rows == 0) {
            totals.rows_by_later_month.erase(month);
            totals.later_months.erase(month);
        } else {
            totals.later_months.insert(month);
        }
        return true;
    }
    if (!change.cents || *change.cents < 0) return false;
    auto const cents = *change.cents;
    // The amount is known to be non-negative here, so negating it for a removed row cannot
    // overflow.
    if (__builtin_add_overflow(totals.grand_total, change.sign * cents, &totals.grand_total)) return false;
    count_row(totals.by_month, totals.rows_by_month, month, change.sign, cents);
    if (table == month_rows::DatedTable::IncomeEntries) {
        // Removing a disagreeing row subtracts it: with one such row left, 1 - 1 = 0 and the
        // column agrees again.
        totals.rows_disagreeing += change.month_column_agrees ? 0 : change.sign;
        totals.month_column_agrees = totals.rows_disagreeing == 0;
        return true;
    }
    if (!change.category) return false;
    count_row(totals.by_category, totals.rows_by_category, *change.category, change.sign, cents);
    return true;
}

// Compares the text itself, as the range queries do. A change whose date is not text has no `date`
// and is outside; SQLite sorts numbers before text and blobs after it, so the queries' two bounds
// leave those out as well.
bool in_range(RowChange const& change, DateRange const& range) {
    return change.date && *change.date >= range.first_day && *change.date <= range.last_day;
}

// One row's change to the range's totals; false where they cannot follow it.
bool apply_change(RangeTotals& totals, RowChange const& change) {
    if (!change.month.modelled || !change.cents || *change.cents < 0) return false;
    auto const cents = change.sign * *change.cents;
    if (change.table == month_rows::DatedTable::IncomeEntries)
        return !__builtin_add_overflow(totals.income_cents, cents, &totals.income_cents);
    // A row without a category stops the update here, as a category that is not an integer stops
    // sum_range_expenses.
    if (!change.category || __builtin_add_overflow(totals.expenses_cents, cents, &totals.expenses_cents)) return false;
    if (change.month.month) totals.expenses_by_month[*change.month.month] += cents;
    auto& category = totals.expenses_by_category[*change.category];
    category.cents += cents;
    category.rows += change.sign;
    if (category.rows == 0) totals.expenses_by_category.erase(*change.category);
    return true;
}

// The range's expenses: their sum, per month and per category; false when
// not exact.
Result<bool> sum_range_expenses(Connection& connection, DateRange const& range, RangeTotals& totals) {
    // The range goes by the stored text while the month goes by SQLite's reading of it. A text
    // with a time on the last day, "2024-03-31 10:00", sorts after "2024-03-31" and is left out.
    auto scan = TRY(connection.prepare(
        "SELECT date, amount_cents, budget_category_id FROM expenses WHERE date >= ?1 AND date <= ?2"));
    TRY(scan.bind(1, range.first_day));
    TRY(scan.bind(2, range.last_day));
    RowMonths months(connection);
    // Every amount is non-negative and summed into the total as well: while
    // that stays in range, no partial sum in any order can overflow.
    while (TRY(scan.step())) {
        auto const [modelled, month] = TRY(months.month_of(scan, 0));
        if (!modelled || scan.column_type(1) != Statement::ColumnType::Integer ||
            scan.column_type(2) != Statement::ColumnType::Integer)
            return false;
        auto const cents = scan.column_int64(1);
        if (cents < 0 || __builtin_add_overflow(totals.expenses_cents, cents, &totals.expenses_cents)) return false;
        // Unlike in read_totals, a row whose date has no month still counts in the range's sum and
        // category.
        if (month) totals.expenses_by_month[*month] += cents;
        auto& category = totals.expenses_by_category[scan.column_int64(2)];
        category.cents += cents;
        ++category.rows;
    }
    return true;
}

// Income needs just its sum here, so the dates are filtered but not read.
Result<bool> sum_range_income(Connection& connection, DateRange const& range, RangeTotals& totals) {
    auto scan = TRY(connection.prepare("SELECT amount_cents FROM income_entries WHERE date >= ?1 AND date <= ?2"));
    TRY(scan.bind(1, range.first_day));
    TRY(scan.bind(2, range.last_day));
    while (TRY(scan.step())) {
        if (scan.column_type(0) != Statement::ColumnType::Integer) return false;
        auto const cents = scan.column_int64(0);
        if (cents < 0 || __builtin_add_overflow(totals.income_cents, cents, &totals.income_cents)) return false;
    }
    return true;
}

} // namespace

Result<std::shared_ptr<Totals const>> totals_before(Connection& connection, month_rows::DatedTable table,
                                                    Month before) {
    auto& kept = TRY(kept_reads::current(connection))->totals;
    auto const key = std::make_pair(table, before);
    // A stored null is a valid answer too: a table found not exact is not scanned again while the
    // entry is kept.
    if (auto const found = kept.find(key); found != kept.end()) return found->second;
    auto totals = TRY(read_totals(connection, table, before));
    // Inside a transaction the scan may have seen rows that are later rolled back, so its result
    // is returned but not stored.
    if (connection.in_autocommit()) kept.emplace(key, totals);
    return totals;
}

// Expects six columns from `first_column` on: table (0 for expenses), sign, date, amount, category
// and month text. An amount or category that is not an integer stays empty, so that apply_change
// gives up where it needs the value instead of counting a zero.
Result<RowChange> row_change(RowMonths& months, Statement const& row, int first_column) {
    RowChange change;
    change.table =
        row.column_int64(first_column) == 0 ? month_rows::DatedTable::Expenses : month_rows::DatedTable::IncomeEntries;
    change.sign = row.column_int64(first_column + 1) < 0 ? -1 : 1;
    int const date = first_column + 2;
    change.month = TRY(months.month_of(row, date));
    if (row.column_type(date) == Statement::ColumnType::Text) {
        change.date = row.column_text(date);
        change.plain_date = plain_date_month(*change.date).has_value();
    }
    if (row.column_type(first_column + 3) == Statement::ColumnType::Integer)
        change.cents = row.column_int64(first_column + 3);
    if (row.column_type(first_column + 4) == Statement::ColumnType::Integer)
        change.category = row.column_int64(first_column + 4);
    int const month_column = first_column + 5;
    change.month_column_agrees = change.month.month && column_names_month(row, month_column, *change.month.month);
    return change;
}

// The two kinds of empty differ: nullopt means the changes could not be followed and a new pass is
// needed, while a null pointer inside the optional means the totals were not exact and no change
// touched this table.
std::optional<std::shared_ptr<Totals const>> apply_changes(std::shared_ptr<Totals const> const& totals,
                                                           month_rows::DatedTable table, Month before,
                                                           std::vector<RowChange> const& changes) {
    std::shared_ptr<Totals> updated;
    for (auto const& change : changes) {
        if (change.table != table) continue;
        if (!totals) return std::nullopt; // not exact before: the pass decides again
        // Copied at the first change that matters, because the old totals may be shared with other
        // holders. A copy abandoned halfway never reaches them.
        if (!updated) updated = std::make_shared<Totals>(*totals);
        if (!apply_change(*updated, table, before, change)) return std::nullopt;
    }
    if (!updated) return totals;
    return std::shared_ptr<Totals const>(std::move(updated));
}

Result<std::shared_ptr<RangeTotals const>> range_totals(Connection& connection, DateRange const& range) {
    auto* kept = TRY(kept_reads::current(connection));
    if (auto const found = kept->ranges.find(range); found != kept->ranges.end()) return found->second;
    auto totals = std::make_shared<RangeTotals>();
    std::shared_ptr<RangeTotals const> result;
    // Income is not read when the expenses are already not exact. `result` then stays null and the
    // partly filled totals are dropped.
    if (TRY(sum_range_expenses(connection, range, *totals)) && TRY(sum_range_income(connection, range, *totals)))
        result = std::move(totals);
    if (connection.in_autocommit()) kept->ranges.emplace(range, result);
    return result;
}

std::optional<std::shared_ptr<RangeTotals const>> apply_changes(std::shared_ptr<RangeTotals const> const& totals,
                                                                DateRange const& range,
                                                                std::vector<RowChange> const& changes) {
    std::shared_ptr<RangeTotals> updated;
    for (auto const& change : changes) {
        // Tested before the null check, so a change outside the range leaves even a not exact
        // result standing.
        if (!in_range(change, range)) continue;
        if (!totals) return std::nullopt;
        if (!updated) updated = std::make_shared<RangeTotals>(*totals);
        if (!apply_change(*updated, change)) return std::nullopt;
    }
    if (!updated) return totals;
    return std::shared_ptr<RangeTotals const>(std::move(updated));
}

} // namespace lodra::db::month_totals
