// Side records on a real profile made to refuse one of them: each audit row
// and the snapshot refresh succeeds or fails on its own and logs its own
// line, even when the refusal rolls back the whole group they were tried in.
#include "commands/side_records.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/account.hpp"
#include "commands/expense.hpp"
#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"

namespace lodra::commands {
namespace {

using ::testing::ElementsAreArray;

constexpr char const* kAuditFailure = "Failed to write audit log: ";
constexpr char const* kSnapshotFailure = "Failed to record snapshot: ";

struct SideRecordCase {
    char const* name;
    char const* sabotage;             // SQL run before the command
    std::vector<std::string> audited; // "entity action" of the rows kept, in order
    bool snapshot_kept;               // today's net-worth row exists afterwards
    std::vector<std::string> logged;  // ERROR messages, in order
};

class SideRecordFailures : public ::testing::TestWithParam<SideRecordCase> {
protected:
    SideRecordFailures() {
        register_account_commands(registry_);
        register_expense_commands(registry_);
    }

    std::vector<std::string> audited() {
        std::vector<std::string> rows;
        for (auto const& row : profile_.audit_rows()) rows.push_back(row.entity_type + " " + row.action);
        return rows;
    }

    testing::LogCapture log_; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry_;
    testing::LedgerProfile profile_;
};

// An expense on an account queues three records: the expense's audit row,
// the account's balance row and the snapshot refresh. RAISE(ROLLBACK) undoes
// the whole open transaction, so a refused record takes the group down with
// it; every record must then still be written alone.
TEST_P(SideRecordFailures, EachRecordStandsOrFallsAlone) {
    auto const& c = GetParam();
    auto const category = profile_.add_category();
    auto const account = profile_.add_account("chequing", 10000);
    ASSERT_TRUE(profile_.db().execute_batch(c.sabotage));

    auto const answer = profile_.call(
        registry_, "create_expense",
        fmt::format(R"({{"merchant":"Shop","amount_cents":2500,"budget_category_id":{},"date":"2026-03-01",)"
                    R"("account_id":{}}})",
                    category, account)
            .c_str());
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(profile_.balance(account), 7500) << "the change itself stands";
    EXPECT_EQ(audited(), c.audited);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'net_worth_snapshots'") == 1 &&
                  profile_.scalar("SELECT COUNT(*) FROM net_worth_snapshots") == 1,
              c.snapshot_kept);
    std::vector<std::string> expected;
    for (auto const& message : c.logged)
        expected.push_back("2026-03-14T09:26:53.589793Z ERROR lodra_lib::commands::expense: " + message);
    EXPECT_THAT(testing::error_lines(log_.lines()), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    SideRecords, SideRecordFailures,
    ::testing::Values(
        SideRecordCase{"nothing_fails", "SELECT 1", {"expense create", "account balance_update"}, true, {}},
        SideRecordCase{"snapshot_rolls_back_the_group",
                       "CREATE TRIGGER refuse_snapshot BEFORE INSERT ON net_worth_snapshots "
                       "BEGIN SELECT RAISE(ROLLBACK, 'snapshot refused'); END",
                       {"expense create", "account balance_update"},
                       false,
                       {std::string(kSnapshotFailure) + "Database error: snapshot refused"}},
        SideRecordCase{"snapshot_table_missing",
                       "DROP TABLE net_worth_snapshots",
                       {"expense create", "account balance_update"},
                       false,
                       {std::string(kSnapshotFailure) + "Database error: no such table: net_worth_snapshots"}},
        SideRecordCase{"one_audit_row_rolls_back_the_group",
                       "CREATE TRIGGER refuse_balance_audit BEFORE INSERT ON audit_log "
                       "WHEN NEW.entity_type = 'account' BEGIN SELECT RAISE(ROLLBACK, 'audit refused'); END",
                       {"expense create"},
                       true,
                       {std::string(kAuditFailure) + "Database error: audit refused"}},
        SideRecordCase{"audit_and_snapshot_both_refused",
                       "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log "
                       "BEGIN SELECT RAISE(ABORT, 'audit refused'); END; "
                       "CREATE TRIGGER refuse_snapshot BEFORE INSERT ON net_worth_snapshots "
                       "BEGIN SELECT RAISE(ROLLBACK, 'snapshot refused'); END",
                       {},
                       false,
                       {std::string(kAuditFailure) + "Database error: audit refused",
                        std::string(kAuditFailure) + "Database error: audit refused",
                        std::string(kSnapshotFailure) + "Database error: snapshot refused"}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SideRecordsQueue, WritesInQueueOrderAndEmptiesTheQueue) {
    testing::LogCapture log;
    testing::LedgerProfile profile;
    SideRecords records(profile.command_connection(), "lodra_lib::commands::account");
    EXPECT_TRUE(records.empty());
    records.audit({"account", 1, "create", std::nullopt, "{}"});
    records.snapshot();
    records.audit({"account", 1, "delete", "{}", std::nullopt});
    EXPECT_FALSE(records.empty());
    records.write();
    EXPECT_TRUE(records.empty());
    records.write(); // nothing left to write twice

    EXPECT_EQ(profile.audit_rows(), (std::vector<testing::AuditRow>{{"account", 1, "create", std::nullopt, "{}"},
                                                                    {"account", 1, "delete", "{}", std::nullopt}}));
    EXPECT_EQ(profile.snapshots().size(), 1u);
    EXPECT_TRUE(testing::error_lines(log.lines()).empty());
}

} // namespace
} // namespace lodra::commands
