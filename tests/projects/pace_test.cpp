// The pace rule and its window, as tables, and the command on a real profile.
#include "projects/pace.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/projects.hpp"
#include "commands/registry.hpp"
#include "core/dates.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_time_zone.hpp"

namespace lodra::projects {
namespace {

using db::projects::PaceInputRow;

// The day of the month is kept where the earlier month has it and otherwise drops to that month's
// last day: 2026-05-31 becomes 02-28, while the leap year 2024 gives 02-29. 0000-02-01 is expected
// back unchanged, as three months earlier would lie before year 0000.
TEST(PaceWindow, StartsThreeCalendarMonthsBackClampedToTheMonth) {
    struct Case {
        char const* today;
        char const* start;
    } const cases[] = {
        {"2026-05-31", "2026-02-28"}, {"2026-03-15", "2025-12-15"}, {"2024-05-30", "2024-02-29"},
        {"2026-01-01", "2025-10-01"}, {"0000-02-01", "0000-02-01"},
    };
    // The parsed date is dereferenced without a check, so a today added to the table must be a
    // valid ISO date.
    for (auto const& each : cases)
        EXPECT_EQ(dates::format_iso_date(pace_window_start(*dates::parse_iso_date(each.today))), each.start)
            << each.today;
}

// The last two numbers of a row are the money saved in total and the money of the window. What is
// left is spread over the months to the target, and the window is divided by three: with 30 saved,
// 29,970 over 3 months is 9,990, against 30 / 3 = 10. While the target date is not past, 75% of
// the need earns caution and 100% good.
TEST(ComputePace, FirstMatchingRuleWins) {
    // On this last day of February a project created on 01-31 still counts as younger than a
    // month, one created on 01-28 does not.
    constexpr auto today = "2026-02-28";
    // Over a year old, so the rule for young projects with nothing saved cannot decide the rows
    // that use it.
    constexpr auto old = "2025-01-01 10:00:00";
    struct Case {
        char const* name;
        PaceInputRow row;
        ProjectPace pace;
    } const cases[] = {
        {"target reached, no date", {1, 5000, std::nullopt, old, 5000, 0}, {1, std::nullopt, std::nullopt, "good"}},
        {"money saved, no date", {1, 5000, std::nullopt, old, 10, 10}, {1, std::nullopt, std::nullopt, "neutral"}},
        {"unreadable date", {1, 5000, "2026-5-1", old, 10, 10}, {1, std::nullopt, std::nullopt, "neutral"}},
        {"young: created 2026-01-31, nothing saved",
         {1, 30000, "2026-05-28", "2026-01-31 08:00:00", 0, 0},
         {1, std::nullopt, std::nullopt, "neutral"}},
        {"created today, nothing saved",
         {1, 30000, "2026-05-28", "2026-02-28 08:00:00", 0, 0},
         {1, std::nullopt, std::nullopt, "neutral"}},
        {"a whole month old", {1, 30000, "2026-05-28", "2026-01-28 08:00:00", 0, 0}, {1, 10000, 0, "over"}},
        {"young but with money saved", {1, 30000, "2026-05-28", "2026-02-28 08:00:00", 30, 30}, {1, 9990, 10, "over"}},
        {"creation unreadable", {1, 30000, "2026-05-28", "2026-02", 0, 0}, {1, 10000, 0, "over"}},
        {"exactly the need", {1, 30000, "2026-05-28", old, 0, 30000}, {1, 10000, 10000, "good"}},
        {"caution at 75%", {1, 30000, "2026-05-28", old, 0, 22500}, {1, 10000, 7500, "caution"}},
        {"over at 74.99%", {1, 30000, "2026-05-28", old, 0, 22497}, {1, 10000, 7499, "over"}},
        {"target today needs it all, not over", {1, 30000, "2026-02-28", old, 0, 90000}, {1, 30000, 30000, "good"}},
        {"target yesterday is over whatever was saved",
         {1, 30000, "2026-02-27", old, 0, 900000},
         {1, 30000, 300000, "over"}},
        {"recent 10 averages to 3", {1, 30000, "2026-05-28", old, 10, 10}, {1, 9997, 3, "over"}},
    };
    for (auto const& each : cases) EXPECT_EQ(compute_pace(today, each.row), each.pace) << each.name;
    // The row alone would be over, 10,000 needed against 0, so neutral here comes from the
    // unreadable today.
    EXPECT_EQ(compute_pace("not a date", {1, 30000, "2026-05-28", old, 0, 0}),
              (ProjectPace{1, std::nullopt, std::nullopt, "neutral"}));
}

TEST(ProjectPaceCommand, WindowCountsFromItsFirstDayAndSkipsArchivedProjects) {
    testing::ScopedTimeZone zone{"UTC"};
    // Today is 2026-05-31, so the window starts on 2026-02-28 and the target of 08-31 is three
    // months away.
    testing::LogCapture log{date::sys_days{date::year{2026} / 5 / 31} + std::chrono::hours(12)};
    commands::Registry registry;
    commands::register_project_commands(registry);
    testing::LedgerProfile profile;
    auto const account = profile.add_account("savings", 0);
    // Ids follow the insertion order, so 'Late' is 1 and 'First' 2, yet the reply puts 'First'
    // ahead for its lower priority number.
    profile.exec("INSERT INTO projects (name, target_cents, target_date, priority, created_at) VALUES "
                 "('Late', 90000, '2026-08-31', 1, '2025-01-01 00:00:00'), "
                 "('First', 100, NULL, 0, '2025-01-01 00:00:00'), "
                 "('Gone', 100, NULL, 0, '2025-01-01 00:00:00')");
    profile.exec("UPDATE projects SET archived_at = '2026-01-01 00:00:00' WHERE name = 'Gone'");
    // One row lies the day before the window, one on its first day and one after today. Together
    // they lower what is left to save by 9,000, but the first is outside the recent sum; the
    // window has no upper end.
    for (auto const* date : {"2026-02-27", "2026-02-28", "2026-06-30"})
        profile.exec("INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date) "
                     "VALUES (1, ?1, 3000, 'suggested', ?2)",
                     account, date);
    auto const answer = profile.call(registry, "get_project_pace", "{}");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    // 'Late': 81,000 left over 3 months is 27,000 a month; the window holds
    // the rows of 02-28 and 06-30, 6,000, so 2,000 a month.
    EXPECT_EQ(answer.text, R"([{"project_id":2,"required_monthly_cents":null,"actual_monthly_cents":null,)"
                           R"("status":"neutral"},{"project_id":1,"required_monthly_cents":27000,)"
                           R"("actual_monthly_cents":2000,"status":"over"}])");
}

} // namespace
} // namespace lodra::projects
