// Financial health on a real profile with the clock pinned (current month
// March 2026): the core figures, the waterfall and its threshold, the
// statuses, the detail's lists and the stored target.
#include "db/financial_health.hpp"

#include <string>
#include <vector>

#include <date/date.h>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "support/ledger_profile.hpp"

namespace lodra::db::financial_health {
namespace {

// GoogleTest builds a new fixture object for each test, so each starts with an unused profile
// under the same pinned clock. Tests write rows through the helpers and read results back through
// core() or detail_json().
class FinancialHealthTest : public ::testing::Test {
protected:
    void add_income(std::int64_t amount, std::string const& date) {
        if (profile_.scalar("SELECT COUNT(*) FROM income_sources") == 0)
            profile_.exec("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')");
        // The month is cut from the date, so "2026-02-01" is filed under "2026-02" and the two
        // columns cannot disagree.
        profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) "
                      "VALUES ((SELECT MIN(id) FROM income_sources), ?1, ?2, substr(?2, 1, 7))",
                      amount, date);
    }
    std::int64_t category_in(std::string const& group, std::string const& name) {
        profile_.exec("INSERT INTO budget_groups (name) VALUES (?1)", group);
        // Must be read before the next insert, after which last_insert_rowid() gives the
        // category's id instead. Each call makes a new group, so two calls with "Fun" give two
        // groups of that name.
        auto const group_id = profile_.db().last_insert_rowid();
        profile_.exec("INSERT INTO budget_categories (group_id, name, target_cents) VALUES (?1, ?2, 0)", group_id,
                      name);
        return profile_.db().last_insert_rowid();
    }
    FinancialHealthCore core() { return compute_core(profile_.db()).value(); }
    std::string detail_json() {
        auto const figures = core();
        return json::to_compact(detail(profile_.db(), figures, figures.waterfall).value().to_json()).value();
    }

    // Noon UTC on the 14th is far enough from both ends of the month that no time zone moves the
    // clock out of March. Declared ahead of profile_, the pin is set before the profile is built
    // and released after it is gone.
    clock::ScopedPin pin_{::date::sys_days{::date::year{2026} / 3 / 14} + std::chrono::hours(12)};
    testing::LedgerProfile profile_;
};

TEST_F(FinancialHealthTest, AFreshProfileHasTheGoldenDetailAndSummary) {
    // Comparing the whole text also fixes the order of the keys, and that absent parts are written
    // as null instead of left out.
    EXPECT_EQ(detail_json(),
              R"({"data_sufficient":false,"emergency_fund":null,"savings":null,"figures":{"liquid_savings_cents":0,)"
              R"("avg_monthly_expenses_cents":0,"avg_monthly_income_cents":0,"credit_card_debt_cents":0,)"
              R"("expense_month_count":0,"income_month_count":0},"waterfall":{"current_step":"build_emergency_fund",)"
              R"("completed_steps":[],"reasoning_key":"build_emergency_fund","reasoning_params":{"coverage_months":)"
              R"(null,"target_months":6,"credit_card_debt_cents":0,"avg_monthly_surplus_cents":0,)"
              R"("liquid_savings_cents":0,"avg_monthly_expenses_cents":0}},"top_discretionary_categories":[],)"
              R"("monthly_surplus_trend":[]})");
    EXPECT_EQ(json::to_compact(summary(core()).to_json()).value(),
              R"({"data_sufficient":false,"emergency_fund":null,"savings":null,)"
              R"("waterfall":{"current_step":"build_emergency_fund","action_line_key":"build_emergency_fund"}})");
}

TEST_F(FinancialHealthTest, OnlyCompleteMonthsWithAnAverageMakeDataSufficient) {
    auto const fun = category_in("Fun", "Games");
    // The clock stands in March 2026, so this month is still running and does not count as
    // complete.
    profile_.add_expense(fun, 5000, std::nullopt, "2026-03-02");
    EXPECT_FALSE(core().data_sufficient);
    // One cent net over two months: a refund row from older data that the
    // check constraint would refuse today.
    profile_.exec("PRAGMA ignore_check_constraints = ON");
    profile_.add_expense(fun, 2, std::nullopt, "2026-01-02");
    profile_.add_expense(fun, -1, std::nullopt, "2026-02-02");
    // Both months are counted, so it is the average of 0 that keeps the data insufficient, not the
    // number of months.
    EXPECT_EQ(core().expense_month_count, 2);
    EXPECT_FALSE(core().data_sufficient); // one cent over two months averages 0
}

