/*
 * Runs the onboarding status and completion commands directly on a DbState, without a dispatcher.
 * The tests that need data open a database in a temp folder of their own and store the connection
 * in the state through its lock, and the commands then reach it through that same state. The
 * failure tests use a database without the budget_groups table and a state that was given no
 * connection.
 */
#include "commands/onboarding.hpp"

#include <gtest/gtest.h>

#include "db/budget.hpp"
#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::onboarding {
namespace {

struct StatusCase {
    char const* name;
    std::optional<char const*> completed_value; // the stored onboarding_completed
    int live_groups;
    int soft_deleted_groups;
    bool needs_onboarding;
    bool setup_incomplete;
};

class OnboardingStatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(OnboardingStatusTable, AnswersFromTheSettingAndTheGroups) {
    auto const& c = GetParam();
    testing::TempDir dir;
    storage::DbState state;
    // The guard from lock() is a temporary that ends with this statement, so the lock is free
    // again before the command is called. The reference outlives it because the connection sits
    // inside the state.
    auto& connection = state.lock().value()->connection.emplace(db::open_database(dir / "lodra.db").value());
    if (c.completed_value) {
        ASSERT_TRUE(connection.execute("INSERT INTO config (key, value) VALUES (?1, ?2)", "onboarding_completed",
                                       *c.completed_value));
    }
    // Live rows come first. With 0 live and 1 soft-deleted group, i = 0 is already past the live
    // ones, so the single row gets a deletion time.
    for (int i = 0; i < c.live_groups + c.soft_deleted_groups; ++i) {
        std::optional<std::string> deleted_at;
        if (i >= c.live_groups) deleted_at = "2026-01-01 00:00:00";
        ASSERT_TRUE(
            connection.execute("INSERT INTO budget_groups (name, deleted_at) VALUES (?1, ?2)", "Home", deleted_at));
    }

    auto const status = check_onboarding_status(state).value();
    EXPECT_EQ(status.needs_onboarding, c.needs_onboarding);
    EXPECT_EQ(status.setup_incomplete, c.setup_incomplete);
}

// Of the stored values tried, just the exact text "true" counts as completed. One soft-deleted
// group is enough to end the need for onboarding, and setup_incomplete needs completion without
// any group.
INSTANTIATE_TEST_SUITE_P(Cases, OnboardingStatusTable,
                         ::testing::Values(StatusCase{"new_profile", std::nullopt, 0, 0, true, false},
                                           StatusCase{"completed_without_groups", "true", 0, 0, false, true},
                                           StatusCase{"groups_without_completion", std::nullopt, 2, 0, false, false},
                                           StatusCase{"groups_and_completed", "true", 1, 0, false, false},
                                           StatusCase{"only_soft_deleted_groups", std::nullopt, 0, 1, false, false},
                                           StatusCase{"upper_case_true_is_not_completed", "TRUE", 0, 0, true, false},
                                           StatusCase{"one_is_not_completed", "1", 0, 0, true, false}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(Onboarding, CompletingTwiceKeepsOneTrueEntry) {
    testing::TempDir dir;
    storage::DbState state;
    state.lock().value()->connection = db::open_database(dir / "lodra.db").value();
    ASSERT_TRUE(complete_onboarding(state));
    ASSERT_TRUE(complete_onboarding(state));
    auto guard = state.lock().value();
    auto statement = guard->connection->prepare("SELECT value FROM config WHERE key = 'onboarding_completed'").value();
    // One row and then no more shows that the second completion added no duplicate.
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_text(0), "true");
    EXPECT_FALSE(statement.step().value());
}

TEST(Onboarding, MissingBudgetTableIsADatabaseError) {
    testing::TempDir dir;
    storage::DbState state;
    // Opened through Connection::open rather than open_database, which leaves the file without
    // budget_groups.
    state.lock().value()->connection = db::Connection::open(dir / "bare.db").value();
    auto const status = check_onboarding_status(state);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), AppError::database("no such table: budget_groups"));
    EXPECT_EQ(db::budget::has_budget_groups(*state.lock().value()->connection).error(),
              AppError::database("no such table: budget_groups"));
}

TEST(Onboarding, NoOpenProfileIsNotConfigured) {
    storage::DbState state;
    EXPECT_EQ(check_onboarding_status(state).error(), AppError::not_configured());
    EXPECT_EQ(complete_onboarding(state).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands::onboarding
