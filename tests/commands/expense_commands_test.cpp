// The expense commands through the dispatcher on a real profile, and the
// recording of balance changes: replies, refusals, audit rows, snapshot
// refreshes, and the logged side-record failures.
#include "commands/expense.hpp"

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

using testing::AuditRow;

class ExpenseCommands : public ::testing::Test {
protected:
    // Runs anew for every test, so ids start over. The category added here gets id 1, which some
    // payloads below write out literally.
    ExpenseCommands() {
        register_expense_commands(registry_);
        category_ = profile_.add_category();
    }

    testing::CommandAnswer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, arguments.c_str());
    }

    // Keeps the order of the audit log, so tests can also check which of two rows was written
    // first.
    std::vector<AuditRow> rows_of(char const* entity_type) {
        std::vector<AuditRow> rows;
        for (auto& row : profile_.audit_rows())
            if (row.entity_type == entity_type) rows.push_back(row);
        return rows;
    }

    // Builds the JSON by plain concatenation. The merchant and date are not escaped, so they must
    // not contain quotes or backslashes. The account id is inserted without quotes: "1" becomes a
    // number and "null" becomes JSON null. The id key is written just when one is given, as
    // updates need.
    std::string args(char const* merchant, std::int64_t amount, char const* date, char const* account_id,
                     std::optional<std::int64_t> id = std::nullopt) {
        std::string text = "{";
        if (id) text += "\"id\":" + std::to_string(*id) + ",";
        return text + "\"merchant\":\"" + merchant + "\",\"amount_cents\":" + std::to_string(amount) +
               ",\"budget_category_id\":" + std::to_string(category_) + ",\"date\":\"" + date +
               "\",\"account_id\":" + account_id + "}";
    }

    // Declared first, so the clock is already pinned when the profile is built and stays pinned
    // until the profile is gone.
    testing::LogCapture log_; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry_;
    testing::LedgerProfile profile_;
    std::int64_t category_ = 0;
};

TEST_F(ExpenseCommands, RowsMatchTheManifest) {
    testing::expect_rows_match_manifest(registry_, testing::manifest_commands_of({"expenses"}));
}

TEST_F(ExpenseCommands, CreateWithoutAccountRepliesWithNullAccountAndAuditsOnce) {
    // The account_id key is left out entirely, which counts the same as null. The spaces around
    // the merchant are there to be trimmed.
    auto const answer = call("create_expense", R"({"merchant":" Cafe ","amount_cents":450,"budget_category_id":1,)"
                                               R"("date":"2026-03-14"})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    auto const reply = OrderedJson::parse(answer.text);
    std::vector<std::string> keys;
    // An ordered JSON type keeps the keys as they were written, so this checks their order in the
    // reply as well as their names.
    for (auto const& [key, value] : reply.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "merchant", "amount_cents", "budget_category_id", "account_id",
                                              "date", "source", "created_at"}));
    // The creation time is taken from the reply itself, so the full text can be compared without
    // assuming its value.
    auto const created_at = reply["created_at"].get<std::string>();
    EXPECT_EQ(answer.text, R"({"id":1,"merchant":"Cafe","amount_cents":450,"budget_category_id":1,"account_id":null,)"
                           R"("date":"2026-03-14","source":"manual","created_at":")" +
                               created_at + "\"}");
    // The audit row stores the same text that the caller received. A create has no earlier value,
    // hence the empty old side.
    EXPECT_EQ(profile_.audit_rows(), (std::vector<AuditRow>{{"expense", 1, "create", std::nullopt, answer.text}}));
    EXPECT_TRUE(profile_.snapshots().empty()) << "no balance moved, so no refresh";
}

TEST_F(ExpenseCommands, CreateOnAnAccountRecordsTheBalanceChangeAndRefreshes) {
    auto const card = profile_.add_account("credit_card", 1000);
    // A credit card balance is money owed, so spending raises it: 1000 + 2500 = 3500. The same
    // debt counts against net worth, which gives -3500 in the snapshot. The account id "1" is the
    // card, the first account of a fresh profile.
    auto const answer = call("create_expense", args("Shop", 2500, "2026-03-14", "1"));
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(profile_.balance(card), 3500);
    auto const rows = profile_.audit_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].action, "create");
    // The row for the expense comes first and the row for the balance it moved comes second.
    EXPECT_EQ(rows[1], (AuditRow{"account", card, "balance_update", "1000", "3500"}));
    auto const snapshots = profile_.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].total_cents, -3500);
}