TEST_F(FinancialHealthTest, StoredTargetTextsFallBackToSix) {
    struct Case {
        char const* text;
        std::int64_t months;
    };
    // A leading plus is accepted, while a leading space, a decimal point or letters give 6. Stored
    // 0 and 48 come back unchanged: the limits of 1 to 24 are applied when
    // set_emergency_fund_target writes, not on reading.
    for (auto const& [text, months] : std::vector<Case>{
             {"12", 12}, {"+12", 12}, {"", 6}, {" 12", 6}, {"12.0", 6}, {"abc", 6}, {"0", 0}, {"48", 48}}) {
        profile_.exec("INSERT INTO config (key, value) VALUES ('emergency_fund_target_months', ?1) "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                      text);
        EXPECT_EQ(core().target_months, months) << '"' << text << '"';
    }
}

TEST(FinancialHealthThreshold, RoundsFifteenPercentHalfAwayFromZero) {
    struct Case {
        std::int64_t expenses, threshold;
    };
    // 15% of 10 is 1.5 and becomes 2, 30 gives 4.5 and becomes 5, and negative expenses give 0.
    // The last row is a double-precision result: exact integer arithmetic would end in 371 instead
    // of 320, so another way of calculating breaks it.
    for (auto const& [expenses, threshold] : std::vector<Case>{
             {0, 0}, {-5, 0}, {3, 0}, {10, 2}, {250000, 37500}, {30, 5}, {INT64_MAX, 1383505805528216320}}) {
        EXPECT_EQ(debt_threshold(expenses), threshold) << expenses;
    }
}

TEST(FinancialHealthWaterfall, StepsFollowTheFundTheDebtAndTheSurplus) {
    struct Case {
        bool sufficient;
        double coverage;
        std::int64_t target, debt, expenses, surplus;
        WaterfallStep step;
        std::size_t completed;
        char const* key;
    };
    using enum WaterfallStep;
    // Expenses of 1000 put the debt threshold at 150, so a debt of 151 stops at the debt step and
    // 150 passes. Coverage equal to the target completes the fund. After that a positive surplus
    // leads to registered accounts, zero or less to investing.
    for (auto const& each : std::vector<Case>{
             {false, 0, 6, 0, 0, 100, BuildEmergencyFund, 0, "build_emergency_fund"},
             {true, 5.99, 6, 0, 1000, 100, BuildEmergencyFund, 0, "build_emergency_fund"},
             {true, 6.0, 6, 151, 1000, 100, PayHighInterestDebt, 1, "pay_debt"},
             {true, 6.0, 6, 150, 1000, 100, ContributeRegisteredAccounts, 2, "contribute_registered"},
             {true, 7.0, 6, 0, 1000, 0, InvestSurplus, 2, "invest_surplus"},
             {true, 7.0, 6, 0, 1000, -5, InvestSurplus, 2, "invest_surplus"},
             {true, -1.0, 0, 0, 1000, 5, BuildEmergencyFund, 0, "build_emergency_fund"},
         }) {
        FinancialHealthCore core;
        core.data_sufficient = each.sufficient;
        // Without sufficient data coverage_months stays empty, so the first row tests an absent
        // value and not a coverage of 0.
        if (each.sufficient) core.coverage_months = each.coverage;
        core.target_months = each.target;
        core.credit_card_debt_cents = each.debt;
        core.avg_monthly_expenses_cents = each.expenses;
        core.avg_monthly_surplus_cents = each.surplus;
        auto const waterfall = build_waterfall(core);
        EXPECT_EQ(waterfall.current_step, each.step) << each.key << " " << each.coverage;
        EXPECT_EQ(waterfall.completed_steps.size(), each.completed) << each.key;
        EXPECT_EQ(waterfall.reasoning_key, each.key);
    }
    EXPECT_EQ(static_cast<int>(InvestSurplus), 3);
}

