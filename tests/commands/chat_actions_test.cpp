// Confirmed chat actions on a real profile: each action type, the refusals
// that change nothing, batches, the audit row, the conversation messages,
// and the command through the dispatcher.
#include "commands/chat_actions.hpp"

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"

namespace lodra::commands::chat {
namespace {

using testing::AuditRow;

// Runs chat actions against a real profile and checks the traces they leave: the changed rows, the
// audit row, the message in the conversation and the log line. Tables of cases go through act(),
// which parses the params and calls execute_chat_action with the fixture's conversation. The order
// under test is lock and database first, then the conversation, then the action, the audit row and
// finally the message. A refused action leaves a fixed notice in the conversation and nothing else
// in the database. Cases in one test share a profile, so their effects add up from one to the
// next.
struct StoredMessage {
    std::string role;
    std::string content;
    std::string message_type;
    friend bool operator==(StoredMessage const&, StoredMessage const&) = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print a mismatch, so it
// must stay beside the type.
void PrintTo(StoredMessage const& message, std::ostream* out) {
    *out << "{" << message.role << ", " << message.content << ", " << message.message_type << "}";
}

// Counts of every table an action may write.
struct TableCounts {
    std::int64_t expenses = 0;
    std::int64_t categories = 0;
    std::int64_t accounts = 0;
    std::int64_t audit_rows = 0;
    // All balances in id order as one text. A changed amount leaves the row count alone, so
    // counting accounts would miss it.
    std::string balances;
    std::string asset_values;
    friend bool operator==(TableCounts const&, TableCounts const&) = default;
};

void PrintTo(TableCounts const& counts, std::ostream* out) {
    *out << "{expenses " << counts.expenses << ", categories " << counts.categories << ", accounts " << counts.accounts
         << ", audit " << counts.audit_rows << ", balances " << counts.balances << ", assets " << counts.asset_values
         << "}";
}

class ChatActions : public ::testing::Test {
protected:
    // The order and number of inserts matter, because the cases write ids as literals: Groceries
    // is category 1, Fun is group 2, and the account and the asset are both 1.
    ChatActions() {
        groceries_ = profile_.add_category("Groceries");
        profile_.exec("INSERT INTO budget_groups (name) VALUES ('Fun')");
        chequing_ = profile_.add_account("chequing", 100000, "CAD", "Everyday");
        profile_.exec("INSERT INTO passive_assets (name, asset_type, value_cents) VALUES ('Cabin', 'real_estate', 1)");
        // Has to be read straight after its insert, since the next insert overwrites it.
        asset_ = profile_.db().last_insert_rowid();
        profile_.exec("INSERT INTO chat_conversations (title, agent_id) VALUES ('Budget help', 'default')");
        conversation_ = profile_.db().last_insert_rowid();
    }

    // Malformed JSON throws from Json::parse, so a typing error in a case is not mistaken for a
    // refusal by the command.
    Result<ChatActionResult> act(std::string action_type, std::string_view params_json) {
        return execute_chat_action(profile_.state(), std::move(action_type), Json::parse(params_json), conversation_);
    }

    // Ordered by id, so back() is the message stored last.
    std::vector<StoredMessage> messages() {
        auto statement = profile_.db()
                             .prepare("SELECT role, content, message_type FROM chat_messages "
                                      "WHERE conversation_id = ?1 ORDER BY id")
                             .value();
        EXPECT_TRUE(statement.bind(1, conversation_));
        std::vector<StoredMessage> rows;
        while (statement.step().value())
            rows.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2)});
        return rows;
    }

    // Puts a semicolon after each value, the last one included: one row with -250 reads "-250;"
    // and no rows read as an empty string. A query that returns an extra row therefore fails a
    // comparison with a single value.
    std::string column_list(std::string const& sql) {
        auto statement = profile_.db().prepare(sql).value();
        std::string list;
        while (statement.step().value()) list += statement.column_text(0) + ";";
        return list;
    }

    // Taken before and after a refusal to show that nothing moved. chat_messages is left out on
    // purpose, because a refusal does add a notice there.
    TableCounts counts() {
        return {profile_.scalar("SELECT COUNT(*) FROM expenses"),
                profile_.scalar("SELECT COUNT(*) FROM budget_categories"),
                profile_.scalar("SELECT COUNT(*) FROM accounts"),
                profile_.scalar("SELECT COUNT(*) FROM audit_log"),
                column_list("SELECT balance_cents FROM accounts ORDER BY id"),
                column_list("SELECT value_cents FROM passive_assets ORDER BY id")};
    }

    // Outcomes and failure notices are stored alike, with role assistant and type chat.
    static StoredMessage assistant(std::string text) { return {"assistant", std::move(text), "chat"}; }

    // Declared before the profile so that the clock is already pinned while the profile is filled.
    testing::LogCapture log_; // pins the clock: 2026-03-14T09:26:53Z
    testing::LedgerProfile profile_;
    std::int64_t groceries_ = 0;
    std::int64_t chequing_ = 0;
    std::int64_t asset_ = 0;
    std::int64_t conversation_ = 0;
};

// The cases run in order on one profile. The expense check reads the whole table, so a second case
// that adds an expense would break it.
TEST_F(ChatActions, EachActionTypeStoresItsChangeAuditRowAndOutcome) {
    struct Case {
        std::string action_type;
        std::string params;
        std::string outcome;
        std::string check_sql; // one row expected to read `check_value`
        std::string check_value;
    };
    // Names match without outer spaces or case, so " groceries\t" finds Groceries and "fun" finds
    // Fun. A target may be a number or digits in text: " 1500 " is stored as 1500 and reads as
    // $15.00, while null gives 100 cents, or $1.00. A category that already exists counts as
    // success and stays single. Balances may be negative, so -250 reads as $-2.50. An account
    // without a type or currency becomes chequing in CAD.
    Case const cases[] = {
        {"create_expense",
         R"({"category_name":" groceries\t","merchant":"Costco","amount_cents":4500,"date":"2026-03-14"})",
         "Done. $45.00 expense added for Costco.",
         "SELECT merchant || '/' || amount_cents || '/' || budget_category_id || '/' || IFNULL(account_id, 'none') "
         "|| '/' || source FROM expenses",
         "Costco/4500/1/none/manual"},
        {"create_budget_category", R"({"category_name":" Pets ","group_name":"fun","target_cents":" 1500 "})",
         "Done. Category \"Pets\" added with a $15.00 target.",
         "SELECT name || '/' || target_cents || '/' || group_id FROM budget_categories WHERE name = 'Pets'",
         "Pets/1500/2"},
        {"create_budget_category", R"({"category_name":"Gifts","group_name":"Home","target_cents":null})",
         "Done. Category \"Gifts\" added with a $1.00 target.",
         "SELECT target_cents FROM budget_categories WHERE name = 'Gifts'", "100"},
        {"create_budget_category", R"({"category_name":"Books","group_name":"Home","target_cents":1500})",
         "Done. Category \"Books\" added with a $15.00 target.",
         "SELECT target_cents FROM budget_categories WHERE name = 'Books'", "1500"},
        {"create_budget_category", R"({"category_name":"  GROCERIES "})",
         "\"GROCERIES\" already exists in your budget.",
         "SELECT COUNT(*) FROM budget_categories WHERE name = 'Groceries'", "1"},
        {"update_balance", R"({"account_id":1,"balance_cents":-250})", "Done. Everyday balance updated to $-2.50.",
         "SELECT balance_cents FROM accounts WHERE id = 1", "-250"},
        {"create_account", R"({"name":"Travel","institution":"Bank"})", "Done. Account \"Travel\" created.",
         "SELECT account_type || '/' || currency FROM accounts WHERE name = 'Travel'", "chequing/CAD"},
        {"update_asset_value", R"({"asset_id":1,"value_cents":25000000})", "Done. Cabin value updated to $250000.00.",
         "SELECT value_cents FROM passive_assets WHERE id = 1", "25000000"},
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.params);
        // Sizes are taken per case because rows pile up; the checks below want exactly one more of
        // each.
        auto const audits_before = profile_.audit_rows().size();
        auto const messages_before = messages().size();
        auto const result = act(each.action_type, each.params);
        // Must stop here on failure, since the next lines read the value inside the result.
        ASSERT_TRUE(result.has_value()) << result.error().debug();
        EXPECT_TRUE(result->success);
        EXPECT_EQ(result->message, each.outcome);
        EXPECT_EQ(column_list(each.check_sql), each.check_value + ";");

        auto const audits = profile_.audit_rows();
        ASSERT_EQ(audits.size(), audits_before + 1);
        // The expected text comes from the params as received, so the row keeps " groceries\t"
        // with its blanks and not the name it was matched to.
        EXPECT_EQ(audits.back(), (AuditRow{each.action_type, 0, "chat_action", std::nullopt,
                                           json::to_compact(Json::parse(each.params)).value()}));
        auto const stored = messages();
        ASSERT_EQ(stored.size(), messages_before + 1);
        EXPECT_EQ(stored.back(), assistant(each.outcome));
        // The log line holds the action type and no names or amounts from the params.
        EXPECT_EQ(log_.messages().back(), "Chat action executed: " + each.action_type);
    }
    // The balance and value changes leave no records of their own.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM net_worth_snapshots"), 0);
}

