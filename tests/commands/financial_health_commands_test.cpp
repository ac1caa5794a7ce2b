// The financial-health commands through the dispatcher.
#include "commands/financial_health.hpp"

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

TEST(FinancialHealthCommands, SummaryDetailAndTarget) {
    testing::LogCapture log; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry;
    register_financial_health_commands(registry);
    testing::expect_rows_match_manifest(
        registry, {"get_financial_health_summary", "get_financial_health_detail", "set_emergency_fund_target"});

    testing::LedgerProfile profile;
    // These numbers feed the summary: savings of 300000 against monthly spending of 100000 cover
    // 3.0 months. With a target of 2 months the ratio is 3.0 / 2 = 1.5, which counts as funded.
    profile.add_account("savings", 300000);
    auto const category = profile.add_category("Games");
    // Dated in the month before the pinned clock, so the result does not depend on the day the
    // test runs.
    profile.add_expense(category, 100000, std::nullopt, "2026-02-10");

    // Must come before the summary is read. The two refused values that follow, 25 and 1.5, must
    // leave this target of 2 in place, as the summary then shows.
    EXPECT_EQ(profile.call(registry, "set_emergency_fund_target", R"({"months":2})").text, "null");
    EXPECT_EQ(profile.call(registry, "set_emergency_fund_target", R"({"months":25})").text,
              AppError::validation("Emergency fund target must be between 1 and 24 months", "months").to_json_text());
    EXPECT_FALSE(profile.call(registry, "set_emergency_fund_target", R"({"months":1.5})").resolved());

    // There is spending but no income, so both savings figures are null rather than zero.
    auto const summary = profile.call(registry, "get_financial_health_summary", "{}");
    EXPECT_EQ(summary.text, R"({"data_sufficient":true,"emergency_fund":{"coverage_months":3.0,"target_months":2,)"
                            R"("progress_ratio":1.5,"status":"funded"},"savings":{"savings_rate_percent":null,)"
                            R"("avg_monthly_surplus_cents":null},"waterfall":{"current_step":"invest_surplus",)"
                            R"("action_line_key":"invest_surplus"}})");

    auto const detail = OrderedJson::parse(profile.call(registry, "get_financial_health_detail", "{}").text);
    EXPECT_EQ(detail["waterfall"]["completed_steps"],
              OrderedJson::parse(R"(["build_emergency_fund","pay_high_interest_debt"])"));
    EXPECT_EQ(detail["top_discretionary_categories"].dump(),
              R"([{"category_id":1,"category_name":"Games","group_name":"Home","avg_monthly_spend_cents":100000}])");
    // The monthly trend still has a figure for February: 0 - 100000 = -100000.
    EXPECT_EQ(detail["monthly_surplus_trend"].dump(),
              R"([{"month":"2026-02","income_cents":0,"expense_cents":100000,"surplus_cents":-100000}])");
}

TEST(FinancialHealthCommands, NoOpenProfileIsNotConfiguredWhateverTheMonths) {
    storage::DbState state;
    // 99 is above the limit of 24, yet the missing profile is what gets reported, so that check
    // comes before the range check.
    EXPECT_EQ(financial_health::set_emergency_fund_target(state, 99).error(), AppError::not_configured());
    EXPECT_EQ(financial_health::get_financial_health_summary(state).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands
