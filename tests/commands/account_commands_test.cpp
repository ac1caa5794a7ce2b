// The account commands through the dispatcher on a real profile: replies,
// refusals, audit rows, snapshot refreshes and the logged side-record
// failures.
#include "commands/account.hpp"

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

// Google Test builds a new fixture for each test, so the profile starts without accounts. Several
// tests rely on this: they create one account and then write `"id":1` into later argument texts
// instead of building the JSON from the returned id.
class AccountCommands : public ::testing::Test {
protected:
    AccountCommands() { register_account_commands(registry_); }

    // The arguments are the JSON text of the whole argument object. A refusal comes back as an
    // answer too, with its error text in `text`, so callers must look at resolved().
    testing::CommandAnswer call(std::string_view name, char const* arguments) {
        return profile_.call(registry_, name, arguments);
    }

    // Creates an account through the command and returns its id.
    std::int64_t create(char const* arguments) {
        // A refused create is reported here with EXPECT because ASSERT cannot be used in a
        // function that returns a value. The refusal text has no `id`, so the next line then
        // throws and ends the test.
        auto const answer = call("create_account", arguments);
        EXPECT_TRUE(answer.resolved()) << answer.text;
        return Json::parse(answer.text).at("id").get<std::int64_t>();
    }

    std::size_t snapshot_count() { return profile_.snapshots().size(); }
    // The clock stands still, so repeated refreshes within a test must replace the day's row and
    // not add another. With no row the expectation has already failed; the 0 just avoids calling
    // back() on an empty vector.
    std::int64_t snapshot_total() {
        auto const rows = profile_.snapshots();
        EXPECT_EQ(rows.size(), 1u) << "one row per day";
        return rows.empty() ? 0 : rows.back().total_cents;
    }

    // Members are built in this order and destroyed in reverse, so the fixed clock and the log
    // capture are in place before the profile opens and until after it is gone.
    testing::LogCapture log_; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry_;
    testing::LedgerProfile profile_;
};

TEST_F(AccountCommands, RowsMatchTheManifest) {
    testing::expect_rows_match_manifest(registry_, testing::manifest_commands_of({"accounts"}));
}

TEST_F(AccountCommands, CreateRepliesWithTheStoredAccountAuditsAndRefreshes) {
    auto const answer =
        call("create_account",
             R"({"name":"  Everyday ","institution":"Bank\u00a0","account_type":"chequing","currency":"CAD"})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    // OrderedJson keeps the members as they stand in the text, so the comparison of keys below
    // also fixes their order in the reply.
    auto const reply = OrderedJson::parse(answer.text);
    std::vector<std::string> keys;
    for (auto const& [key, value] : reply.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "institution", "account_type", "currency", "balance_cents",
                                              "created_at", "updated_at"}));
    EXPECT_EQ(reply["name"], "Everyday");
    EXPECT_EQ(reply["institution"], "Bank");
    EXPECT_EQ(reply["balance_cents"], 0);
    EXPECT_EQ(reply["created_at"], reply["updated_at"]);

    // A create has no old value, and its new value must equal the reply byte for byte, so both
    // have to come from the same form of the stored account.
    EXPECT_EQ(profile_.audit_rows(), (std::vector<testing::AuditRow>{{"account", reply["id"].get<std::int64_t>(),
                                                                      "create", std::nullopt, answer.text}}));
    auto const snapshots = profile_.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].snapshot_date, "2026-03-14");
}

// The rows share one profile and nothing is reset between them, so a write by one of them would
// show in the three checks after the loop.
TEST_F(AccountCommands, RefusalsAreAppErrorObjectsAndWriteNothing) {
    // The order of checks shows in the rows. The first has four bad values and gets the name
    // error; id 77 with an empty name also gets the name error, so validation comes before the
    // lookup. Arguments that fail to decode are answered with a JSON string, not an object:
    // 9223372036854775808 is one above the largest i64.
    struct Refusal {
        char const* name;
        char const* arguments;
        char const* reply;
    } const refusals[] = {
        {"create_account", R"({"name":" ","institution":"","account_type":"x","currency":"x"})",
         R"({"field":"name","message":"Account name is required","type":"validation"})"},
        {"create_account", R"({"name":"A","institution":"\t","account_type":"x","currency":"x"})",
         R"({"field":"institution","message":"Institution is required","type":"validation"})"},
        {"create_account", R"({"name":"A","institution":"B","account_type":"Savings","currency":"x"})",
         R"({"field":"account_type","message":"Invalid account type: Savings","type":"validation"})"},
        {"create_account", R"({"name":"A","institution":"B","account_type":"savings","currency":"usd"})",
         R"({"field":"currency","message":"Invalid currency: usd","type":"validation"})"},
        {"update_account", R"({"id":77,"name":"A","institution":"B","account_type":"savings","currency":"USD"})",
         R"({"message":"Account not found","type":"database"})"},
        {"update_account", R"({"id":77,"name":"","institution":"B","account_type":"savings","currency":"USD"})",
         R"({"field":"name","message":"Account name is required","type":"validation"})"},
        {"update_account_balance", R"({"id":77,"balance_cents":5})",
         R"({"message":"Account not found","type":"database"})"},
        {"delete_account", R"({"id":77})", R"({"message":"Account not found","type":"database"})"},
        {"delete_account", R"({"id":"77"})",
         R"("invalid args `id` for command `delete_account`: invalid type: string \"77\", expected i64")"},
        {"update_account_balance", R"({"id":1,"balance_cents":9223372036854775808})",
         R"("invalid args `balance_cents` for command `update_account_balance`: )"
         R"(invalid value: integer `9223372036854775808`, expected i64")"},
    };
    for (auto const& refusal : refusals) {
        auto const answer = call(refusal.name, refusal.arguments);
        EXPECT_FALSE(answer.resolved()) << refusal.arguments;
        EXPECT_EQ(answer.text, refusal.reply) << refusal.arguments;
    }
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM accounts"), 0);
    EXPECT_TRUE(profile_.audit_rows().empty());
    EXPECT_EQ(snapshot_count(), 0u);
}