TEST_F(ExpenseCommands, RefusalsAreAppErrorObjectsAndWriteNothing) {
    // The balance of 100 is a marker: it must still be 100 after all the refusals.
    auto const account = profile_.add_account("chequing", 100);
    // This category gets id 2. A row below uses that id and expects the category to be reported as
    // not found.
    profile_.add_category("Gone", true);
    // Two shapes of refusal are mixed here. Errors from the command are objects with a type, while
    // arguments that cannot be decoded give a plain JSON string. The limits are those of the
    // integer types: -1 does not fit a u32, and 2147483648 is one more than the largest i32. The
    // update with an empty date and the unknown id 5 reports the date, so fields are validated
    // before the expense is looked up.
    struct Refusal {
        char const* name;
        std::string arguments;
        char const* reply;
    } const refusals[] = {
        {"create_expense", args(" \u00a0", 100, "2026-03-14", "null"),
         R"({"field":"merchant","message":"Merchant name is required","type":"validation"})"},
        {"create_expense", args("Shop", 0, "2026-03-14", "null"),
         R"({"field":"amount_cents","message":"Amount must be greater than 0","type":"validation"})"},
        {"create_expense", args("Shop", -5, "2026-03-14", "null"),
         R"({"field":"amount_cents","message":"Amount must be greater than 0","type":"validation"})"},
        {"create_expense", args("Shop", 100, "", "null"),
         R"({"field":"date","message":"Date is required","type":"validation"})"},
        {"create_expense", args("Shop", 100, "14/03/2026", "null"),
         R"({"field":"date","message":"Date must be in YYYY-MM-DD format","type":"validation"})"},
        {"create_expense", args("Shop", 100, "2026-03-14", "99"),
         R"({"field":"account_id","message":"Account not found","type":"validation"})"},
        {"create_expense",
         R"({"merchant":"Shop","amount_cents":100,"budget_category_id":2,"date":"2026-03-14","account_id":null})",
         R"({"field":"budget_category_id","message":"Budget category not found","type":"validation"})"},
        {"update_expense", args("Shop", 100, "2026-03-14", "null", 5),
         R"({"message":"Expense not found","type":"database"})"},
        {"update_expense", args("Shop", 100, "", "null", 5),
         R"({"field":"date","message":"Date is required","type":"validation"})"},
        {"delete_expense", R"({"id":5})", R"({"message":"Expense not found","type":"database"})"},
        {"create_expense",
         R"({"merchant":"Shop","amount_cents":100,"budget_category_id":1,"date":"2026-03-14",)"
         R"("account_id":"1"})",
         R"("invalid args `account_id` for command `create_expense`: invalid type: string \"1\", expected i64")"},
        {"get_expenses", R"({"year":2026,"month":-1})",
         R"("invalid args `month` for command `get_expenses`: invalid value: integer `-1`, expected u32")"},
        {"get_expenses", R"({"year":2147483648,"month":1})",
         R"("invalid args `year` for command `get_expenses`: invalid value: integer `2147483648`, expected i32")"},
    };
    // All cases share one profile, so the checks after the loop cover them together: a single
    // stray write by any of them would be seen.
    for (auto const& refusal : refusals) {
        auto const answer = call(refusal.name, refusal.arguments);
        EXPECT_FALSE(answer.resolved()) << refusal.arguments;
        EXPECT_EQ(answer.text, refusal.reply) << refusal.arguments;
    }
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM expenses"), 0);
    EXPECT_EQ(profile_.balance(account), 100);
    EXPECT_TRUE(profile_.audit_rows().empty());
    EXPECT_TRUE(profile_.snapshots().empty());
}

TEST_F(ExpenseCommands, ResavingAnUnchangedCardExpenseMovesNothing) {
    auto const card = profile_.add_account("credit_card", 10);
    // Adding the expense through the profile helper does not touch the balance, so the card still
    // stands at 10 before the update.
    auto const id = profile_.add_expense(category_, 20, card, "2026-03-10", "Shop");
    // Taking off the old 20 and adding the new 20 leaves 10. The recording step audits even a move
    // and its exact reversal when they are passed as two changes, so an update on one account must
    // pass its net effect instead.
    auto const answer = call("update_expense", args("Shop", 20, "2026-03-10", "1", id));
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(profile_.balance(card), 10);
    EXPECT_TRUE(rows_of("account").empty()) << "no balance audit row for a zero net change";
    EXPECT_TRUE(profile_.snapshots().empty()) << "and no snapshot refresh";
    auto const expense_rows = rows_of("expense");
    // The expense itself is still audited, although saving it changed nothing.
    ASSERT_EQ(expense_rows.size(), 1u);
    EXPECT_EQ(expense_rows[0].action, "update");
    EXPECT_EQ(expense_rows[0].new_value, answer.text);
    EXPECT_EQ(expense_rows[0].old_value, answer.text) << "nothing changed, so old and new read the same";
}

