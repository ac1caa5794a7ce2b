// The yearly summary on a real profile database, the local calendar pinned
// (clock and time zone): the year's range, the net-worth gain and its
// fallbacks, categories, months and the years with data.
#include "commands/yearly_summary.hpp"

#include <algorithm>

#include <date/date.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "db/yearly_summary.hpp"
#include "support/ledger_profile.hpp"
#include "support/manifest_check.hpp"
#include "support/scoped_time_zone.hpp"

namespace lodra::db::yearly_summary {
namespace {

using namespace std::chrono;

// Checks the summary of one year, drawn from expenses, income and net-worth snapshots. The helpers
// write rows through profile_, and summary() computes the year straight from the same profile; the
// empty year also goes through the registry for its JSON. Which rows count depends on the pinned
// clock and zone, because the current year ends on today's local date and a past one on 31
// December. food_ is initialised from profile_ and has to be declared after it.
class YearlySummaryTest : public ::testing::Test {
protected:
    void spend(std::int64_t cents, std::string const& date, std::optional<std::int64_t> category = std::nullopt) {
        profile_.add_expense(category ? *category : food_, cents, std::nullopt, date);
    }
    void earn(std::int64_t cents, std::string const& date) {
        // The first income creates the one source; in the empty table it gets id 1, which the
        // entries name directly.
        if (profile_.scalar("SELECT COUNT(*) FROM income_sources") == 0)
            profile_.exec("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')");
        profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) "
                      "VALUES (1, ?1, ?2, substr(?2, 1, 7))",
                      cents, date);
    }
    void snapshot(std::string const& date, std::int64_t total_cents) {
        profile_.exec("INSERT INTO net_worth_snapshots (total_cents, snapshot_date, breakdown_json) "
                      "VALUES (?1, ?2, '{}')",
                      total_cents, date);
    }
    YearlySummary summary(std::int32_t year) { return yearly_summary(profile_.command_connection(), year).value(); }

    testing::ScopedTimeZone zone_{"America/Toronto"};
    // 01:30 UTC on 1 June 2026 is still 31 May in Toronto.
    clock::ScopedPin pin_{::date::sys_days{::date::year{2026} / 6 / 1} + hours(1) + minutes(30)};
    testing::LedgerProfile profile_;
    std::int64_t food_ = profile_.add_category("Food");
};

TEST_F(YearlySummaryTest, RangeOfAPastYearAndOfTheCurrentOne) {
    EXPECT_EQ(current_year(), 2026);
    EXPECT_EQ(year_range(2025, false), (YearRange{"2025-01-01", "2025-12-31"}));
    EXPECT_EQ(year_range(2026, true), (YearRange{"2026-01-01", "2026-05-31"}));
    // Padding to four digits keeps the bounds in the right order when they are compared as text
    // with dates such as 0999-06-01.
    EXPECT_EQ(year_range(999, false), (YearRange{"0999-01-01", "0999-12-31"}));
}

