// The rows of one calendar month without date-parsing a whole table.
//
// A row belongs to a month when SQLite's strftime('%Y') and strftime('%m')
// of its date equal the month's texts. Asking that of every row reads and
// date-parses the whole table; month_rows_sql gives the same rows from three
// small sets instead:
//
//   1. Plain dates of the month: a text from "YYYY-MM-01" to "YYYY-MM-<last
//      day>" of exactly ten characters ending in a digit is a real calendar
//      date of that month, which SQLite reads as itself (years 1 to 9999).
//      They come straight from the date index, untested.
//   2. Every other text beginning "DDDD-DD-" (four digits, dash, two digits,
//      dash) can only fall in the month it names or the one before or after:
//      SQLite reads at most a day of 31, a time up to 24:00 and a zone offset
//      under 15 hours. Those of the three months' index range that are not
//      plain dates of their own month are strftime-tested.
//   3. Every text not beginning so (and any blob) can mean any month:
//      "2460470.5" is a Julian day, "10:00" is 2000-01-01. Those rows are
//      found by walking the date index and jumping over each "DDDD-DD-"
//      prefix at once (one seek per stored month plus one per odd value),
//      and strftime-tested.
//
// The ids of sets 2 and 3 are kept on the connection while the file is
// unchanged (db/kept_reads), so a month's read is the index range of its
// plain dates plus a handful of tested rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace lodra::db::month_rows {

enum class DatedTable { Expenses, IncomeEntries };

// A month's rows: the index range of its plain dates and the ids of the rows
// to test.
struct MonthRows {
    std::string first_day;  // "YYYY-MM-01"; after last_day when the month has no plain dates
    std::string last_day;   // "YYYY-MM-<last day>"
    std::string tested_ids; // JSON list of ids
};

Result<MonthRows> month_rows(Connection& connection, DatedTable table, std::int32_t year, std::int32_t month);

// A subquery yielding `columns` of the rows of `table` in the month whose
// year and month texts are bound to ?1 and ?2. It takes three more
// parameters, numbered from `first_parameter`; bind them with bind_month_rows.
std::string month_rows_sql(DatedTable table, std::string_view columns, int first_parameter);
Result<void> bind_month_rows(Statement& statement, int first_parameter, MonthRows const& rows);

} // namespace lodra::db::month_rows