TEST_F(ExpenseCommands, MovingAnExpenseAuditsBothAccountsInOrder) {
    auto const a = profile_.add_account("chequing", 0);
    auto const b = profile_.add_account("chequing", 0);
    auto const id = profile_.add_expense(category_, 1000, a, "2026-03-10", "Shop");
    // The old account gets its 1000 back and the new one pays 1200, both starting from 0. The row
    // for the account that is left comes before the row for the account that is entered.
    auto const answer = call("update_expense", args("Shop", 1200, "2026-03-11", "2", id));
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(rows_of("account"), (std::vector<AuditRow>{{"account", a, "balance_update", "0", "1000"},
                                                         {"account", b, "balance_update", "0", "-1200"}}));
    // Two balances moved but there is one refresh, and it already includes both: 1000 - 1200 =
    // -200.
    ASSERT_EQ(profile_.snapshots().size(), 1u);
    EXPECT_EQ(profile_.snapshots()[0].total_cents, -200);
}

TEST_F(ExpenseCommands, DeleteRefundsAndAuditsTheOldRow) {
    auto const account = profile_.add_account("chequing", 0);
    auto const id = profile_.add_expense(category_, 700, account);
    // Loaded before the delete, because afterwards the row can no longer be read. This text is
    // what the audit row must hold as its old value.
    auto const old_json = expense::load_expense(profile_.command_connection(), id);
    ASSERT_TRUE(old_json);
    auto const answer = call("delete_expense", "{\"id\":" + std::to_string(id) + "}");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(answer.text, "null");
    // Deleting gives the amount back, so the account goes from 0 to 700. A delete has no new
    // value.
    EXPECT_EQ(profile_.audit_rows(), (std::vector<AuditRow>{{"expense", id, "delete", old_json, std::nullopt},
                                                            {"account", account, "balance_update", "0", "700"}}));
    EXPECT_EQ(profile_.snapshots().size(), 1u);
    EXPECT_EQ(expense::load_expense(profile_.command_connection(), id), std::nullopt);
}

TEST_F(ExpenseCommands, MonthListAndLatest) {
    EXPECT_EQ(call("get_latest_expense", "{}").text, "null");
    // 13 fits the argument's type, so it is the command that refuses it, with an error object. The
    // same holds for year 0 below.
    EXPECT_EQ(call("get_expenses", R"({"year":2024,"month":13})").text,
              R"({"field":"month","message":"Month must be between 1 and 12","type":"validation"})");
    EXPECT_EQ(call("get_expenses", R"({"year":0,"month":1})").text,
              R"({"field":"year","message":"Year must be between 1 and 9999","type":"validation"})");
    // The two dates are neighbours on either side of the year's end, so the December list must
    // hold the first and leave out the second.
    profile_.add_expense(category_, 100, std::nullopt, "2024-12-31");
    profile_.add_expense(category_, 200, std::nullopt, "2025-01-01");
    auto const december = Json::parse(call("get_expenses", R"({"year":2024,"month":12})").text);
    ASSERT_EQ(december.size(), 1u);
    EXPECT_EQ(december[0]["amount_cents"], 100);
    EXPECT_EQ(Json::parse(call("get_latest_expense", "{}").text)["date"], "2025-01-01");
}

TEST_F(ExpenseCommands, FailedAuditIsLoggedAndTheExpenseStands) {
    auto const account = profile_.add_account("chequing", 0);
    // Without this table both audit writes of the command fail, the one for the expense and the
    // one for the balance, hence two identical log lines. The failures are not passed to the
    // caller, and the balance still moves from 0 to -100.
    profile_.exec("DROP TABLE audit_log");
    auto const answer = call("create_expense", args("Shop", 100, "2026-03-14", "1"));
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(profile_.balance(account), -100);
    std::string const failed = "2026-03-14T09:26:53.589793Z ERROR lodra_lib::commands::expense: "
                               "Failed to write audit log: Database error: no such table: audit_log";
    EXPECT_EQ(testing::error_lines(log_.lines()), (std::vector<std::string>{failed, failed}));
    EXPECT_EQ(profile_.snapshots().size(), 1u) << "the snapshot is still refreshed";
}

