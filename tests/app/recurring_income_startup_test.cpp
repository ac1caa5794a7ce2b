// The start-up task with real recurring income templates: income is applied
// after the expenses under the same lock, the created count is logged and
// sent, and a run with nothing due sends nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recurring_startup.hpp"
#include "db/database.hpp"
#include "storage/db_state.hpp"
#include "support/log_capture.hpp"
#include "support/recording_host.hpp"
#include "support/scoped_time_zone.hpp"
#include "support/temp_dir.hpp"

namespace lodra::app {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// "<level> <target>: <message>" of a whole log line.
std::string without_time(std::string const& line) { return line.substr(line.find(' ') + 1); }

// A profile behind a registered DbState, the real log with the clock pinned
// to 2026-03-14 and the zone set to UTC, and one income template on the
// 10th created on 1 February: February and March are owed.
class RecurringIncomeStartup : public ::testing::Test {
protected:
    RecurringIncomeStartup() : host_(dir_.path()) {
        state_->lock().value()->connection = db::open_database(dir_ / "lodra.db").value();
        host_.states().manage(state_);
        exec("INSERT INTO accounts (name, institution, account_type, currency, balance_cents) "
             "VALUES ('Chequing', 'Bank', 'chequing', 'CAD', 0);"
             "INSERT INTO income_sources (name, income_type) VALUES ('Employer', 'employment');"
             "INSERT INTO recurring_income_templates (source_id, amount_cents, day_of_month, account_id, created_at, "
             "updated_at) VALUES (1, 250000, 10, 1, '2026-02-01 00:00:00', '2026-02-01 00:00:00');");
    }

    db::Connection& db() { return *state_->lock().value()->connection; }
    void exec(std::string const& sql) { ASSERT_TRUE(db().execute_batch(sql)) << sql; }

    std::int64_t scalar(std::string const& sql) {
        auto statement = db().prepare(sql).value();
        EXPECT_TRUE(statement.step().value());
        return statement.column_int64(0);
    }

    // The lines the task wrote.
    std::vector<std::string> apply() {
        auto const earlier = log_.lines().size();
        apply_recurring_in_background(host_);
        auto lines = log_.lines();
        std::vector<std::string> written;
        for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(earlier); it != lines.end(); ++it)
            written.push_back(without_time(*it));
        return written;
    }

    testing::ScopedTimeZone utc_{"UTC"};
    testing::TempDir dir_;
    testing::LogCapture log_;
    std::shared_ptr<storage::DbState> state_ = std::make_shared<storage::DbState>();
    testing::RecordingHost host_;
};

TEST_F(RecurringIncomeStartup, CreatedEntriesAreLoggedAndSentWithTheirCountOnce) {
    EXPECT_THAT(apply(), ElementsAre(" INFO lodra_lib: Background recurring apply: no missing expenses",
                                     " INFO lodra_lib: Background recurring apply: created 2 income entry(ies)"));
    auto const events = host_.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "recurring-income:applied");
    EXPECT_EQ(events[0].payload, OrderedJson(2));
    EXPECT_EQ(scalar("SELECT balance_cents FROM accounts WHERE id = 1"), 500000);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'income_entry'"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'account'"), 1);

    // The next start finds nothing due and sends nothing.
    EXPECT_THAT(apply(), ElementsAre(" INFO lodra_lib: Background recurring apply: no missing expenses",
                                     " INFO lodra_lib: Background recurring apply: no missing income"));
    EXPECT_EQ(host_.events().size(), 1u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM income_entries"), 2);
}

TEST_F(RecurringIncomeStartup, IncomeIsAppliedAfterAFailingExpenseApply) {
    exec("ALTER TABLE recurring_expense_templates RENAME TO mislaid_templates;");
    auto const lines = apply();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], AllOf(StartsWith("ERROR lodra_lib: Background recurring apply failed: "),
                                HasSubstr("recurring_expense_templates")));
    EXPECT_EQ(lines[1], " INFO lodra_lib: Background recurring apply: created 2 income entry(ies)");
    auto const events = host_.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "recurring-income:applied");
}

} // namespace
} // namespace lodra::app