TEST(FinancialHealthStatus, CoverageAgainstTheTarget) {
    struct Case {
        double coverage;
        std::int64_t target;
        double ratio;
        char const* status;
    };
    // Funded starts at the target and approaching at half of it: 3.0 of 6 is exactly 0.5, while
    // 2.9 of 6 is about 0.483. The ratio is not limited to 0..1, and a target of 0 gives ratio 0.0
    // instead of a division by zero.
    for (auto const& [coverage, target, ratio, status] : std::vector<Case>{{6.0, 6, 1.0, "funded"},
                                                                           {3.0, 6, 0.5, "approaching"},
                                                                           {2.9, 6, 2.9 / 6.0, "underfunded"},
                                                                           {12.0, 6, 2.0, "funded"},
                                                                           {0.0, 0, 0.0, "funded"},
                                                                           {-1.5, 6, -0.25, "underfunded"}}) {
        FinancialHealthCore core;
        core.data_sufficient = true;
        core.coverage_months = coverage;
        core.target_months = target;
        auto const fund = emergency_fund_status(core).value();
        EXPECT_DOUBLE_EQ(fund.progress_ratio, ratio) << coverage;
        EXPECT_EQ(fund.status, status) << coverage;
    }
}

TEST(FinancialHealthStatus, SavingsFieldsNeedIncomeMonths) {
    FinancialHealthCore core;
    EXPECT_FALSE(savings_status(core));
    core.data_sufficient = true;
    core.avg_monthly_surplus_cents = -500;
    // There is a status now, but without income months both fields stay empty even though a
    // surplus is set.
    EXPECT_EQ(savings_status(core).value(), (SavingsStatus{std::nullopt, std::nullopt}));
    core.income_month_count = 1;
    // One income month brings out the surplus; the rate stays empty because an average income of 0
    // cannot be a divisor. With 2000 below, -500 becomes -25 percent.
    EXPECT_EQ(savings_status(core).value(), (SavingsStatus{std::nullopt, -500}));
    core.avg_monthly_income_cents = 2000;
    EXPECT_EQ(savings_status(core).value(), (SavingsStatus{-25.0, -500}));
}

TEST(FinancialHealthGroups, KeywordsMatchAnywhereInTheLowerCaseName) {
    // "Vegas trip" counts as essential because of the letters "gas" inside it: matching ignores
    // word borders.
    for (char const* name : {"Transportation", "Gas & Electric", "HEALTHCARE", "Vegas trip", "Groceries", "RENTAL",
                             "Student Loans", "ESSENTIALS"})
        EXPECT_TRUE(is_essential_group(name)) << name;
    for (char const* name : {"Fun", "Dining out", "Travel", ""}) EXPECT_FALSE(is_essential_group(name)) << name;
}

TEST_F(FinancialHealthTest, TopDiscretionaryCategoriesAreAveragedSortedAndCut) {
    auto const games = category_in("Fun", "games");
    auto const books = category_in("Hobbies", "Books");
    auto const food = category_in("Groceries", "Food");
    auto const tiny = category_in("Fun", "Tiny");
    auto const art = category_in("Hobbies", "Art");
    auto const music = category_in("Hobbies", "Music");
    // Each total is divided by the two complete months, January and February, even when a category
    // was used in only one: 3000 and 3001 both give 1500, 1000 gives 500 and 999 gives 499.
    profile_.add_expense(games, 3000, std::nullopt, "2026-01-10");
    profile_.add_expense(books, 3001, std::nullopt, "2026-02-10");
    profile_.add_expense(food, 90000, std::nullopt, "2026-02-10");
    profile_.add_expense(tiny, 1, std::nullopt, "2026-02-10");
    profile_.add_expense(art, 1000, std::nullopt, "2026-02-10");
    profile_.add_expense(music, 999, std::nullopt, "2026-02-10");
    profile_.add_expense(music, 99999, std::nullopt, "2026-03-10"); // current month

    auto const figures = core();
    auto const rows = detail(profile_.db(), figures, figures.waterfall).value().top_discretionary_categories;
    // Food is left out for its essential group, and music, with 499, is fourth and cut off. Books
    // stands before games although games has the lower id.
    EXPECT_EQ(rows,
              (std::vector<TopDiscretionaryCategory>{
                  {books, "Books", "Hobbies", 1500}, {games, "games", "Fun", 1500}, {art, "Art", "Hobbies", 500}}));
}

