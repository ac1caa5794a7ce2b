// Monthly averages and the dashboard's month figures on a real profile, with
// the clock pinned.
#include "db/dashboard.hpp"

#include <limits>
#include <string>
#include <vector>

#include <date/date.h>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/money.hpp"
#include "db/aggregates.hpp"
#include "support/ledger_profile.hpp"
#include "support/scoped_time_zone.hpp"

namespace lodra::db::dashboard {
namespace {

using aggregates::MonthlyAverage;

// sys_days counts in UTC, so the hour is a UTC hour whatever the local time zone.
clock::TimePoint at(int year, unsigned month, unsigned day, int hour) {
    return ::date::sys_days{::date::year{year} / ::date::month{month} / ::date::day{day}} + std::chrono::hours(hour);
}

class DashboardTest : public ::testing::Test {
protected:
    // Creates the one income source on first use, and later entries share it. The month column is
    // the first seven characters of the date, so "2026-1-5" is stored with the malformed month
    // "2026-1-".
    void add_income(std::int64_t amount, std::string const& date) {
        if (profile_.scalar("SELECT COUNT(*) FROM income_sources") == 0)
            profile_.exec("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')");
        profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) "
                      "VALUES ((SELECT MIN(id) FROM income_sources), ?1, ?2, substr(?2, 1, 7))",
                      amount, date);
    }
    // The target is set by a separate update after add_category, for deleted categories too. Tests
    // use the returned id to attach expenses.
    std::int64_t category(std::string const& name, std::int64_t target, bool deleted = false) {
        auto const id = profile_.add_category(name, deleted);
        profile_.exec("UPDATE budget_categories SET target_cents = ?1 WHERE id = ?2", target, id);
        return id;
    }

    // Fixes the current month as March 2026. Declared before profile_, so the profile is also
    // created under the pinned clock and the pin outlasts it.
    clock::ScopedPin pin_{at(2026, 3, 14, 12)};
    testing::LedgerProfile profile_;
};

TEST_F(DashboardTest, AveragesCountMonthsWithDataBeforeTheCurrentMonth) {
    // With no months to divide by, the average is zero with a count of zero, not an error.
    EXPECT_EQ(aggregates::avg_monthly_income(profile_.db()).value(), (MonthlyAverage{0, 0}));
    add_income(300000, "2026-01-15");
    add_income(100000, "2025-12-01"); // a gap month in between does not count
    add_income(999999, "2026-03-01"); // the current month
    add_income(999999, "2026-05-01"); // future-dated
    add_income(999999, "2026-1-5");   // SQLite cannot read it: no month
    // Only January and December count: (300000 + 100000) / 2 = 200000. Dividing by calendar months
    // would give a lower figure.
    EXPECT_EQ(aggregates::avg_monthly_income(profile_.db()).value(), (MonthlyAverage{200000, 2}));
}

TEST_F(DashboardTest, AveragesTruncateTowardZero) {
    auto const groceries = category("Groceries", 0);
    profile_.add_expense(groceries, 100000, std::nullopt, "2026-01-10");
    profile_.add_expense(groceries, 100001, std::nullopt, "2026-02-10");
    // The sum is 200001, and half of that is 100000.5, so the half cent is cut off.
    EXPECT_EQ(aggregates::avg_monthly_expenses(profile_.db()).value(), (MonthlyAverage{100000, 2}));
}

