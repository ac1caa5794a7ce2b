// The strict calendar-date parser, month bounds and today on the pinned clock.
#include "core/dates.hpp"

#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "support/scoped_time_zone.hpp"

#include "core/clock.hpp"

namespace lodra::dates {
namespace {

struct ParseCase {
    char const* text;
    bool valid;
};

class DatesParse : public ::testing::TestWithParam<ParseCase> {};

// Formatting the parsed date back catches a parser that accepts a text but shifts it to another
// day or loses the zero padding of a year such as 0001. Refused texts have no date to format, so
// only the verdict is compared.
TEST_P(DatesParse, AcceptsOnlyCalendarDatesInTheFixedForm) {
    auto const& c = GetParam();
    auto const parsed = parse_iso_date(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    if (parsed) {
        EXPECT_EQ(format_iso_date(*parsed), c.text) << "a valid date formats back to its text";
    }
}

// The invalid rows separate wrong shape from wrong calendar. "+202-02-01" has ten characters with
// both dashes in place, so checking length and separators is not enough: the year must be four
// digits without a sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatesParse,
    ::testing::Values(ParseCase{"2024-03-01", true}, ParseCase{"2024-02-29", true}, ParseCase{"2023-02-29", false},
                      ParseCase{"2024-02-30", false}, ParseCase{"2024-04-31", false}, ParseCase{"2024-13-01", false},
                      ParseCase{"2024-00-10", false}, ParseCase{"2024-01-00", false}, ParseCase{"0001-01-01", true},
                      ParseCase{"9999-12-31", true}, ParseCase{"2024-2-01", false}, ParseCase{"2024-02-1", false},
                      ParseCase{" 2024-02-01", false}, ParseCase{"2024-02-01 ", false}, ParseCase{"2024/02/01", false},
                      ParseCase{"2024-02-01T00:00", false}, ParseCase{"+202-02-01", false},
                      ParseCase{"yesterday", false}, ParseCase{"", false}));

// The expected bounds are text, not dates, because some rows lie outside what a calendar date can
// hold.
struct BoundsCase {
    std::int32_t year;
    std::int64_t month;
    char const* first;
    char const* next;
};

class DatesMonthBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(DatesMonthBounds, GivesTheFirstDayAndTheFirstDayOfTheNextMonth) {
    auto const& c = GetParam();
    auto const bounds = month_bounds(c.year, c.month);
    EXPECT_EQ(bounds.first, c.first);
    EXPECT_EQ(bounds.next, c.next);
}

// Month 12 rolls over to January of the next year, while any other month is just increased by one,
// even 13, which gives 14 and no error. The two rows at the numeric limits need arithmetic wider
// than 32 bits: 2147483647 + 1 and 4294967295 + 1 must not wrap. Year 999 is padded to four
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatesMonthBounds,
    ::testing::Values(BoundsCase{2024, 3, "2024-03-01", "2024-04-01"}, BoundsCase{2024, 12, "2024-12-01", "2025-01-01"},
                      BoundsCase{2024, 13, "2024-13-01", "2024-14-01"}, BoundsCase{999, 1, "0999-01-01", "0999-02-01"},
                      BoundsCase{std::numeric_limits<std::int32_t>::max(), 12, "2147483647-12-01", "2147483648-01-01"},
                      BoundsCase{2024, std::numeric_limits<std::uint32_t>::max(), "2024-4294967295-01",
                                 "2024-4294967296-01"}));

// 1900 divides by 100 but not by 400, so February has 28 days; 2000 divides by 400 and has 29.
// Months 0 and 13 yield 0 days, which leaves no day number in range for them.
TEST(DatesCalendar, DaysInMonthFollowsTheLeapRule) {
    EXPECT_EQ(days_in_month(2024, 2), 29u);
    EXPECT_EQ(days_in_month(2023, 2), 28u);
    EXPECT_EQ(days_in_month(1900, 2), 28u);
    EXPECT_EQ(days_in_month(2000, 2), 29u);
    EXPECT_EQ(days_in_month(2024, 4), 30u);
    EXPECT_EQ(days_in_month(2024, 12), 31u);
    EXPECT_EQ(days_in_month(2024, 13), 0u);
    EXPECT_EQ(days_in_month(2024, 0), 0u);
}

using testing::ScopedTimeZone;

TEST(DatesToday, LocalAndUtcDatesComeFromThePinnedClock) {
    // 2026-03-15 02:30 UTC is still the 14th in Toronto.
    clock::ScopedPin pin(date::sys_days{date::year{2026} / 3 / 15} + std::chrono::hours(2) + std::chrono::minutes(30));
    // Toronto is on daylight time by then, four hours behind UTC, so the pinned 02:30 is 22:30 of
    // the previous day.
    ScopedTimeZone zone("America/Toronto");
    EXPECT_EQ(format_iso_date(today_utc()), "2026-03-15");
    EXPECT_EQ(format_iso_date(today_local()), "2026-03-14");
}

TEST(DatesYearMonth, AcceptsOnlyMonthsADateTextCanHoldYearFirst) {
    auto const year = AppError::validation("Year must be between 1 and 9999", "year");
    auto const month = AppError::validation("Month must be between 1 and 12", "month");
    struct Case {
        std::int64_t year;
        std::int64_t month;
        // Empty means the pair must be accepted; otherwise the whole error, message and field, has
        // to match. The last row has both a bad year and a bad month and expects the year's error,
        // which fixes the order of the checks.
        std::optional<AppError> error;
    } const cases[] = {
        {1, 1, {}},       {9999, 12, {}},    {2024, 2, {}},
        {0, 6, year},     {10000, 6, year},  {-1, 6, year},
        {2024, 0, month}, {2024, 13, month}, {std::numeric_limits<std::int64_t>::min(), 0, year},
    };
    for (auto const& c : cases) {
        auto const checked = validate_year_month(c.year, c.month);
        if (c.error) {
            // The assertion ends the test if the pair was accepted, so error() is not read from a
            // result that holds none.
            ASSERT_FALSE(checked) << c.year << "-" << c.month;
            EXPECT_EQ(checked.error(), *c.error) << c.year << "-" << c.month;
        } else {
            EXPECT_TRUE(checked) << c.year << "-" << c.month;
        }
    }
}

} // namespace
} // namespace lodra::dates