TEST_F(ChatActions, AuditRowKeepsTheReceivedParamsCompactWithSortedKeys) {
    // The input has its keys out of order, a nested object, an unknown key and extra spaces. Keys
    // are sorted at both levels, array items keep their order, and zeta is recorded although the
    // action has no use for it.
    ASSERT_TRUE(act("create_account", R"({ "name" : "Émile", "institution": "Bank", "currency": "CAD",
                                           "account_type": "savings", "zeta": {"b": [1, 2.5], "a": null} })"));
    EXPECT_EQ(profile_.audit_rows().back().new_value,
              R"({"account_type":"savings","currency":"CAD","institution":"Bank","name":"Émile",)"
              R"("zeta":{"a":null,"b":[1,2.5]}})");
}

// The caller gets the exact reason in the error, while the conversation gets one fixed notice
// whatever went wrong.
TEST_F(ChatActions, RefusalsStoreTheNoticeAndChangeNothing) {
    profile_.add_category("Dining");
    // Equal to Dining once spaces and case are ignored, which makes any lookup of that name
    // ambiguous. Shared and SHARED below do the same for groups.
    profile_.add_category(" dining ");
    // The row exists but is soft-deleted, so an expense cannot be booked to it.
    profile_.add_category("Old", /*soft_deleted=*/true);
    profile_.exec("INSERT INTO budget_groups (name) VALUES ('Shared'), ('SHARED')");

    struct Case {
        std::string action_type;
        std::string params;
        // Empty when the refusal is not about one param, as with an unknown action type or a
        // record that was not found.
        std::optional<std::string> field;
        std::string message;
        AppError::Kind kind = AppError::Kind::Validation;
    };
    // One message covers a missing key, params that are not an object, a blank name and a value of
    // another type.
    std::string const required = "category_name is required";
    // Action types must match exactly, unlike category and group names. Amounts must be JSON
    // integers that fit 64 bits: 45.0, "4500", 1e3 and 9223372036854775808, one above the largest
    // value, are all refused as not greater than 0. Targets do accept digits in text, but not
    // "15.00", 0, -5, 15.5 or true. A missing or blank group is told apart from an unknown one and
    // from an ambiguous one. Ids must be numbers, so "1" counts as missing.
    Case const cases[] = {
        {"Create_Expense", R"({"category_name":"Groceries"})", std::nullopt, "Unknown action type: Create_Expense"},
        {" create_expense", R"({})", std::nullopt, "Unknown action type:  create_expense"},
        {"create_expense", R"({})", "category_name", required},
        {"create_expense", R"(["Groceries"])", "category_name", required},
        {"create_expense", R"({"category_name":"  "})", "category_name", required},
        {"create_expense", R"({"category_name":5})", "category_name", required},
        {"create_expense", R"({"category_name":"Old"})", "category_name", "No active budget category named \"Old\""},
        {"create_expense", R"({"category_name":" Dining"})", "category_name",
         "More than one active budget category is named \"Dining\" — ask for a more specific category"},
        {"create_expense", R"({"category_name":"Groceries","merchant":"A","amount_cents":45.0,"date":"2026-03-14"})",
         "amount_cents", "Amount must be greater than 0"},
        {"create_expense", R"({"category_name":"Groceries","merchant":"A","amount_cents":"4500","date":"2026-03-14"})",
         "amount_cents", "Amount must be greater than 0"},
        {"create_expense", R"({"category_name":"Groceries","merchant":"A","amount_cents":1e3,"date":"2026-03-14"})",
         "amount_cents", "Amount must be greater than 0"},
        {"create_expense",
         R"({"category_name":"Groceries","merchant":"A","amount_cents":9223372036854775808,"date":"2026-03-14"})",
         "amount_cents", "Amount must be greater than 0"},
        {"create_expense", R"({"category_name":"Groceries","amount_cents":5,"date":"2026-03-14"})", "merchant",
         "Merchant name is required"},
        {"create_expense", R"({"category_name":"Groceries","merchant":"A","amount_cents":5})", "date",
         "Date is required"},
        {"create_budget_category", R"({"group_name":"Home"})", "category_name", required},
        {"create_budget_category", R"({"category_name":"dining"})", "category_name",
         "More than one budget category is already named \"dining\""},
        {"create_budget_category", R"({"category_name":"Pets","group_name":" "})", "group_name",
         "group_name is required — ask which budget group to use"},
        {"create_budget_category", R"({"category_name":"Pets"})", "group_name",
         "group_name is required — ask which budget group to use"},
        {"create_budget_category", R"({"category_name":"Pets","group_name":" Garden "})", "group_name",
         "No budget group named \"Garden\" — ask the user which existing group to use"},
        {"create_budget_category", R"({"category_name":"Pets","group_name":"shared"})", "group_name",
         "More than one budget group is named \"shared\" — ask for a more specific group"},
        {"create_budget_category", R"({"category_name":"Pets","group_name":"Home","target_cents":0})", "target_cents",
         "target_cents must be a whole number of cents greater than 0"},
        {"create_budget_category", R"({"category_name":"Pets","group_name":"Home","target_cents":-5})", "target_cents",
         "target_cents must be a whole number of cents greater than 0"},
        {"create_budget_category", R"({"category_name":"Pets","group_name":"Home","target_cents":15.5})",
         "target_cents", "target_cents must be a whole number of cents greater than 0"},
        {"create_budget_category", R"({"category_name":"Pets","group_name":"Home","target_cents":"15.00"})",
         "target_cents", "target_cents must be a whole number of cents greater than 0"},
        {"create_budget_category", R"({"category_name":"Pets","group_name":"Home","target_cents":true})",
         "target_cents", "target_cents must be a whole number of cents greater than 0"},
        {"update_balance", R"({"balance_cents":5})", "account_id", "account_id is required"},
        {"update_balance", R"("account 1")", "account_id", "account_id is required"},
        {"update_balance", R"({"account_id":"1","balance_cents":5})", "account_id", "account_id is required"},
        {"update_balance", R"({"account_id":1,"balance_cents":5.0})", "balance_cents", "balance_cents is required"},
        {"update_balance", R"({"account_id":99,"balance_cents":5})", std::nullopt, "Account not found",
         AppError::Kind::Database},
        {"create_account", R"({"institution":"Bank"})", "name", "Account name is required"},
        {"create_account", R"({"name":"N","institution":"Bank","account_type":"Savings"})", "account_type",
         "Invalid account type: Savings"},
        {"update_asset_value", R"({"value_cents":5})", "asset_id", "asset_id is required"},
        {"update_asset_value", R"({"asset_id":1})", "value_cents", "value_cents is required"},
        {"update_asset_value", R"({"asset_id":42,"value_cents":5})", std::nullopt, "Asset not found",
         AppError::Kind::Database},
        {"batch_actions", R"({"actions":[]})", "actions", "actions must be a non-empty array"},
        {"batch_actions", R"({"actions":{"action_type":"create_account"}})", "actions",
         "actions must be a non-empty array"},
        {"batch_actions", R"([[{"action_type":"create_account"}]])", "actions", "actions must be a non-empty array"},
    };
    // Taken once, after the seeding, and compared after each case, so a change left by any of them
    // shows up.
    auto const before = counts();
    std::size_t notices = 0;
    for (auto const& each : cases) {
        SCOPED_TRACE(each.action_type + " " + each.params);
        auto const result = act(each.action_type, each.params);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), each.kind);
        EXPECT_EQ(result.error().message(), each.message);
        EXPECT_EQ(result.error().field(), each.field);
        // The counts include audit_log, so a refusal must not leave an audit row either.
        EXPECT_EQ(counts(), before);
        auto const stored = messages();
        // The counter goes up inside the comparison: the first refusal expects 1 message, the
        // second 2, so a notice that is missing or stored twice fails at its own case.
        ASSERT_EQ(stored.size(), ++notices);
        EXPECT_EQ(stored.back(), assistant(std::string(kActionFailedNotice)));
        EXPECT_EQ(log_.messages().back(), "Chat action failed: " + each.action_type);
    }
}

