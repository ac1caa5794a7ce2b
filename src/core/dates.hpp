// Calendar dates as the ledger stores them: text written "%Y-%m-%d" (a year
// of four digits, zero-padded month and day), compared as text by every range
// query. This file owns the strict parser, the one formatter, "today" on the
// pinnable clock and the month ranges used to select one month of rows.
//
// Strict means: exactly ten characters, ASCII digits in the fixed places, and
// a day that exists in that month ("2024-02-30" and "2024-2-01" are refused),
// so a stored date always falls inside the month range its text names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

#include "core/error.hpp"

namespace lodra::dates {

// The calendar date written exactly "YYYY-MM-DD", or nothing.
std::optional<date::year_month_day> parse_iso_date(std::string_view text);

// "YYYY-MM-DD" (the year zero-padded to four digits).
std::string format_iso_date(date::year_month_day day);

// Today on the user's calendar: the local date of clock::now() in the
// process's time zone (TZ), so tests that pin the clock get a fixed day.
date::year_month_day today_local();

// Today's date in UTC from clock::now().
date::year_month_day today_utc();

// 28 to 31; 0 for a month outside 1..12.
unsigned days_in_month(std::int64_t year, std::int64_t month);

// The text bounds [first, next) of a month: the first day of the month and
// the first day of the month after it, each "YYYY-MM-01" with the year padded
// to at least four digits and the month to at least two. Year and month are
// not range-checked (the arithmetic is 64-bit, so no input overflows): a
// month outside 1..12 gives bounds that no "%Y-%m-%d" date falls between.
struct MonthBounds {
    std::string first;
    std::string next;
};
MonthBounds month_bounds(std::int32_t year, std::int64_t month);

// Refuses a year outside 1..9999 (field `year`, "Year must be between 1 and
// 9999") and then a month outside 1..12 (field `month`, "Month must be
// between 1 and 12"): only those name a calendar month that a "%Y-%m-%d"
// text can hold.
Result<void> validate_year_month(std::int64_t year, std::int64_t month);

} // namespace lodra::dates
