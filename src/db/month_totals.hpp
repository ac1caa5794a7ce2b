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
// screen's share of a frame, so its result is kept on the connection while
// the file is unchanged (db/kept_reads); a new current month is a new key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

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

struct Totals {
    std::map<Month, std::int64_t> by_month;                     // months before `before` with at least one row
    std::set<Month> later_months;                               // months from `before` on with at least one row
    std::unordered_map<std::int64_t, std::int64_t> by_category; // expenses only: categories with rows
    // Income only: every counted row's stored `month` text names the month of
    // its date, so grouping by that column gives these same months.
    bool month_column_agrees = true;
};

// The totals of the rows whose month is before `before` (the current month,
// for every caller, so that all of them share one kept pass), and the later
// months that have rows. Expenses are always summed by category too: the
// averages and the health detail then share the pass as well. Null when the
// pass is not exact (see above).
Result<std::shared_ptr<Totals const>> totals_before(Connection& connection, month_rows::DatedTable table, Month before);

} // namespace lodra::db::month_totals