TEST_F(DashboardTest, RecentAveragesStartOnTheFirstOfTheWindow) {
    auto const groceries = category("Groceries", 0);
    profile_.add_expense(groceries, 1200, std::nullopt, "2025-03-01"); // first month of the 12-month window
    profile_.add_expense(groceries, 5000, std::nullopt, "2025-02-28"); // the month before it
    profile_.add_expense(groceries, 600, std::nullopt, "2026-02-28");
    profile_.add_expense(groceries, 7000, std::nullopt, "2026-03-01"); // current month
    struct Case {
        std::int64_t months;
        MonthlyAverage expected;
    };
    // The window ends with February, the last full month. Twelve months reach back to March 2025:
    // (1200 + 600) / 2 = 900. Thirteen add February 2025: 6800 / 3 = 2266 after truncation. One
    // month leaves 600, and a window of zero or fewer months gives zeros.
    for (auto const& [months, expected] :
         std::vector<Case>{{12, {900, 2}}, {13, {2266, 3}}, {1, {600, 1}}, {0, {0, 0}}, {-3, {0, 0}}}) {
        EXPECT_EQ(aggregates::avg_monthly_expenses_recent(profile_.db(), months).value(), expected) << months;
    }
    // Nothing is older than February 2025, so the average over all time equals that of the
    // 13-month window.
    EXPECT_EQ(aggregates::avg_monthly_expenses(profile_.db()).value(), (MonthlyAverage{2266, 3}));
}

TEST(DashboardClock, TheCurrentMonthIsTheUtcMonth) {
    // 20:00 on 31 January five hours behind UTC is already February in UTC.
    testing::ScopedTimeZone zone("America/Toronto");
    clock::ScopedPin pin(at(2026, 2, 1, 1));
    testing::LedgerProfile profile;
    profile.exec("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')");
    profile.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES (1, 4200, '2026-01-31', "
                 "'2026-01')");
    // January counts because it is already over in UTC. Taking the month from local time would
    // make January the current month and give zeros.
    EXPECT_EQ(aggregates::avg_monthly_income(profile.db()).value(), (MonthlyAverage{4200, 1}));
    EXPECT_EQ(aggregates::avg_monthly_income_recent(profile.db(), 1).value(), (MonthlyAverage{4200, 1}));
}

TEST_F(DashboardTest, SummaryTargetsLiveCategoriesAndSpendingCountsEveryExpense) {
    auto const groceries = category("Groceries", 50000);
    auto const old = category("Old", 20000, true);
    profile_.add_expense(groceries, 30000, std::nullopt, "2026-02-03");
    profile_.add_expense(old, 4000, std::nullopt, "2026-02-20");
    profile_.add_expense(groceries, 999, std::nullopt, "2026-03-01");
    add_income(300000, "2026-01-15");

    auto const february = budget_summary(profile_.db(), 2026, 2).value();
    // The target is 50000 from Groceries alone, as Old is deleted, but Old's expense still counts:
    // 30000 + 4000 = 34000 spent, 16000 remaining. The March expense falls outside the month.
    EXPECT_EQ(february, (BudgetSummary{50000, 34000, 16000, "2026-02", 300000, 1}));
    EXPECT_EQ(json::to_compact(february.to_json()).value(),
              R"({"total_target_cents":50000,"total_spent_cents":34000,"remaining_cents":16000,"month":"2026-02",)"
              R"("average_monthly_income_cents":300000,"income_month_count":1})");

    profile_.add_expense(groceries, 60000, std::nullopt, "2026-02-28");
    // Spending rises to 94000, and 50000 - 94000 = -44000: overspending shows as a negative figure
    // and is not held at zero.
    EXPECT_EQ(budget_summary(profile_.db(), 2026, 2).value().remaining_cents, -44000);

    struct Case {
        std::int32_t year, month;
        char const* label;
    };
    // A month that doesn't exist is not refused. It gets a zero-padded label that matches no
    // expense, so the result looks like that of a real month without spending, such as 2025-07.
    for (auto const& [year, month, label] :
         std::vector<Case>{{2026, 13, "2026-13"}, {2026, 0, "2026-00"}, {999, 3, "0999-03"}, {2025, 7, "2025-07"}}) {
        auto const empty = budget_summary(profile_.db(), year, month).value();
        EXPECT_EQ(empty.month, label);
        EXPECT_EQ(empty.total_spent_cents, 0) << label;
        EXPECT_EQ(empty.remaining_cents, empty.total_target_cents) << label;
    }
}

