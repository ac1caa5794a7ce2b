/*
 * Turns the date text of a statement row into ISO form by trying fixed lists of forms until one
 * fits the whole text. The trimmed text is tried as ISO first, then a recapitalised copy against
 * the forms with a year, and last that copy with the current year added. match_whole decides each
 * attempt, so its rules hold for every form.
 */
#include "commands/import_dates.hpp"

#include <array>
#include <cctype>
#include <sstream>

#include <date/date.h>
#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/text.hpp"

namespace lodra::commands::import {

namespace {

// Order decides ambiguous texts: 25/12/2026 fails as month 25 and only then matches day first.
constexpr std::array kFormsWithYear = {"%d %b %Y", "%b %d, %Y", "%d-%b-%Y", "%b-%d-%Y",
                                       "%m/%d/%Y", "%d/%m/%Y",  "%Y/%m/%d"};
// Each form ends in " %Y" because the year is appended after a blank: "15-jan" is matched as
// "15-Jan 2026" during 2026.
constexpr std::array kFormsWithoutYear = {"%d %b %Y", "%b %d %Y", "%d-%b %Y", "%b-%d %Y"};

std::optional<date::year_month_day> match_whole(std::string const& text, char const* form) {
    std::istringstream stream(text);
    date::year_month_day day{};
    stream >> date::parse(form, day);
    // fail() must be asked before peek(), which itself sets the fail bit on a stream already at
    // its end. Left-over text, as in "2026-01-05 x", is no match.
    if (stream.fail() || stream.peek() != std::istringstream::traits_type::eof()) return std::nullopt;
    if (day.year() < date::year{1000} || day.year() > date::year{9999}) return std::nullopt;
    return day;
}

// Each piece (ending after a white-space character or a "-") with its first
// letter in upper case and the rest in lower case. Only ASCII letters are
// mapped: no form matches a text with other letters in any case.
std::string capitalise_pieces(std::string_view text) {
    std::string copy(text);
    bool piece_start = true;
    for (char& letter : copy) {
        // toupper, tolower and isspace are undefined for negative values, which a plain char can
        // hold for non-ASCII bytes.
        auto const byte = static_cast<unsigned char>(letter);
        letter = static_cast<char>(piece_start ? std::toupper(byte) : std::tolower(byte));
        piece_start = std::isspace(byte) != 0 || letter == '-';
    }
    return copy;
}

} // namespace

Result<std::string> parse_statement_date(std::string_view text) {
    std::string const trimmed(text::trim_white_space(text));
    if (auto const day = match_whole(trimmed, "%Y-%m-%d")) return dates::format_iso_date(*day);

    auto const normalised = capitalise_pieces(trimmed);
    for (char const* form : kFormsWithYear)
        if (auto const day = match_whole(normalised, form)) return dates::format_iso_date(*day);

    // The year takes part in the calendar check, so "29 Feb" is refused outside a leap year.
    auto const with_year = fmt::format("{} {}", normalised, static_cast<int>(dates::today_local().year()));
    for (char const* form : kFormsWithoutYear)
        if (auto const day = match_whole(with_year, form)) return dates::format_iso_date(*day);

    return fail(AppError::validation(fmt::format("Cannot parse date: '{}'", text), "date"));
}

} // namespace lodra::commands::import
