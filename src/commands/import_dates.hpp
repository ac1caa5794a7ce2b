// The dates of reviewed statement rows, read in the forms statements print
// them and turned into the ledger's "%Y-%m-%d".
//
// Forms tried, in this order, the first that matches the whole text winning:
//   1. "%Y-%m-%d" on the trimmed text;
//   2. on a copy with each blank- or dash-separated piece capitalised:
//      "%d %b %Y", "%b %d, %Y", "%d-%b-%Y", "%b-%d-%Y", "%m/%d/%Y",
//      "%d/%m/%Y", "%Y/%m/%d" (so 03/04/2026 is the 4th of March);
//   3. without a year, in the current year of the local calendar (even when
//      that lands in the future): "%d %b", "%b %d", "%d-%b", "%b-%d".
//
// Leniency, decided once here (the date library's reading, plus one rule of
// our own):
//   - a month name is any letter case of the English abbreviation or the full
//     name ("jan", "JANUARY"); other forms ("Sept") match nothing;
//   - a blank in a form matches any run of white space, also none
//     ("15Jan2026");
//   - day and month numbers may have one digit ("2026-1-5");
//   - a text naming no calendar day (2026-02-30, 13/13/2026) matches nothing;
//   - the year must lie in 1000..9999: "1/2/26" would otherwise be stored as
//     the year 26 and sort before every real expense.
// A refusal is AppError::Validation, field `date`, "Cannot parse date:
// '<text as given>'".
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace lodra::commands::import {

Result<std::string> parse_statement_date(std::string_view text);

} // namespace lodra::commands::import