TEST_F(ChatActions, UnknownConversationIsRefusedBeforeTheActionRuns) {
    auto const before = counts();
    // Zero, the id just after the one conversation that exists, and a negative id.
    for (std::int64_t const missing : {std::int64_t{0}, conversation_ + 1, std::int64_t{-1}}) {
        // The first action would succeed and the second would be refused for its empty params.
        // Both get the conversation error, so that check runs before the action is looked at.
        for (auto const& [type, params] :
             {std::pair{"create_account", R"({"name":"N","institution":"B"})"}, std::pair{"create_expense", R"({})"}}) {
            auto const result = execute_chat_action(profile_.state(), type, Json::parse(params), missing);
            ASSERT_FALSE(result.has_value()) << type;
            EXPECT_EQ(result.error(), AppError::validation("Conversation not found", "conversation_id"));
        }
    }
    EXPECT_EQ(counts(), before);
    // Not even the failure notice is stored, as there is no conversation to put it in.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM chat_messages"), 0);
}

TEST_F(ChatActions, FailedAuditInsertKeepsTheChangeAndStoresNoMessage) {
    // With the table gone under its name, the audit insert fails after the balance has been
    // written.
    profile_.exec("ALTER TABLE audit_log RENAME TO audit_log_gone");
    auto const result = act("update_balance", R"({"account_id":1,"balance_cents":777})");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AppError::Kind::Database);
    // The new balance stays, so an error from this command does not prove that nothing changed. A
    // caller that repeats the action after such an error may apply it twice.
    EXPECT_EQ(profile_.balance(chequing_), 777);
    // Neither the outcome nor the failure notice is stored in this case.
    EXPECT_TRUE(messages().empty());
}

// Inherits the seeded profile and helpers, and adds builders for batch params.
class ChatBatches : public ChatActions {
protected:
    // Joins the items as raw JSON text, with a comma before all but the first, so a case can pass
    // items of the wrong shape.
    static std::string batch_of(std::vector<std::string> const& items) {
        std::string text = R"({"actions":[)";
        for (std::size_t index = 0; index < items.size(); ++index) text += (index ? "," : "") + items[index];
        return text + "]}";
    }

    // The category goes into the text unescaped, so it must not contain quotes or backslashes.
    static std::string expense_item(std::string const& category, std::int64_t cents) {
        return R"({"action_type":"create_expense","params":{"category_name":")" + category +
               R"(","merchant":"Shop","amount_cents":)" + std::to_string(cents) + R"(,"date":"2026-03-14"}})";
    }
};

// A batch is not all or nothing: a failing item is noted with its position, counted from 1, and
// the rest still run. The command succeeds even when no item did.
TEST_F(ChatBatches, OutcomesListEveryFailureAndKeepTheOtherItems) {
    struct Case {
        std::vector<std::string> items;
        std::string outcome;
        std::int64_t expenses_added;
    };
    // In the first case items 1 and 3 are stored and item 2 fails, giving "2 of 3" and two new
    // expenses. Reasons carry the error kind in front, such as "Database error:". A nested batch
    // and an item without a usable action type are turned away before any action runs, so no type
    // stands in brackets after the number. A create_account item without params does run, and
    // fails on its missing name.
    Case const cases[] = {
        {{expense_item("Groceries", 100), expense_item("Nope", 200), expense_item("Groceries", 300)},
         "Done. 2 of 3 action(s) completed. Failed: #2 (create_expense): Validation error: No active budget "
         "category named \"Nope\"",
         2},
        {{expense_item("Nope", 1), R"({"action_type":"update_asset_value","params":{"asset_id":42,"value_cents":1}})"},
         "Done. 0 of 2 action(s) completed. Failed: #1 (create_expense): Validation error: No active budget category "
         "named \"Nope\"; #2 (update_asset_value): Database error: Asset not found",
         0},
        {{R"({"action_type":"batch_actions","params":{"actions":[{"action_type":"create_account"}]}})",
          expense_item("Groceries", 5)},
         "Done. 1 of 2 action(s) completed. Failed: #1: a batch cannot contain another batch",
         1},
        {{R"({"params":{}})", R"({"action_type":""})", R"({"action_type":7})", R"("create_expense")",
          R"({"action_type":"create_account"})"},
         "Done. 0 of 5 action(s) completed. Failed: #1: action_type is required; #2: action_type is required; #3: "
         "action_type is required; #4: action_type is required; #5 (create_account): Validation error: Account name "
         "is required",
         0},
        {{R"({"action_type":"Create_Expense","params":null})", expense_item("groceries", 9)},
         "Done. 1 of 2 action(s) completed. Failed: #1 (Create_Expense): Validation error: Unknown action type: "
         "Create_Expense",
         1},
    };
    for (auto const& each : cases) {
        std::string const params = batch_of(each.items);
        SCOPED_TRACE(params);
        // Expenses from earlier cases are still there, so the check below uses the difference.
        auto const expenses_before = profile_.scalar("SELECT COUNT(*) FROM expenses");
        auto const result = act("batch_actions", params);
        ASSERT_TRUE(result.has_value()) << result.error().debug();
        EXPECT_EQ(result->message, each.outcome);
        EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM expenses") - expenses_before, each.expenses_added);
        // The row holds the params of the whole batch, failed items included.
        EXPECT_EQ(profile_.audit_rows().back(), (AuditRow{"batch_actions", 0, "chat_action", std::nullopt,
                                                          json::to_compact(Json::parse(params)).value()}));
        EXPECT_EQ(messages().back(), assistant(each.outcome));
    }
    // One audit row per command, none per item.
    EXPECT_EQ(profile_.audit_rows().size(), std::size(cases));
}

TEST_F(ChatBatches, TwoHundredItemsRunAndTwoHundredAndOneRunNone) {
    // Filled up to the limit exactly. The literal 200 in the expected texts ties the test to the
    // constant, so changing one means changing both.
    std::vector<std::string> items(kMaxBatchActions, expense_item("Groceries", 100));
    auto const full = act("batch_actions", batch_of(items));
    ASSERT_TRUE(full.has_value()) << full.error().debug();
    EXPECT_EQ(full->message, "Done. 200 of 200 action(s) completed.");
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM expenses"), 200);

    items.push_back(expense_item("Groceries", 100));
    // Taken after the full batch, so its 200 expenses are part of what must stay the same.
    auto const before = counts();
    auto const over = act("batch_actions", batch_of(items));
    ASSERT_FALSE(over.has_value());
    // The size is checked before the first item, so an oversized batch is refused whole and not
    // cut down to 200.
    EXPECT_EQ(over.error(), AppError::validation("A batch may contain at most 200 actions", "actions"));
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(messages().back(), assistant(std::string(kActionFailedNotice)));
}

TEST_F(ChatActions, LockAndDatabaseFailuresComeFirst) {
    storage::DbState closed;
    // Conversation 1 cannot be looked up without a connection, so the answer is not_configured and
    // not a missing conversation.
    EXPECT_EQ(execute_chat_action(closed, "create_account", Json::object(), 1).error(), AppError::not_configured());
    // Throwing while the lock is held marks the state as poisoned. The exception still reaches the
    // caller, so it is caught here to let the test go on.
    try {
        (void)profile_.state().with_database(
            [](db::Connection&) -> Result<void> { throw std::runtime_error("a failing holder"); });
    } catch (std::runtime_error const&) {}
    // The action itself is valid; it fails because the lock stays poisoned for later callers.
    // Further checks on this profile would meet the same error.
    EXPECT_EQ(act("create_account", R"({"name":"N","institution":"B"})").error(),
              AppError::database("poisoned lock: another task failed inside"));
}

TEST_F(ChatActions, RunsAsTheRegisteredSyncRow) {
    Registry registry;
    // The descriptors follow the order of the function's parameters: state, action type, params,
    // conversation id. Their names are the keys expected in the arguments.
    registry.sync("execute_chat_action", &execute_chat_action, State<storage::DbState>{"state"},
                  Arg<std::string>{"action_type"}, Arg<Json>{"params"}, Arg<std::int64_t>{"conversation_id"});
    std::string const arguments = R"({"action_type":"create_account","params":{"name":"Trip","institution":"B"},)"
                                  R"("conversation_id":)" +
                                  std::to_string(conversation_) + "}";
    auto const answer = profile_.call(registry, "execute_chat_action", arguments.c_str());
    ASSERT_TRUE(answer.resolved()) << answer.text;
    // Compared as text, so success has to come before message.
    EXPECT_EQ(answer.text, R"({"success":true,"message":"Done. Account \"Trip\" created."})");

    // A null params is a value: the body runs and refuses it.
    std::string const null_params =
        R"({"action_type":"update_balance","params":null,"conversation_id":)" + std::to_string(conversation_) + "}";
    auto const refused = profile_.call(registry, "execute_chat_action", null_params.c_str());
    EXPECT_FALSE(refused.resolved());
    // This text comes from the action's own check. Had null been rejected while decoding the
    // arguments, the reply would have been an "invalid args" text.
    EXPECT_EQ(Json::parse(refused.text)["message"], "account_id is required");
}

} // namespace
} // namespace lodra::commands::chat
