// The financial context on a real profile: the example month byte for byte,
// an empty profile, and the fallback of each section when its read fails
// (its table renamed away in the test database).
#include "commands/chat_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "support/ledger_profile.hpp"
#include "support/scoped_time_zone.hpp"

namespace lodra::commands::chat {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// 2026-03-15 12:00:00 UTC.
clock::TimePoint mid_march() { return date::sys_days{date::year{2026} / 3 / 15} + std::chrono::hours(12); }

// The sums show how deleted rows count. The total budget is 600 + 200 = 800 and leaves out the 500
// of the deleted category, while the total spent is 482 + 235 + 13 = 730 and includes its expense.
// What remains is 800 - 730 = 70. Budget, account and asset amounts are written in cents, income
// in dollars. Spacing and blank lines are part of the comparison.
constexpr std::string_view kMarchExample = "Budget Summary (2026-03):\n"
                                           "  Total budget: 800 cents\n"
                                           "  Total spent: 730 cents\n"
                                           "  Remaining: 70 cents\n"
                                           "\n"
                                           "Budget Groups (the only valid group_name values):\n"
                                           "  - Essentials\n"
                                           "  - Lifestyle\n"
                                           "\n"
                                           "Budget Categories:\n"
                                           "  - Groceries (group: Essentials): target 600 cents, spent 482 cents\n"
                                           "  - Dining out (group: Lifestyle): target 200 cents, spent 235 cents\n"
                                           "  - Old hobby (group: unknown): target 500 cents, spent 13 cents\n"
                                           "\n"
                                           "Accounts:\n"
                                           "  - Everyday (Bank A, chequing): 325 cents\n"
                                           "\n"
                                           "Assets:\n"
                                           "  - House (housing): 450 cents\n"
                                           "\n"
                                           "Income this month:\n"
                                           "  - Salary (employment): $4.20\n"
                                           "Total income: $4.20\n"
                                           "\n"
                                           "Maintenance Tracking:\n"
                                           "  Vehicles: 1\n"
                                           "  Alerts: 2 tasks need attention\n"
                                           "\n"
                                           "  - 2019 Acme Roadster (id=3, odometer=842 km)\n"
                                           "\n";

// The clock is fixed in the middle of March 2026, and the tests compare the text built from a real
// profile with that month's data. The arranging and building helpers also exist as static
// overloads that take a profile, so a test can work on one other than profile_.
class ChatContext : public ::testing::Test {
protected:
    // The profile of the March 2026 example.
    void arrange_march_example() { arrange_march_example(profile_); }
    static void arrange_march_example(testing::LedgerProfile& p) {
        p.exec("INSERT INTO budget_groups (id, name, sort_order) VALUES (1, 'Essentials', 0), (2, 'Lifestyle', 1)");
        // The deleted group is missing from the group list, and its category is shown with "group:
        // unknown".
        p.exec("INSERT INTO budget_groups (id, name, sort_order, deleted_at) VALUES (3, 'Hobbies', 2, '2026-01-01')");
        p.exec("INSERT INTO budget_categories (id, group_id, name, target_cents, sort_order) VALUES "
               "(1, 1, 'Groceries', 600, 0), (2, 2, 'Dining out', 200, 0)");
        // This category is deleted too, but it has an expense in March, so its row is still listed
        // with its target and spending.
        p.exec("INSERT INTO budget_categories (id, group_id, name, target_cents, sort_order, deleted_at) "
               "VALUES (3, 3, 'Old hobby', 500, 0, '2026-01-01')");
        p.add_expense(1, 482, std::nullopt, "2026-03-02");
        p.add_expense(2, 235, std::nullopt, "2026-03-03");
        p.add_expense(3, 13, std::nullopt, "2026-03-04");
        p.add_expense(1, 999, std::nullopt, "2026-02-28"); // another month
        p.exec("INSERT INTO accounts (name, institution, account_type, balance_cents) "
               "VALUES ('Everyday', 'Bank A', 'chequing', 325)");
        p.exec("INSERT INTO passive_assets (name, asset_type, value_cents) VALUES ('House', 'housing', 450)");
        p.exec("INSERT INTO income_sources (id, name, income_type) VALUES (1, 'Salary', 'employment')");
        // The April entry must stay out of the March text. It becomes the listed income once the
        // clock moves to April.
        p.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES "
               "(1, 420, '2026-03-05', '2026-03'), (1, 777, '2026-04-01', '2026-04')");
        p.exec("INSERT INTO vehicles (id, nickname, make, model, year, odometer_km) "
               "VALUES (3, '2019 Acme Roadster', 'Acme', 'Roadster', 2019, 842)");
        // Against the pinned 15 March 2026, six months from 2024-01-01 ended in July 2024 and
        // twelve months in January 2025, so both tasks need attention. The brake fluid is not due
        // until March 2028. That gives the 2 alerts of the example.
        p.exec("INSERT INTO maintenance_tasks (vehicle_id, task_type_key, interval_months, last_service_date) VALUES "
               "(3, 'engine_oil_filter', 6, '2024-01-01'), (3, 'coolant', 12, '2024-01-01'), "
               "(3, 'brake_fluid', 24, '2026-03-01')");
    }

    std::string context() { return context(profile_); }
    static std::string context(testing::LedgerProfile& p) { return build_financial_context(p.state()).value(); }

    // Members are built in this order, so the zone and the clock are already set when the profile
    // is created, and they are released only after it is destroyed.
    testing::ScopedTimeZone zone_{"UTC"};
    clock::ScopedPin pin_{mid_march()};
    testing::LedgerProfile profile_;
};

TEST_F(ChatContext, TheMarchExampleByteForByte) {
    arrange_march_example();
    EXPECT_EQ(context(), kMarchExample);
}

TEST_F(ChatContext, AnEmptyProfile) {
    // Categories, accounts and assets keep their bare headings when there are no rows. Groups,
    // income and maintenance switch to a sentence instead. The budget summary is still written,
    // with zeros.
    EXPECT_EQ(context(), "Budget Summary (2026-03):\n  Total budget: 0 cents\n  Total spent: 0 cents\n"
                         "  Remaining: 0 cents\n\nBudget Groups: none yet.\n\nBudget Categories:\n\nAccounts:\n\n"
                         "Assets:\n\nNo income recorded for the current month.\n\n"
                         "Maintenance Tracking: No vehicles registered.\n\n");
}

TEST_F(ChatContext, OverspendingAndDollarsWithCents) {
    arrange_march_example();
    // Spending rises to 730 + 115 = 845 against a budget of 800, so the remainder must be shown as
    // -45 and not be cut off at zero.
    profile_.add_expense(2, 115, std::nullopt, "2026-03-20");
    profile_.exec("INSERT INTO income_sources (id, name, income_type) VALUES (2, 'Side', 'freelance')");
    // Entries are listed by date, newest first, and not grouped by source, so "Side" appears on
    // both sides of the salary. The total is 1005 + 420 + 100 = 1525 cents, and $10.05 needs its
    // zero after the point.
    profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES "
                  "(2, 1005, '2026-03-09', '2026-03'), (2, 100, '2026-03-01', '2026-03')");
    auto const text = context();
    EXPECT_THAT(text, HasSubstr("  Remaining: -45 cents\n"));
    EXPECT_THAT(text, HasSubstr("Income this month:\n  - Side (freelance): $10.05\n  - Salary (employment): $4.20\n"
                                "  - Side (freelance): $1.00\nTotal income: $15.25\n\n"));
}

TEST_F(ChatContext, TheFirstDayOfAMonthDescribesTheNewMonth) {
    arrange_march_example();
    // This is the first instant of April in the pinned UTC zone. The targets belong to no month,
    // so the budget stays 800, while spending starts again at zero.
    pin_.set(date::sys_days{date::year{2026} / 4 / 1});
    auto const text = context();
    EXPECT_THAT(text, HasSubstr("Budget Summary (2026-04):\n  Total budget: 800 cents\n  Total spent: 0 cents\n"));
    EXPECT_THAT(text, HasSubstr("  - Salary (employment): $7.77\n"));
}

