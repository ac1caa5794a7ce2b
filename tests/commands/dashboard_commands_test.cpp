// The dashboard's commands through the dispatcher.
#include "commands/dashboard.hpp"

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

// The same single expense runs through all three commands, so their figures must agree with one
// another: one category with a target, one amount spent, no income.
TEST(DashboardCommands, AnswerWithTheMonthFigures) {
    testing::LogCapture log; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry;
    register_dashboard_commands(registry);
    testing::expect_rows_match_manifest(registry,
                                        {"get_budget_summary", "get_spending_breakdown", "get_top_budget_categories"});

    testing::LedgerProfile profile;
    auto const groceries = profile.add_category("Groceries");
    // There is no WHERE clause, so the target goes to every row of budget_categories; a second
    // category added above would get 40000 as well.
    profile.exec("UPDATE budget_categories SET target_cents = 40000");
    // February, while the clock stands in March: the figures must follow the year and month in the
    // arguments, not today's date.
    profile.add_expense(groceries, 12345, std::nullopt, "2026-02-10");

    auto const summary = profile.call(registry, "get_budget_summary", R"({"year":2026,"month":2})");
    ASSERT_TRUE(summary.resolved()) << summary.text;
    // 40000 - 12345 = 27655. The comparison is on the raw text, so the order of the keys counts
    // too.
    EXPECT_EQ(summary.text, R"({"total_target_cents":40000,"total_spent_cents":12345,"remaining_cents":27655,)"
                            R"("month":"2026-02","average_monthly_income_cents":0,"income_month_count":0})");

    auto const breakdown = profile.call(registry, "get_spending_breakdown", R"({"year":2026,"month":2})");
    EXPECT_EQ(breakdown.text, R"([{"category_id":1,"category_name":"Groceries","spent_cents":12345}])");

    struct Case {
        char const* arguments;
        bool resolved;
        std::size_t rows;
    };
    // One category exists, so a limit above 1 still gives one row. 18446744073709551615 is the
    // largest unsigned 64-bit number and must be accepted, while a negative or fractional limit
    // fails the call.
    for (auto const& [arguments, resolved, rows] : std::vector<Case>{
             {R"({"year":2026,"month":2,"limit":1})", true, 1},
             {R"({"year":2026,"month":2,"limit":0})", true, 0},
             {R"({"year":2026,"month":2,"limit":18446744073709551615})", true, 1},
             {R"({"year":2026,"month":2,"limit":-1})", false, 0},
             {R"({"year":2026,"month":2,"limit":1.5})", false, 0},
         }) {
        auto const top = profile.call(registry, "get_top_budget_categories", arguments);
        EXPECT_EQ(top.resolved(), resolved) << arguments << " " << top.text;
        // A refused call carries no row array to parse, so rows is unused in those cases.
        if (resolved) {
            EXPECT_EQ(Json::parse(top.text).size(), rows) << arguments;
        }
    }
}

TEST(DashboardCommands, NoOpenProfileIsNotConfigured) {
    // A state in which nothing was opened, passed straight to the function without the registry.
    storage::DbState state;
    EXPECT_EQ(dashboard::get_budget_summary(state, 2026, 2).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands
