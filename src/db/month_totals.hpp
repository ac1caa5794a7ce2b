// Amounts per calendar month over a whole dated table, in one pass.
//
// The month of a row is the one SQLite's strftime('%Y-%m', date) gives; for
// the plain "YYYY-MM-DD" texts the program writes it is read off the text
// itself, and only other texts (and blobs) are handed to SQLite's strftime.
// Parsing every date in SQLite costs several times the scan.
//
// Where a table holds something the pass does not model (an amount that is
// not an integer, totals that could overflow, a date SQLite puts before year
// 0) it answers "not exact" and the
// caller runs its plain statement, which then reports what SQLite would.
//
// The pass still reads every row, which at 100,000 expenses is more than a
// screen's share of a frame, so its result is kept on the connection
// (db/kept_reads) and adjusted row by row when the connection writes the
// table (apply_changes); a new current month is a new key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/connection.hpp"
#include "db/month_rows.hpp"

namespace lodra::db::month_totals {

// A calendar month as year * 12 + (month - 1): two compare as their
// "YYYY-MM" texts do.
using Month = std::int32_t;

std::string month_text(Month month);

// The month of a Unix time in UTC, as strftime('%Y-%m', ?, 'unixepoch')
// gives it; none when SQLite gives none.
Result<std::optional<Month>> month_of_unix_seconds(Connection& connection, std::int64_t seconds);

// What a stored date says about its month.
struct RowMonth {
    bool modelled = true; // false: SQLite names a month outside 0000-9999 ("-2024-06")
    std::optional<Month> month;
};

// The months of a date column, row by row, as strftime('%Y-%m', date) gives
// them: plain "YYYY-MM-DD" texts are read off the text, and only other texts
// and blobs are handed to SQLite.
class RowMonths {
public:
    explicit RowMonths(Connection& connection);
    Result<RowMonth> month_of(Statement const& row, int column);

private:
    Connection& connection_;
    std::optional<Statement> strftime_;
};

struct Totals {
    std::map<Month, std::int64_t> by_month;                     // months before `before` with at least one row
    std::set<Month> later_months;                               // months from `before` on with at least one row
    std::unordered_map<std::int64_t, std::int64_t> by_category; // expenses only: categories with rows
    // Income only: every counted row's stored `month` text names the month of
    // its date, so grouping by that column gives these same months.
    bool month_column_agrees = true;

    // What a change of one row needs to keep the above exact: how many rows
    // each month and category holds (an entry goes when its last row does),
    // the sum of every counted amount (the overflow guard) and how many
    // income rows disagree with their `month` column.
    std::int64_t grand_total = 0;
    std::map<Month, std::int64_t> rows_by_month;
    std::map<Month, std::int64_t> rows_by_later_month;
    std::unordered_map<std::int64_t, std::int64_t> rows_by_category;
    std::int64_t rows_disagreeing = 0;
};

// One row of a dated table gone (-1) or come (+1), as the connection's change
// log (db/kept_reads) recorded it: an update is the old row gone and the new
// one come.
struct RowChange {
    month_rows::DatedTable table = month_rows::DatedTable::Expenses;
    int sign = 1;
    RowMonth month;                       // strftime('%Y-%m', date) of the row
    bool plain_date = false;              // the date is a plain "YYYY-MM-DD" calendar date
    std::optional<std::string> date;      // the date when it is a text
    std::optional<std::int64_t> cents;    // the amount when it is an integer
    std::optional<std::int64_t> category; // expenses: the category when it is an integer
    bool month_column_agrees = false;     // income: the stored `month` text names `month`
};

// Reads the change log's row (table, sign, date, amount, category, month
// columns from `first_column` on).
Result<RowChange> row_change(RowMonths& months, Statement const& row, int first_column);

// The totals of `table` stopping before `before` (null: not exact) after the
// changes; none where they cannot follow them (the pass then runs again).
std::optional<std::shared_ptr<Totals const>> apply_changes(std::shared_ptr<Totals const> const& totals,
                                                           month_rows::DatedTable table, Month before,
                                                           std::vector<RowChange> const& changes);

// The expenses and income dated in one text range (both ends inclusive,
// compared as SQLite compares texts): the yearly summary's three readings of
// the year's expenses come from one pass.
struct Counted {
    std::int64_t cents = 0;
    std::int64_t rows = 0;
};
struct RangeTotals {
    std::int64_t expenses_cents = 0;
    std::int64_t income_cents = 0;
    std::map<Month, std::int64_t> expenses_by_month; // strftime's month of each date; rows without one in none
    std::unordered_map<std::int64_t, Counted> expenses_by_category;
};

struct DateRange {
    std::string first_day;
    std::string last_day;
    friend auto operator<=>(DateRange const&, DateRange const&) = default;
};

// Kept like the totals above; null when a row in the range holds what the
// pass does not model (an amount that is not a non-negative integer, a
// category id that is not an integer, a month outside 0000-9999, sums past
// the 64-bit range): the caller's statements then answer.
Result<std::shared_ptr<RangeTotals const>> range_totals(Connection& connection, DateRange const& range);

std::optional<std::shared_ptr<RangeTotals const>> apply_changes(std::shared_ptr<RangeTotals const> const& totals,
                                                                DateRange const& range,
                                                                std::vector<RowChange> const& changes);

// The totals of the rows whose month is before `before` (the current month,
// for every caller, so that all of them share one kept pass), and the later
// months that have rows. Expenses are always summed by category too: the
// averages and the health detail then share the pass as well. Null when the
// pass is not exact (see above).
Result<std::shared_ptr<Totals const>> totals_before(Connection& connection, month_rows::DatedTable table, Month before);

} // namespace lodra::db::month_totals