TEST_F(ChatContext, AFailedReadChangesOnlyItsOwnSection) {
    struct Case {
        char const* name;
        std::vector<std::string> sql;
        std::vector<std::string> gone;
        std::vector<std::string> present;
    };
    // What a failure takes with it differs by section. Without categories the summary goes too,
    // since its totals come from them; without groups the categories stay and show "unknown". A
    // failed alert count becomes 0 and the vehicles remain. For the income total, the largest
    // 64-bit value plus the existing 420 overflows, so only the total line is dropped and the
    // entries are still listed.
    std::vector<Case> const cases = {
        {"groups",
         {"ALTER TABLE budget_groups RENAME TO gone"},
         {"Budget Groups (the only"},
         {"Budget Groups: none yet.\n\n", "  - Groceries (group: unknown)", "  - Dining out (group: unknown)"}},
        {"categories",
         {"ALTER TABLE budget_categories RENAME TO gone"},
         {"Budget Summary", "Budget Categories:"},
         {"Budget Groups (the only valid group_name values):\n  - Essentials\n", "Accounts:\n"}},
        {"accounts", {"ALTER TABLE accounts RENAME TO gone"}, {"Accounts:"}, {"Assets:\n  - House"}},
        {"assets", {"ALTER TABLE passive_assets RENAME TO gone"}, {"Assets:"}, {"Accounts:\n  - Everyday"}},
        {"income entries",
         {"ALTER TABLE income_entries RENAME TO gone"},
         {"Income this month:"},
         {"No income recorded for the current month.\n\nMaintenance Tracking:"}},
        {"income total",
         {"INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES "
          "(1, 9223372036854775807, '2026-03-10', '2026-03')"},
         {"Total income:"},
         {"  - Salary (employment): $4.20\n\nMaintenance Tracking:"}},
        {"vehicles", {"ALTER TABLE vehicles RENAME TO gone"}, {"Maintenance Tracking"}, {"Total income: $4.20\n\n"}},
        {"alert summary",
         {"ALTER TABLE maintenance_tasks RENAME TO gone"},
         {"Alerts: 2"},
         {"  Alerts: 0 tasks need attention\n\n  - 2019 Acme Roadster"}},
    };
    for (auto const& c : cases) {
        // The statements damage the tables for good, so each case starts from a profile of its
        // own.
        testing::LedgerProfile fresh;
        arrange_march_example(fresh);
        fresh.exec("PRAGMA foreign_keys=OFF");
        for (auto const& sql : c.sql) fresh.exec(sql);
        auto const text = context(fresh);
        // The text to be absent has to be specific: "Budget Groups" alone would still be found in
        // the "none yet" sentence.
        for (auto const& line : c.gone) EXPECT_THAT(text, Not(HasSubstr(line))) << c.name;
        for (auto const& line : c.present) EXPECT_THAT(text, HasSubstr(line)) << c.name;
    }
}

TEST_F(ChatContext, APoisonedLockGivesNoText) {
    try {
        // The guard must be alive when the exception leaves this block. Its release during
        // unwinding is what marks the lock as poisoned.
        auto guard = profile_.state().lock().value();
        throw std::runtime_error("a task failed inside");
    } catch (std::runtime_error const&) {}
    // Unlike a failed read in one section, a lock that can't be taken refuses the whole text.
    auto const refused = build_financial_context(profile_.state());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "poisoned lock: another task failed inside");

    // A state in which no profile was opened is refused as well, with a kind of its own.
    storage::DbState closed;
    EXPECT_EQ(build_financial_context(closed).error().kind(), AppError::Kind::NotConfigured);
}

} // namespace
} // namespace lodra::commands::chat