TEST_F(FinancialHealthTest, TheSurplusTrendIsTheLastSixMonthsWithDataOldestFirst) {
    auto const fun = category_in("Fun", "Games");
    for (int month = 1; month <= 8; ++month) {
        char date[16];
        std::snprintf(date, sizeof date, "2025-%02d-05", month);
        profile_.add_expense(fun, 100 * month, std::nullopt, date);
    }
    add_income(5000, "2025-12-01");                         // income only
    add_income(7000, "2026-03-01");                         // current month
    profile_.add_expense(fun, 1, std::nullopt, "2026-1-5"); // no month

    auto const figures = core();
    auto const trend = detail(profile_.db(), figures, figures.waterfall).value().monthly_surplus_trend;
    // Nine complete months have data: January to August, and December. The last six begin in
    // April, and the empty months from September to November are skipped, not filled with zero
    // rows.
    EXPECT_EQ(trend, (std::vector<MonthlySurplus>{{"2025-04", 0, 400, -400},
                                                  {"2025-05", 0, 500, -500},
                                                  {"2025-06", 0, 600, -600},
                                                  {"2025-07", 0, 700, -700},
                                                  {"2025-08", 0, 800, -800},
                                                  {"2025-12", 5000, 0, 5000}}));
}

TEST_F(FinancialHealthTest, TheTargetIsStoredWithinOneToTwentyFour) {
    for (std::int64_t const refused : {0, 25, -3})
        EXPECT_EQ(set_emergency_fund_target(profile_.db(), refused).error(),
                  AppError::validation("Emergency fund target must be between 1 and 24 months", "months"));
    // A refused value must not reach the config table, so the fallback of 6 still applies.
    EXPECT_EQ(core().target_months, 6);
    for (std::int64_t const months : {1, 24}) {
        ASSERT_TRUE(set_emergency_fund_target(profile_.db(), months));
        EXPECT_EQ(profile_.scalar("SELECT value FROM config WHERE key = 'emergency_fund_target_months'"), months);
    }
}

TEST_F(FinancialHealthTest, FiguresFeedTheWaterfall) {
    profile_.add_account("chequing", 600000);
    profile_.add_account("savings", 100, "USD");
    profile_.add_account("credit_card", -20000);
    auto const fun = category_in("Fun", "Games");
    profile_.add_expense(fun, 100000, std::nullopt, "2026-02-10");
    add_income(150000, "2026-02-01");
    auto const figures = core();
    // Chequing and savings balances are added as plain cents, 600000 + 100, with no conversion for
    // the USD account.
    EXPECT_EQ(figures.liquid_savings_cents, 600100);
    EXPECT_EQ(figures.credit_card_debt_cents, 20000);
    EXPECT_EQ(figures.avg_monthly_surplus_cents, 50000);
    // 600100 of savings over 100000 of monthly expenses. February is the only complete month with
    // data, so its totals are the averages.
    EXPECT_DOUBLE_EQ(figures.coverage_months.value(), 6.001);
    EXPECT_EQ(figures.waterfall.current_step, WaterfallStep::PayHighInterestDebt); // 20000 > 15000
    // 15% of 100000 is 15000, and a debt equal to the threshold is not above it, so the debt step
    // is passed.
    profile_.exec("UPDATE accounts SET balance_cents = -15000 WHERE account_type = 'credit_card'");
    EXPECT_EQ(core().waterfall.current_step, WaterfallStep::ContributeRegisteredAccounts);
}

} // namespace
} // namespace lodra::db::financial_health