TEST_F(YearlySummaryTest, EmptyYearGivesZerosAndTwelveEmptyMonths) {
    auto const result = summary(999);
    commands::Registry registry;
    commands::register_yearly_summary_commands(registry);
    testing::expect_rows_match_manifest(registry, {"get_yearly_summary"});
    auto const answer = profile_.call(registry, "get_yearly_summary", R"({"year":999})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    std::string months;
    for (int month = 1; month <= 12; ++month)
        months += fmt::format("{}{{\"month\":\"0999-{:02}\",\"total_cents\":0}}", month == 1 ? "" : ",", month);
    // With no snapshot the gain is null, not 0. The current year is offered although it has no
    // rows.
    EXPECT_EQ(answer.text, R"({"year":999,"is_current_year":false,"total_spent_cents":0,"total_income_cents":0,)"
                           R"("cash_flow_net_cents":0,"net_worth_gain_cents":null,"net_worth_gain_available":false,)"
                           R"("top_categories":[],"monthly_totals":[)" +
                               months + R"(],"all_categories":[],"available_years":[2026]})");
    EXPECT_FALSE(result.is_current_year);
}

TEST_F(YearlySummaryTest, CurrentYearEndsTodayOnTheLocalCalendar) {
    spend(100, "2026-01-01");
    spend(200, "2026-05-31");
    spend(400, "2026-06-01"); // the UTC date, but tomorrow locally
    earn(1000, "2026-03-01");
    earn(5000, "2026-07-01");
    // Counts 100 + 200 and leaves out the 400 and the 5000, which lie after 31 May, so the cash
    // flow is 1000 - 300 = 700. Months after today stay in the list with 0.
    auto const result = summary(2026);
    EXPECT_TRUE(result.is_current_year);
    EXPECT_EQ(result.total_spent_cents, 300);
    EXPECT_EQ(result.total_income_cents, 1000);
    EXPECT_EQ(result.cash_flow_net_cents, 700);
    EXPECT_EQ(result.monthly_totals.at(0).total_cents, 100);
    EXPECT_EQ(result.monthly_totals.at(4).total_cents, 200);
    EXPECT_EQ(result.monthly_totals.at(5), (MonthTotal{"2026-06", 0}));
}

TEST_F(YearlySummaryTest, NetWorthGainAndItsFallbacks) {
    // The start is the last snapshot up to 1 January, else the earliest inside the year; a past
    // year ends at the last snapshot up to its close. So 50 on 2024-12-30 and 90 on 2025-12-31
    // give 40, and a lone earlier snapshot is both start and end and gives 0.
    struct Case {
        char const* name;
        std::vector<std::pair<std::string, std::int64_t>> snapshots;
        std::int32_t year;
        std::optional<std::int64_t> gain;
    };
    // The live net worth of the current year: 1500 in savings, 300 owed.
    std::vector<Case> const cases = {
        {"none at all", {}, 2025, std::nullopt},
        {"only after the range", {{"2026-01-05", 10}}, 2025, std::nullopt},
        {"on 1 January is the start", {{"2025-01-01", 100}, {"2025-06-30", 400}}, 2025, 300},
        {"last before the year is the start", {{"2024-12-30", 50}, {"2025-01-02", 80}, {"2025-12-31", 90}}, 2025, 40},
        {"else the earliest inside", {{"2025-03-01", 70}, {"2025-02-01", 60}, {"2025-11-01", 100}}, 2025, 40},
        {"past year without one of its own", {{"2023-05-01", 70}}, 2025, 0},
        {"a future year", {{"2023-05-01", 70}}, 2031, 0},
        {"current year ends at the live figure", {{"2025-12-31", 1000}}, 2026, 200},
        {"current year, a later snapshot is ignored", {{"2026-01-01", 1000}, {"2026-05-01", 9}}, 2026, 200},
    };
    // Together 1500 - 300 = 1200, the end figure for 2026; against a start of 1000 the gain is
    // 200, and the snapshot of 9 in May changes nothing.
    profile_.add_account("savings", 1500);
    profile_.add_account("credit_card", -300);
    for (auto const& c : cases) {
        profile_.exec("DELETE FROM net_worth_snapshots");
        for (auto const& [date, total] : c.snapshots) snapshot(date, total);
        auto const result = summary(c.year);
        EXPECT_EQ(result.net_worth_gain_cents, c.gain) << c.name;
        EXPECT_EQ(result.net_worth_gain_available, c.gain.has_value()) << c.name;
    }
    snapshot("2025-01-01", 1);
    // Without the table the gain is merely absent; the summary itself still succeeds.
    profile_.exec("DROP TABLE net_worth_snapshots");
    EXPECT_EQ(summary(2025).net_worth_gain_cents, std::nullopt);
}

TEST_F(YearlySummaryTest, GainAndCashFlowOutsideTheRangeAreRefused) {
    auto const big = std::numeric_limits<std::int64_t>::max();
    // From -max to max is twice the 64-bit maximum, so the gain cannot be held and an error is
    // returned instead of a wrapped number.
    snapshot("2024-01-01", -big);
    snapshot("2024-12-31", big);
    EXPECT_EQ(yearly_summary(profile_.command_connection(), 2024).error().message(), "Amount is out of range");
}

TEST_F(YearlySummaryTest, CategoriesByLargestSpendingThenName) {
    auto const rent = profile_.add_category("Rent");
    auto const bike = profile_.add_category("Bike");
    auto const old = profile_.add_category("Old", /*soft_deleted=*/true);
    // Rent was created before Bike and has the same 300, so the order of creation would put Rent
    // first; the name puts Bike there.
    spend(300, "2025-02-01", bike);
    spend(300, "2025-03-01", rent);
    spend(100, "2025-04-01");
    spend(50, "2025-05-01", old);
    // Falls on the day before the year. If it counted, the deleted category, which is listed like
    // the others, would lead with 1049.
    spend(999, "2024-12-31", old);
    auto const result = summary(2025);
    std::vector<CategorySpend> const all = {
        {bike, "Bike", 300}, {rent, "Rent", 300}, {food_, "Food", 100}, {old, "Old", 50}};
    EXPECT_EQ(result.all_categories, all);
    EXPECT_EQ(result.top_categories, std::vector(all.begin(), all.begin() + 3));
}

TEST_F(YearlySummaryTest, UnreadableDatesCountInTheTotalButInNoMonth) {
    // As text it falls between 2025-01-01 and 2025-12-31, so the 100 is in the total. It has no
    // readable month, so the twelve months add up to 200, not 300.
    spend(100, "2025-1-5"); // sorts inside the year but is no date
    spend(200, "2025-06-05");
    auto const result = summary(2025);
    EXPECT_EQ(result.total_spent_cents, 300);
    EXPECT_EQ(result.monthly_totals.at(0).total_cents, 0);
    EXPECT_EQ(result.monthly_totals.at(5).total_cents, 200);
}

TEST_F(YearlySummaryTest, AvailableYearsFromExpensesAndIncomeOnly) {
    spend(1, "2021-03-01");
    spend(1, "2023-03-01");
    earn(1, "2023-04-01");
    earn(1, "2019-04-01");
    spend(1, "no date");
    snapshot("2010-01-01", 5);
    // 2026 is there without a row because it is the current year. The unreadable date adds no
    // year, and neither does the snapshot of 2010.
    EXPECT_EQ(available_years(profile_.command_connection()).value(),
              (std::vector<std::int32_t>{2026, 2023, 2021, 2019}));
    spend(1, "2026-02-01");
    spend(1, "2030-02-01");
    EXPECT_EQ(available_years(profile_.command_connection()).value(),
              (std::vector<std::int32_t>{2030, 2026, 2023, 2021, 2019}));
}

TEST_F(YearlySummaryTest, AvailableYearsMatchTheYearOfEveryRowOnUnusualDates) {
    // SQLite reads 2460000.5 as a Julian day and rolls 2024-02-31 over into March, so both give a
    // year, but it has no value for 2024-6-5 or for month 13.
    for (auto const* date : {"2024-06-05 10:00", "2024-6-5", "2460000.5", "2024-02-31", "", "2019-13-01",
                             "1999-12-31T23:59:59Z", " 2018-01-01", "0999-01-01", "2024-06-05"}) {
        spend(1, date);
        earn(1, date);
    }
    // Stored as income only, so a result drawn from expenses alone would lack 2017.
    earn(1, "2017-05-05");
    // Starts with the current year, which available_years lists in any case; the sort and erase
    // below then give the same descending order without repeats.
    std::vector<std::int32_t> row_by_row{current_year()};
    // Works out the year of each row with strftime, as a plain reference to hold available_years
    // against.
    auto statement = profile_.db()
                         .prepare("SELECT DISTINCT year FROM (SELECT CAST(strftime('%Y', date) AS INTEGER) AS year "
                                  "FROM expenses UNION SELECT CAST(strftime('%Y', date) AS INTEGER) AS year "
                                  "FROM income_entries) WHERE year IS NOT NULL ORDER BY year DESC")
                         .value();
    while (statement.step().value()) row_by_row.push_back(static_cast<std::int32_t>(statement.column_int64(0)));
    std::ranges::sort(row_by_row, std::greater<>());
    row_by_row.erase(std::unique(row_by_row.begin(), row_by_row.end()), row_by_row.end());
    EXPECT_EQ(available_years(profile_.command_connection()).value(), row_by_row);
    EXPECT_GE(row_by_row.size(), 6u); // 2026, 2024, 2023 (the Julian day), 2017, 1999, 999
}

TEST_F(YearlySummaryTest, NoOpenProfileIsNotConfigured) {
    storage::DbState state;
    EXPECT_EQ(commands::yearly_summary::get_yearly_summary(state, 2025).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::db::yearly_summary
