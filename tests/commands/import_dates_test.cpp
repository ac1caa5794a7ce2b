// The dates of reviewed statement rows: the accepted forms in their order,
// the date library's leniency as documented, refusals quoting the text as
// given, and year-less dates on a pinned clock in a fixed time zone.
#include "commands/import_dates.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "support/scoped_time_zone.hpp"

namespace lodra::commands::import {
namespace {

std::string parsed(std::string_view text) {
    auto const outcome = parse_statement_date(text);
    if (outcome) return *outcome;
    EXPECT_EQ(outcome.error().field(), "date") << text;
    return outcome.error().message();
}

clock::TimePoint utc(int year, unsigned month, unsigned day, int hour) {
    return date::sys_days{date::year{year} / month / day} + std::chrono::hours(hour);
}

TEST(ParseStatementDate, AcceptedFormsInOrder) {
    testing::ScopedTimeZone const zone("UTC");
    clock::ScopedPin const pin(utc(2026, 3, 14, 12));
    struct Case {
        std::string_view text;
        char const* expected;
    };
    for (auto const& each : std::initializer_list<Case>{
             {"2026-01-05", "2026-01-05"},
             {"  2026-01-05\t", "2026-01-05"},
             {"15 JAN 2026", "2026-01-15"},
             {"Jan 15, 2026", "2026-01-15"},
             {"15-jan-2026", "2026-01-15"},
             {"jan-15-2026", "2026-01-15"},
             {"03/04/2026", "2026-03-04"}, // month first wins
             {"13/04/2026", "2026-04-13"},
             {"2026/04/13", "2026-04-13"},
             {"Jan 15", "2026-01-15"},
             {"15 jan", "2026-01-15"},
             {"15-Jan", "2026-01-15"},
             {"Dec-31", "2026-12-31"}, // the current year even when in the future
             // The date library's leniency, as the parser's header states it.
             {"15 January 2026", "2026-01-15"},
             {"15   jan  2026", "2026-01-15"},
             {"2026-1-5", "2026-01-05"},
         })
        EXPECT_EQ(parsed(each.text), each.expected) << each.text;
}

TEST(ParseStatementDate, RefusalsQuoteTheTextAsGiven) {
    testing::ScopedTimeZone const zone("UTC");
    clock::ScopedPin const pin(utc(2026, 3, 14, 12));
    for (std::string_view const text : {"", "   ", "yesterday", "2026-02-30", "30/02/2026", "Feb 30", "13/13/2026",
                                        "15 Sept 2026", "1/2/26", "2026-01-05 extra", "2026-01-05T10:00"})
        EXPECT_EQ(parsed(text), "Cannot parse date: '" + std::string(text) + "'") << text;
}

TEST(ParseStatementDate, AYearlessDateTakesTheLocalYear) {
    testing::ScopedTimeZone const zone("America/Toronto");
    // 04:30 UTC on 1 January is still 31 December in Toronto.
    clock::ScopedPin pin(utc(2027, 1, 1, 4));
    EXPECT_EQ(parsed("Jan 15"), "2026-01-15");
    pin.set(utc(2027, 1, 1, 6));
    EXPECT_EQ(parsed("Jan 15"), "2027-01-15");
}

} // namespace
} // namespace lodra::commands::import
