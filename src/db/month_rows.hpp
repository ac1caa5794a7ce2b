// The rows of one calendar month without date-parsing a whole table.
//
// A row belongs to a month when SQLite's strftime('%Y') and strftime('%m')
// of its date equal the month's texts. Asking that of every row reads and
// date-parses the whole table; the functions here give a small superset of
// the month's rows instead, which the caller's statement then puts through
// the very same strftime tests, so its result is the one the plain statement
// would give for any stored text:
//
//   1. Rows whose text begins "DDDD-DD-" (four digits, dash, two digits,
//      dash: every date the program writes) can only fall in the month the
//      text names or the one before or after: SQLite reads at most a day of
//      31, a time up to 24:00 and a zone offset under 15 hours. So for the
//      asked month only the index range from the previous month's prefix to
//      the end of the next month's can hold matches.
//   2. Every other text (and any blob) can mean any month: "2460470.5" is a
//      Julian day, "10:00" is 2000-01-01. Those rows are found by walking the
//      date index and jumping over each "DDDD-DD-" prefix at once, so the
//      walk costs one seek per stored month plus one per odd value. Their
//      ids are kept on the connection while the file is unchanged
//      (db/kept_reads), so the walk runs once per change, not once per read.
//
// Only the tables named below are read, each through its date index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace lodra::db::month_rows {

enum class DatedTable { Expenses, IncomeEntries };

// Where a month's rows can be: an index range of date texts and the ids of
// the rows whose date text could mean any month (those inside the range are
// read once, through the range).
struct Candidates {
    std::string from;    // inclusive
    std::string to;      // exclusive; equal to `from` when no stored text can match
    std::string odd_ids; // JSON list of ids
};

Result<Candidates> candidates(Connection& connection, DatedTable table, std::int32_t year, std::int32_t month);

// A subquery yielding `columns` (which must include `date` for the caller's
// strftime test) of the candidate rows of `table`. It takes three parameters,
// numbered from `first_parameter`; bind them with bind_candidates.
std::string candidate_rows_sql(DatedTable table, std::string_view columns, int first_parameter);
Result<void> bind_candidates(Statement& statement, int first_parameter, Candidates const& candidates);

} // namespace lodra::db::month_rows