// "alpha" is created first and expected last. Names compare by byte, and "Z" comes before "a";
// creation order or an order that ignores case would put "alpha" first.
TEST_F(AccountCommands, ListIsByNameAndEmptyIsAnEmptyArray) {
    EXPECT_EQ(call("get_accounts", "{}").text, "[]");
    create(R"({"name":"alpha","institution":"B","account_type":"savings","currency":"CAD"})");
    create(R"({"name":"Zeta","institution":"B","account_type":"savings","currency":"CAD"})");
    auto const list = Json::parse(call("get_accounts", "{}").text);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "Zeta");
    EXPECT_EQ(list[1]["name"], "alpha");
}

// A stale total is what tells an edit without a refresh from one with it. The balance becomes 500
// while the snapshot stays at 0; renaming leaves 0, credit_card counts the balance as debt and
// gives -500, and savings gives 500.
TEST_F(AccountCommands, EditingDetailsRefreshesNetWorthOnlyForTypeOrCurrency) {
    auto const id = create(R"({"name":"Card","institution":"B","account_type":"chequing","currency":"CAD"})");
    profile_.set_balance(id, 500); // moved behind the ledger's back: no refresh yet
    ASSERT_EQ(snapshot_total(), 0);

    // The order of the steps matters: each starts from the account type that the step before left,
    // and the first must keep the type from the create.
    struct Step {
        char const* arguments;
        std::int64_t total_after;
    } const steps[] = {
        {R"({"id":1,"name":"Renamed","institution":"Other","account_type":"chequing","currency":"CAD"})", 0},
        {R"({"id":1,"name":"Renamed","institution":"Other","account_type":"credit_card","currency":"CAD"})", -500},
        {R"({"id":1,"name":"Renamed","institution":"Other","account_type":"savings","currency":"CAD"})", 500},
    };
    for (auto const& step : steps) {
        auto const answer = call("update_account", step.arguments);
        ASSERT_TRUE(answer.resolved()) << answer.text;
        EXPECT_EQ(snapshot_total(), step.total_after) << step.arguments;
    }
    // The last step left a total of 500, so the balance has to move again or a missing refresh
    // would go unnoticed. The expected 800 also shows that a USD balance enters the total without
    // conversion.
    profile_.set_balance(id, 800);
    ASSERT_TRUE(call("update_account",
                     R"({"id":1,"name":"Renamed","institution":"Other","account_type":"savings","currency":"USD"})")
                    .resolved());
    EXPECT_EQ(snapshot_total(), 800) << "a currency change refreshes too";

    auto const rows = profile_.audit_rows();
    // One create, three steps and the currency change make five rows. The rename is audited
    // although it refreshes nothing, and set_balance leaves no row.
    ASSERT_EQ(rows.size(), 5u);
    auto const& last = rows.back();
    EXPECT_EQ(last.action, "update");
    EXPECT_EQ(Json::parse(*last.old_value)["currency"], "CAD");
    EXPECT_EQ(Json::parse(*last.new_value)["currency"], "USD");
    EXPECT_EQ(Json::parse(*last.new_value)["balance_cents"], 800) << "the balance is never edited here";
}