TEST(ExpenseCommandsState, NoOpenProfileIsNotConfigured) {
    // The functions are called directly, without a dispatcher, on a state that was not given a
    // connection.
    storage::DbState state;
    EXPECT_EQ(expense::get_expenses(state, 2026, 3).error(), AppError::not_configured());
    EXPECT_EQ(expense::create_expense(state, "Shop", 1, 1, "2026-03-14", std::nullopt).error(),
              AppError::not_configured());
    EXPECT_EQ(expense::get_latest_expense(state).error(), AppError::not_configured());
}

// ------------------------------------------------------ balance recording

struct RecordingCase {
    // Becomes part of the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    char const* label;
    // Each change gives the account, the balance before and the balance after.
    std::vector<expense::BalanceChange> changes; // accounts 1 (A) and 2 (B)
    std::vector<AuditRow> rows;
    // True when one snapshot is expected and false when none is; more than one is a failure in
    // either case.
    bool refreshes;
};

class BalanceRecording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(BalanceRecording, MergesPerAccountAuditsThenRefreshesOnce) {
    auto const& c = GetParam();
    testing::LogCapture log;
    testing::LedgerProfile profile;
    // Both accounts stand at 0, while the cases speak of balances such as 100 and 50. The audit
    // texts must therefore come from the list of changes, not from the stored balances.
    profile.add_account("chequing", 0);
    profile.add_account("chequing", 0);
    expense::record_balance_changes(profile.command_connection(), c.changes);
    EXPECT_EQ(profile.audit_rows(), c.rows);
    EXPECT_EQ(profile.snapshots().size(), c.refreshes ? 1u : 0u);
}

// Changes to one account merge into its first old value and its last new value: 100 to 80 and 80
// to 95 give one row, 100 to 95. A single change with equal sides is dropped, yet a move and its
// reversal leave a row from 100 to 100 and still refresh. Rows follow the first appearance of each
// account, so account 1 stays ahead of account 2 although its last change comes after.
INSTANTIATE_TEST_SUITE_P(
    Cases, BalanceRecording,
    ::testing::Values(
        RecordingCase{"empty_list", {}, {}, false}, RecordingCase{"only_a_no_op", {{1, 100, 100}}, {}, false},
        RecordingCase{
            "two_moves_merge", {{1, 100, 80}, {1, 80, 95}}, {{"account", 1, "balance_update", "100", "95"}}, true},
        RecordingCase{"move_and_exact_reversal_still_audited",
                      {{1, 100, 80}, {1, 80, 100}},
                      {{"account", 1, "balance_update", "100", "100"}},
                      true},
        RecordingCase{"first_appearance_order",
                      {{1, 100, 80}, {2, 50, 70}, {1, 80, 60}},
                      {{"account", 1, "balance_update", "100", "60"}, {"account", 2, "balance_update", "50", "70"}},
                      true},
        RecordingCase{"negative_texts", {{2, 5, -5}}, {{"account", 2, "balance_update", "5", "-5"}}, true}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(BalanceRecordingFailures, EachFailedRowIsLoggedAndTheSnapshotStillAttempted) {
    testing::LogCapture log;
    testing::LedgerProfile profile;
    profile.exec("DROP TABLE audit_log");
    profile.exec("DROP TABLE net_worth_snapshots");
    // Two accounts give two audit attempts, so the log shows that the first failure does not stop
    // the second one or the snapshot after them.
    expense::BalanceChange const changes[] = {{1, 0, 5}, {2, 0, 7}};
    expense::record_balance_changes(profile.command_connection(), changes);
    std::string const prefix = "2026-03-14T09:26:53.589793Z ERROR lodra_lib::commands::expense: ";
    // The order of the lines matters: the audit failures come first and the snapshot failure last.
    EXPECT_EQ(testing::error_lines(log.lines()),
              (std::vector<std::string>{
                  prefix + "Failed to write audit log: Database error: no such table: audit_log",
                  prefix + "Failed to write audit log: Database error: no such table: audit_log",
                  prefix + "Failed to record snapshot: Database error: no such table: net_worth_snapshots"}));
}

} // namespace
} // namespace lodra::commands