TEST_F(DashboardTest, SummaryRefusesADifferenceBeyondTheRange) {
    // One above the smallest 64-bit value: taking away the 5 spent would land four below the
    // range, so the summary must return an error and not wrap around.
    auto const groceries = category("Groceries", std::numeric_limits<std::int64_t>::min() + 1);
    profile_.add_expense(groceries, 5, std::nullopt, "2026-02-03");
    EXPECT_EQ(budget_summary(profile_.db(), 2026, 2).error(),
              AppError::validation(money::kOutOfRangeMessage, "remaining_cents"));
}

TEST_F(DashboardTest, BreakdownListsCategoriesWithSpendingLargestFirst) {
    auto const groceries = category("Groceries", 50000);
    auto const old = category("Old", 0, true);
    category("Unused", 1000);
    profile_.add_expense(groceries, 100, std::nullopt, "2026-02-03");
    profile_.add_expense(groceries, 200, std::nullopt, "2026-02-04");
    profile_.add_expense(old, 700, std::nullopt, "2026-02-05");
    profile_.add_expense(old, 10000, std::nullopt, "2026-01-05");
    EXPECT_EQ(spending_breakdown(profile_.db(), 2026, 2).value(),
              (std::vector<CategorySpend>{{old, "Old", 700}, {groceries, "Groceries", 300}}));
    EXPECT_TRUE(spending_breakdown(profile_.db(), 2026, 13).value().empty());
}

TEST_F(DashboardTest, TopCategoriesPutSpendingFirstAndKeepLiveOnesWithout) {
    EXPECT_TRUE(top_budget_categories(profile_.db(), 2026, 2, 10).value().empty());
    auto const groceries = category("Groceries", 10000);
    auto const old = category("Old", 3000, true);
    auto const unused = category("Unused", 0);
    auto const hidden = category("Hidden", 500, true); // deleted, nothing spent: left out
    // Created after Unused but expected before it, so the order can't come from the ids.
    auto const free = category("Free", 0);
    profile_.add_expense(groceries, 15000, std::nullopt, "2026-02-03");
    profile_.add_expense(old, 1000, std::nullopt, "2026-02-05");
    profile_.add_expense(free, 300, std::nullopt, "2026-02-05");
    (void)hidden;

    auto const rows = top_budget_categories(profile_.db(), 2026, 2, 10).value();
    ASSERT_EQ(rows.size(), 4u);
    // 15000 of 10000 is 150 percent: the share isn't capped at 100.
    EXPECT_EQ(rows[0], (TopBudgetCategory{groceries, "Groceries", "Home", 10000, 15000, 150.0}));
    EXPECT_EQ(rows[1].id, old);
    EXPECT_DOUBLE_EQ(rows[1].percentage, 1000.0 / 3000.0 * 100.0);
    // A target of zero gives 0.0 percent despite the 300 spent, which avoids dividing by zero.
    EXPECT_EQ(rows[2], (TopBudgetCategory{free, "Free", "Home", 0, 300, 0.0}));
    EXPECT_EQ(rows[3], (TopBudgetCategory{unused, "Unused", "Home", 0, 0, 0.0}));
    // The literal id 1 holds because Groceries is the first category in a new profile. A whole
    // percentage keeps its decimal, 150.0, in the JSON.
    EXPECT_EQ(json::to_compact(rows[0].to_json()).value(),
              R"({"id":1,"name":"Groceries","group_name":"Home","target_cents":10000,"spent_cents":15000,)"
              R"("percentage":150.0})");

    // A limit of zero means no rows, not no limit. A limit of two cuts the four rows to two.
    EXPECT_TRUE(top_budget_categories(profile_.db(), 2026, 2, 0).value().empty());
    EXPECT_EQ(top_budget_categories(profile_.db(), 2026, 2, 2).value().size(), 2u);
}

} // namespace
} // namespace lodra::db::dashboard