// The audit values of a balance change are bare numbers such as "0" and "-5", not the account JSON
// that create, update and delete record.
TEST_F(AccountCommands, SettingTheBalanceAuditsDecimalTextsAndRefreshes) {
    auto const id = create(R"({"name":"Main","institution":"B","account_type":"chequing","currency":"CAD"})");
    auto const answer = call("update_account_balance", R"({"id":1,"balance_cents":-5})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(Json::parse(answer.text)["balance_cents"], -5);
    EXPECT_EQ(snapshot_total(), -5);
    ASSERT_TRUE(call("update_account_balance", R"({"id":1,"balance_cents":-5})").resolved());
    auto const rows = profile_.audit_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (testing::AuditRow{"account", id, "balance_update", "0", "-5"}));
    EXPECT_EQ(rows[2], (testing::AuditRow{"account", id, "balance_update", "-5", "-5"})) << "written when equal too";
}

// Trip gets two contributions and Car is archived. The refusal must name Trip once, include Car in
// spite of its archive date, and sort the names, giving "Car, Trip".
TEST_F(AccountCommands, DeleteIsRefusedWhileProjectsHoldMoneyOnTheAccount) {
    auto const id = create(R"({"name":"Main","institution":"B","account_type":"savings","currency":"CAD"})");
    profile_.exec("INSERT INTO projects (name, target_cents, archived_at) VALUES ('Trip', 100, NULL), "
                  "('Car', 100, '2026-01-01')");
    // The project id is looked up by name inside the statement, so the loop does not depend on the
    // ids the insert above handed out.
    for (char const* project : {"Trip", "Trip", "Car"})
        profile_.exec("INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date) "
                      "VALUES ((SELECT id FROM projects WHERE name = ?1), ?2, 10, 'manual', '2026-01-01')",
                      project, id);
    auto const answer = call("delete_account", R"({"id":1})");
    EXPECT_EQ(answer.text, R"({"field":"id","message":"This account still holds money set aside for: Car, Trip. )"
                           R"(Delete those contributions first.","type":"validation"})");
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM accounts"), 1);
    EXPECT_EQ(profile_.audit_rows().size(), 1u);
}

// The second account makes the new total telling: 300 is right, while 1300 would mean that the
// deleted account still counted.
TEST_F(AccountCommands, DeleteDetachesExpensesAuditsAndRefreshes) {
    auto const id = create(R"({"name":"Main","institution":"B","account_type":"savings","currency":"CAD"})");
    auto const other = profile_.add_account("chequing", 300);
    auto const category = profile_.add_category();
    auto const expense = profile_.add_expense(category, 450, id);
    profile_.set_balance(id, 1000);
    // This must be read after set_balance, so that it holds 1000, and before the delete removes
    // the row. The audit row's old value has to match it exactly.
    auto const old_json = account::load_account(profile_.command_connection(), id);
    ASSERT_TRUE(old_json);

    auto const answer = call("delete_account", R"({"id":1})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(answer.text, "null");
    // The expense must survive with its amount unchanged and lose just its link to the account.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM expenses WHERE account_id IS NULL AND amount_cents = 450"), 1);
    EXPECT_EQ(profile_.balance(other), 300);
    EXPECT_EQ(snapshot_total(), 300);
    auto const rows = profile_.audit_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].action, "delete");
    EXPECT_EQ(rows[1].old_value, old_json);
    EXPECT_EQ(Json::parse(*old_json)["balance_cents"], 1000);
    EXPECT_EQ(rows[1].new_value, std::nullopt);
    (void)expense;
}

// Dropping the two tables makes both follow-up writes fail while the accounts table still works,
// so the create has to resolve and keep its row.
TEST_F(AccountCommands, FailedSideRecordsAreLoggedAndTheChangeStands) {
    profile_.exec("DROP TABLE audit_log");
    profile_.exec("DROP TABLE net_worth_snapshots");
    auto const answer =
        call("create_account", R"({"name":"A","institution":"B","account_type":"tfsa","currency":"CAD"})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM accounts"), 1);
    // Two lines in this order show that the audit write comes first and that its failure does not
    // stop the snapshot from being tried.
    EXPECT_EQ(testing::error_lines(log_.lines()),
              (std::vector<std::string>{
                  "2026-03-14T09:26:53.589793Z ERROR lodra_lib::commands::account: Failed to write audit log: "
                  "Database error: no such table: audit_log",
                  "2026-03-14T09:26:53.589793Z ERROR lodra_lib::commands::account: Failed to record snapshot: "
                  "Database error: no such table: net_worth_snapshots"}));
}

// Calls the functions directly on a state in which no profile was opened. The arguments of
// create_account are valid, so the error can come from the state alone.
TEST(AccountCommandsState, NoOpenProfileIsNotConfigured) {
    storage::DbState state;
    EXPECT_EQ(account::get_accounts(state).error(), AppError::not_configured());
    EXPECT_EQ(account::create_account(state, "A", "B", "tfsa", "CAD").error(), AppError::not_configured());
    EXPECT_EQ(account::delete_account(state, 1).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands
