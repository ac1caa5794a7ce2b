/*
 * Converts between calendar dates and their ISO text, finds today's date and works out month
 * lengths and ranges. Parsing goes from shape to digits to calendar, so each step can rely on the
 * one before. Both "today" functions read the pinnable clock and differ only in the time zone
 * applied. Nothing is stored between calls.
 */
#include "core/dates.hpp"

#include <ctime>

#include <fmt/format.h>

#include "core/clock.hpp"

namespace lodra::dates {

namespace {

bool is_ascii_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The value of `count` ASCII digits at `pos`, or nothing.
std::optional<int> digits_at(std::string_view text, std::size_t pos, std::size_t count) {
    // Does no bounds check of its own: `pos + count` must lie within the text, which
    // parse_iso_date ensures by testing the length first.
    int value = 0;
    for (std::size_t index = pos; index < pos + count; ++index) {
        if (!is_ascii_digit(text[index])) return std::nullopt;
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

} // namespace

std::optional<date::year_month_day> parse_iso_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto const year = digits_at(text, 0, 4);
    auto const month = digits_at(text, 5, 2);
    auto const day = digits_at(text, 8, 2);
    if (!year || !month || !day) return std::nullopt;
    date::year_month_day const parsed{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                      date::day{static_cast<unsigned>(*day)}};
    // The digits alone allow month 13 or day 00; this check refuses them, and 29 February outside
    // a leap year.
    if (!parsed.ok()) return std::nullopt;
    return parsed;
}

std::string format_iso_date(date::year_month_day day) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

date::year_month_day today_local() {
    std::time_t const now = std::chrono::system_clock::to_time_t(clock::now());
    // localtime_r fills this local struct instead of a buffer shared between threads. It counts
    // years from 1900 and months from 0, hence the + 1900 and + 1 below.
    std::tm local{};
    localtime_r(&now, &local);
    return date::year_month_day{date::year{local.tm_year + 1900}, date::month{static_cast<unsigned>(local.tm_mon + 1)},
                                date::day{static_cast<unsigned>(local.tm_mday)}};
}

// Rounds down, not towards zero, so a time before 1970 also lands on its own day.
date::year_month_day today_utc() { return date::year_month_day{date::floor<date::days>(clock::now())}; }

// Folding keeps the leap pattern while every year lands in 2000..2399: 1900 becomes 2300, so
// February has 28 days, and -1 becomes 2399. Adding 400 before the second remainder is what lifts
// negative years.
unsigned days_in_month(std::int64_t year, std::int64_t month) {
    if (month < 1 || month > 12) return 0;
    // The leap rule repeats every 400 years, so a far year folds into range.
    int const folded_year = static_cast<int>(((year % 400) + 400) % 400) + 2000;
    auto const last = date::year_month_day_last{date::year{folded_year},
                                                date::month_day_last{date::month{static_cast<unsigned>(month)}}};
    return static_cast<unsigned>(last.day());
}

MonthBounds month_bounds(std::int32_t year, std::int64_t month) {
    // Widened first: year INT32_MAX and month UINT32_MAX must not wrap.
    std::int64_t const next_year = month == 12 ? std::int64_t{year} + 1 : std::int64_t{year};
    // December rolls over into the next year: 2024 and 12 give "2024-12-01" and "2025-01-01".
    std::int64_t const next_month = month == 12 ? 1 : month + 1;
    return {fmt::format("{:04}-{:02}-01", year, month), fmt::format("{:04}-{:02}-01", next_year, next_month)};
}

Result<void> validate_year_month(std::int64_t year, std::int64_t month) {
    constexpr std::int64_t kFirstYear = 1;
    constexpr std::int64_t kLastYear = 9999;
    if (year < kFirstYear || year > kLastYear)
        return fail(AppError::validation("Year must be between 1 and 9999", "year"));
    if (month < 1 || month > 12) return fail(AppError::validation("Month must be between 1 and 12", "month"));
    return {};
}

} // namespace lodra::dates
