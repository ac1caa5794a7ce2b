// The recurring expense commands end to end through the dispatcher on a
// registry holding only their rows: reply texts and key order, audit rows,
// refusals and error objects, and the application of templates to a month
// with a failing template between two good ones.
#include "commands/recurring.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/states.hpp"
#include "db/database.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A host without a window that keeps the events sent; every command here is
// synchronous.
class InlineHost final : public Host {
public:
    ManagedStates& states() override { return states_; }
    // The name is copied into a std::string because the view belongs to the caller, and the tests
    // read the events after the command has returned.
    void emit(std::string_view event, OrderedJson payload) override {
        events.emplace_back(std::string(event), std::move(payload));
    }
    // Kept in the order emitted and not cleared between calls, so a test that runs several
    // commands sees the sum. The apply test uses this: the size stays 1 after a second run that
    // creates nothing.
    std::vector<std::pair<std::string, OrderedJson>> events;
    Result<std::filesystem::path> app_data_dir() override { return std::filesystem::path("/nonexistent"); }
    // Runs the task on the caller's thread before returning, so whatever a command hands over here
    // is finished by the time dispatch() returns.
    void spawn(std::function<void()> task) override { task(); }

private:
    ManagedStates states_;
};

// Starts as Rejected with a count of 0, so a command that gives no reply cannot pass for a
// resolved one.
struct Answer {
    ReplyStatus status = ReplyStatus::Rejected;
    std::string text;
    int count = 0;
};

// One audit_log row, with the values as JSON text. An empty optional stands for SQL NULL: a create
// has no old value, a delete no new one.
struct AuditRow {
    std::string entity_type;
    std::int64_t entity_id;
    std::string action;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
    // Compares member by member, so a NULL column and an empty string count as different. The
    // ElementsAre checks and the comparisons of rows[1] and rows[2] rest on it.
    friend bool operator==(AuditRow const&, AuditRow const&) = default;
    // GoogleTest finds this operator by argument lookup and prints a row with it when a comparison
    // fails; without it the message would show raw bytes.
    friend std::ostream& operator<<(std::ostream& out, AuditRow const& row) {
        return out << row.entity_type << "/" << row.entity_id << "/" << row.action
                   << " old=" << row.old_value.value_or("NULL") << " new=" << row.new_value.value_or("NULL");
    }
};

// Gives each test its own registry, host and database file. The commands are called through
// dispatch(), while the helpers look at the same database directly to check what was stored.
class RecurringCommands : public ::testing::Test {
protected:
    void SetUp() override {
        register_recurring_commands(registry_);
        // The fixture and the host share this state, so db() and the commands work on one
        // connection.
        state_ = std::make_shared<storage::DbState>();
        state_->lock().value()->connection = db::open_database(dir_ / "lodra.db").value();
        host_.states().manage(state_);
        // The group goes in before the two categories that refer to it by group_id 1.
        ASSERT_TRUE(db().execute("INSERT INTO budget_groups (id, name) VALUES (1, 'Home')"));
        // Category 1 is the live one, used wherever a template is meant to work.
        ASSERT_TRUE(db().execute("INSERT INTO budget_categories (id, group_id, name, target_cents) "
                                 "VALUES (1, 1, 'Subscriptions', 5000)"));
        // Category 2 exists as a row but has deleted_at set. The commands answer for it with
        // "Budget category not found", so the tests can reach that refusal without an unknown id.
        ASSERT_TRUE(db().execute("INSERT INTO budget_categories (id, group_id, name, target_cents, deleted_at) "
                                 "VALUES (2, 1, 'Retired', 5000, '2025-01-01 00:00:00')"));
    }

    // The open connection, used between calls (never while a command runs).
    db::Connection& db() { return *state_->lock().value()->connection; }

    // Sends one command through the dispatcher and returns its reply. The lambda writes to a local
    // by reference, so the reply has to arrive before this function returns; InlineHost::spawn
    // keeps to that by running tasks in place.
    Answer call(std::string_view name, char const* arguments) {
        Answer answer;
        Reply reply([&](ReplyStatus status, std::string text) {
            answer.status = status;
            answer.text = std::move(text);
            ++answer.count;
        });
        // True is expected for refused commands too, since the refusal cases also go through here:
        // the return value is not the command's outcome, which is in the status.
        EXPECT_TRUE(dispatch(registry_, name, Payload(Json::parse(arguments)), host_, std::move(reply)));
        // A count of 0 means the command stayed silent and 2 that it answered twice; without the
        // count, the second answer would silently replace the first.
        EXPECT_EQ(answer.count, 1) << "exactly one answer";
        return answer;
    }

    // For commands expected to succeed. It uses EXPECT because the fatal ASSERT macros need a
    // function returning void; after a rejection the test goes on with the error text, which is
    // also printed.
    std::string resolved(std::string_view name, char const* arguments) {
        auto const answer = call(name, arguments);
        EXPECT_EQ(answer.status, ReplyStatus::Resolved) << answer.text;
        return answer.text;
    }

    // Reads the log in id order, so that a position in the vector stands for the order of writing:
    // rows[1] is the second change audited.
    std::vector<AuditRow> audit_rows() {
        auto statement =
            db().prepare("SELECT entity_type, entity_id, action, old_value, new_value FROM audit_log ORDER BY id")
                .value();
        std::vector<AuditRow> rows;
        // step() gives true while there is a row and false after the last, so an empty table
        // yields an empty vector.
        while (statement.step().value())
            rows.push_back({statement.column_text(0), statement.column_int64(1), statement.column_text(2),
                            statement.column_optional_text(3), statement.column_optional_text(4)});
        return rows;
    }

    // The table name is joined into the SQL because a bound parameter cannot stand for an
    // identifier; the callers pass literals. COUNT(*) without grouping gives one row even for an
    // empty table, hence the check on step().
    std::int64_t count(char const* table) {
        auto statement = db().prepare(std::string("SELECT COUNT(*) FROM ") + table).value();
        EXPECT_TRUE(statement.step().value());
        return statement.column_int64(0);
    }

    // The stored template or expense as the JSON the page would get.
    std::string template_json(std::int64_t id) {
        // Reads the row back and writes it as compact JSON, so comparing it with a reply as text
        // covers key order and spacing as well as the values. The row must still exist, which is
        // why the delete check uses text saved earlier.
        return json::to_compact(db::recurring::get_template(db(), id).value().to_json()).value();
    }
    std::string expense_json(std::int64_t id) {
        return json::to_compact(db::expense::get_expense(db(), id).value().to_json()).value();
    }

    // Writes the row directly, past the command: no audit row appears and the category is not
    // checked, so a template can be put on the retired category 2. Day 31 makes shorter months
    // show how the date is fitted.
    void add_template_row(std::string const& merchant, std::int64_t category) {
        ASSERT_TRUE(db().execute("INSERT INTO recurring_expense_templates (merchant, amount_cents, "
                                 "budget_category_id, day_of_month) VALUES (?1, 1000, ?2, 31)",
                                 merchant, category));
    }

    Registry registry_;
    InlineHost host_;
    testing::TempDir dir_;
    std::shared_ptr<storage::DbState> state_;
};

// The manifest's commands for the two module names are passed along with the registry, so the
// check is confined to the rows these modules bring.
TEST(RecurringCommandRows, MatchTheManifest) {
    Registry registry;
    register_recurring_commands(registry);
    testing::expect_rows_match_manifest(registry, testing::manifest_commands_of({"recurring", "recurring_apply"}));
}

// The merchant is sent with spaces around it and comes back trimmed; is_active is not sent and
// comes back true. The audit row must hold the very text of the reply as its new value.
TEST_F(RecurringCommands, CreateRepliesWithTheStoredTemplateAndAuditsIt) {
    auto const reply = resolved("create_recurring_template", R"({"merchant":"  Netflix ","amount_cents":1599,)"
                                                             R"("budget_category_id":1,"day_of_month":15})");
    // The timestamps depend on the clock, so they are taken from the stored row and spliced into
    // the expected text. The id is 1 because the table was empty.
    auto const stored = db::recurring::get_template(db(), 1).value();
    EXPECT_EQ(reply, R"({"id":1,"merchant":"Netflix","amount_cents":1599,"budget_category_id":1,"day_of_month":15,)"
                     R"("is_active":true,"created_at":")" +
                         stored.created_at + R"(","updated_at":")" + stored.updated_at + R"("})");
    EXPECT_THAT(audit_rows(), ElementsAre(AuditRow{"recurring_template", 1, "create", std::nullopt, reply}));
}

// Follows one template through create, update and delete, and checks that each audited old value
// is the state the previous step left behind.
TEST_F(RecurringCommands, UpdateAndDeleteAuditTheValuesBeforeAndAfter) {
    resolved("create_recurring_template",
             R"({"merchant":"Gym","amount_cents":4500,"budget_category_id":1,"day_of_month":1})");
    // Has to be read before the update, which overwrites the row; it is the old value expected in
    // the second audit row.
    auto const before = template_json(1);
    auto const after =
        resolved("update_recurring_template", R"({"id":1,"merchant":"Gym","amount_cents":5000,"budget_category_id":1,)"
                                              R"("day_of_month":2,"is_active":false})");
    EXPECT_EQ(after, template_json(1));
    EXPECT_THAT(after, ::testing::HasSubstr(R"("day_of_month":2,"is_active":false,)"));
    // The template was just paused and is still listed: is_active bears on applying templates, not
    // on listing them.
    EXPECT_EQ(resolved("get_recurring_templates", "{}"), "[" + after + "]");
    EXPECT_EQ(resolved("delete_recurring_template", R"({"id":1})"), "null");
    EXPECT_EQ(resolved("get_recurring_templates", "{}"), "[]");

    auto const rows = audit_rows();
    // Fatal, because the next lines index rows[1] and rows[2] and would read past the end of a
    // shorter vector.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (AuditRow{"recurring_template", 1, "update", before, after}));
    // The old value of the delete is the text the update returned, the last state the template
    // had.
    EXPECT_EQ(rows[2], (AuditRow{"recurring_template", 1, "delete", after, std::nullopt}));
}

// One call that must be refused. The name becomes part of the test's name, so it keeps to letters,
// digits and underscores. The reply is compared character for character.
struct RefusalCase {
    char const* name;
    char const* command;
    char const* arguments;
    char const* reply; // the rejected JSON value
};

// Adds only the parameter interface, since the fixture already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class RecurringCommandRefusals : public RecurringCommands, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RecurringCommandRefusals, RejectAndWriteNothing) {
    auto const& c = GetParam();
    // Gives the update cases a target, while id 9 stays unknown. Inserted directly, it leaves the
    // audit log empty for the check below.
    add_template_row("Existing", 1); // id 1
    auto const answer = call(c.command, c.arguments);
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_EQ(answer.text, c.reply);
    EXPECT_THAT(audit_rows(), IsEmpty());
    EXPECT_EQ(count("recurring_expense_templates"), 1);
    EXPECT_EQ(count("expenses"), 0);
    // The update cases send merchant "A", so finding "Existing" shows that the refusal came before
    // the row was changed.
    EXPECT_EQ(db::recurring::get_template(db(), 1).value().merchant, "Existing");
}

// Refusals come in two shapes. Arguments that cannot be decoded give a bare JSON string, decoded
// ones that break a rule give an object. The day 4294967327 is 2^32 + 31: cut to 32 bits it would
// be a valid 31, so it has to be refused while decoding. Month 4294967295 still fits u32 and
// reaches the range check, whereas -1 does not fit and is refused earlier.
INSTANTIATE_TEST_SUITE_P(
    Recurring, RecurringCommandRefusals,
    ::testing::Values(
        RefusalCase{"blank_merchant", "create_recurring_template",
                    R"({"merchant":" ","amount_cents":1,"budget_category_id":1,"day_of_month":1})",
                    R"({"field":"merchant","message":"Merchant name is required","type":"validation"})"},
        RefusalCase{"zero_amount", "create_recurring_template",
                    R"({"merchant":"A","amount_cents":0,"budget_category_id":1,"day_of_month":1})",
                    R"({"field":"amount_cents","message":"Amount must be greater than $0","type":"validation"})"},
        RefusalCase{"day_32", "create_recurring_template",
                    R"({"merchant":"A","amount_cents":1,"budget_category_id":1,"day_of_month":32})",
                    R"({"field":"day_of_month","message":"Day of month must be between 1 and 31",)"
                    R"("type":"validation"})"},
        RefusalCase{"soft_deleted_category_on_create", "create_recurring_template",
                    R"({"merchant":"A","amount_cents":1,"budget_category_id":2,"day_of_month":1})",
                    R"({"field":"budget_category_id","message":"Budget category not found","type":"validation"})"},
        RefusalCase{"soft_deleted_category_on_update", "update_recurring_template",
                    R"({"id":1,"merchant":"A","amount_cents":1,"budget_category_id":2,"day_of_month":1,)"
                    R"("is_active":true})",
                    R"({"field":"budget_category_id","message":"Budget category not found","type":"validation"})"},
        RefusalCase{"update_missing_template", "update_recurring_template",
                    R"({"id":9,"merchant":"A","amount_cents":1,"budget_category_id":1,"day_of_month":1,)"
                    R"("is_active":true})",
                    R"({"message":"Recurring template not found","type":"database"})"},
        RefusalCase{"delete_missing_template", "delete_recurring_template", R"({"id":9})",
                    R"({"message":"Recurring template not found","type":"database"})"},
        RefusalCase{"is_active_missing", "update_recurring_template",
                    R"({"id":1,"merchant":"A","amount_cents":1,"budget_category_id":1,"day_of_month":1})",
                    R"("command update_recurring_template missing required key is_active")"},
        RefusalCase{"day_beyond_i32", "create_recurring_template",
                    R"({"merchant":"A","amount_cents":1,"budget_category_id":1,"day_of_month":4294967327})",
                    R"("invalid args `day_of_month` for command `create_recurring_template`: invalid value: )"
                    R"(integer `4294967327`, expected i32")"},
        RefusalCase{"month_13", "apply_recurring_expenses", R"({"year":2025,"month":13})",
                    R"({"field":"month","message":"Month must be between 1 and 12","type":"validation"})"},
        RefusalCase{"month_0", "apply_recurring_expenses", R"({"year":2025,"month":0})",
                    R"({"field":"month","message":"Month must be between 1 and 12","type":"validation"})"},
        RefusalCase{"month_u32_max", "apply_recurring_expenses", R"({"year":2025,"month":4294967295})",
                    R"({"field":"month","message":"Month must be between 1 and 12","type":"validation"})"},
        RefusalCase{"year_0", "apply_recurring_expenses", R"({"year":0,"month":1})",
                    R"({"field":"year","message":"Year must be between 1 and 9999","type":"validation"})"},
        RefusalCase{"year_10000", "apply_recurring_expenses", R"({"year":10000,"month":1})",
                    R"({"field":"year","message":"Year must be between 1 and 9999","type":"validation"})"},
        RefusalCase{"year_i32_max", "apply_recurring_expenses", R"({"year":2147483647,"month":12})",
                    R"({"field":"year","message":"Year must be between 1 and 9999","type":"validation"})"},
        RefusalCase{"negative_month", "apply_recurring_expenses", R"({"year":2025,"month":-1})",
                    R"("invalid args `month` for command `apply_recurring_expenses`: invalid value: )"
                    R"(integer `-1`, expected u32")"}),
    [](auto const& info) { return std::string(info.param.name); });

// Templates 1, 2 and 3 are applied to February 2024 and the second fails. The reply is rejected
// with that error, yet the expenses of the other two stay, are audited and are announced in one
// event.
TEST_F(RecurringCommands, ApplyFailsOnASoftDeletedCategoryAfterAuditingAndAnnouncingTheOthers) {
    testing::LogCapture log;
    add_template_row("Alpha", 1);
    add_template_row("Beta", 2); // made before its category was retired
    add_template_row("Gamma", 1);

    auto const answer = call("apply_recurring_expenses", R"({"year":2024,"month":2})");
    EXPECT_EQ(answer.status, ReplyStatus::Rejected);
    EXPECT_EQ(answer.text,
              R"({"field":"budget_category_id","message":"Budget category not found","type":"validation"})");
    // Day 31 does not exist in February, so the date falls on the month's last day, the 29th in
    // the leap year 2024.
    auto const first = db::expense::get_expense(db(), 1).value();
    EXPECT_EQ(first.merchant, "Alpha");
    EXPECT_EQ(first.date, "2024-02-29");
    EXPECT_EQ(first.source, "recurring");
    // Gamma is template 3 but expense 2: the failed template in between used up no expense id.
    EXPECT_EQ(db::expense::get_expense(db(), 2).value().merchant, "Gamma");
    EXPECT_EQ(count("expenses"), 2);

    EXPECT_THAT(audit_rows(), ElementsAre(AuditRow{"expense", 1, "create", std::nullopt, expense_json(1)},
                                          AuditRow{"expense", 2, "create", std::nullopt, expense_json(2)}));
    // A rejected reply carries the error and not the list of expenses, so the page learns of them
    // from this event, whose payload is just their number.
    ASSERT_EQ(host_.events.size(), 1u);
    EXPECT_EQ(host_.events[0].first, "recurring:applied");
    EXPECT_EQ(host_.events[0].second, OrderedJson(2));
    // The log names the template's id and puts "Validation error: " before the message, while the
    // reply has the bare message.
    EXPECT_THAT(log.messages(),
                ElementsAre("Skipped recurring expense template 2: Validation error: Budget category not found"));

    // Asked again: nothing new is created, and the failure is still told.
    EXPECT_EQ(call("apply_recurring_expenses", R"({"year":2024,"month":2})").status, ReplyStatus::Rejected);
    // Alpha and Gamma already have their expenses for this month, so the second run adds no row
    // and no audit entry.
    EXPECT_EQ(audit_rows().size(), 2u);
    EXPECT_EQ(host_.events.size(), 1u) << "nothing created, nothing announced";

    // Paused, the template stops failing the month.
    EXPECT_THAT(resolved("update_recurring_template", R"({"id":2,"merchant":"Beta","amount_cents":1000,)"
                                                      R"("budget_category_id":2,"day_of_month":31,"is_active":false})"),
                ::testing::HasSubstr(R"("budget_category_id":2,"day_of_month":31,"is_active":false)"));
    // With Beta paused nothing is left to fail, and the other two were applied before, so the
    // command resolves with an empty list.
    EXPECT_EQ(resolved("apply_recurring_expenses", R"({"year":2024,"month":2})"), "[]");
}

// The counterpart of the failing run: when every template succeeds the reply itself lists the
// expenses, and no event is sent.
TEST_F(RecurringCommands, ApplyRepliesWithTheCreatedExpensesAndAnnouncesNothing) {
    add_template_row("Alpha", 1);
    auto const reply = resolved("apply_recurring_expenses", R"({"year":2024,"month":2})");
    EXPECT_EQ(reply, "[" + expense_json(1) + "]");
    // The comparison stops where created_at begins, since that value depends on the clock. The
    // template has no account, hence account_id null.
    EXPECT_THAT(reply, ::testing::StartsWith(R"([{"id":1,"merchant":"Alpha","amount_cents":1000,)"
                                             R"("budget_category_id":1,"account_id":null,"date":"2024-02-29",)"
                                             R"("source":"recurring","created_at":")"));
    EXPECT_THAT(host_.events, IsEmpty());
}

TEST_F(RecurringCommands, FailedAuditWritesAreLoggedAndTheChangesStand) {
    testing::LogCapture log;
    // With the table renamed, an insert into audit_log fails while the template and expense tables
    // still work.
    ASSERT_TRUE(db().execute_batch("ALTER TABLE audit_log RENAME TO audit_log_away"));
    resolved("create_recurring_template",
             R"({"merchant":"Gym","amount_cents":4500,"budget_category_id":1,"day_of_month":1})");
    // Inserted directly, so it makes no attempt at an audit row. The three failures expected below
    // are one for creating Gym and two for the expenses of Gym and Pool.
    add_template_row("Pool", 1);
    auto const reply = resolved("apply_recurring_expenses", R"({"year":2025,"month":1})");
    EXPECT_EQ(reply, "[" + expense_json(1) + "," + expense_json(2) + "]");
    std::string const failure = "Failed to write audit log: Database error: no such table: audit_log";
    EXPECT_THAT(log.messages(), ElementsAre(failure, failure, failure));
    // Level and module name are looked up in the full lines, because the messages compared above
    // come without them.
    EXPECT_THAT(log.lines(), ::testing::Each(::testing::HasSubstr(" ERROR lodra_lib::commands::recurring: ")));
}

// Three expenses are created and the audit row of the middle one is refused; the rows for expenses
// 1 and 3 must be there all the same.
TEST_F(RecurringCommands, AnAuditRowThatFailsIsLoggedAndTheOthersAreWritten) {
    testing::LogCapture log;
    for (auto const* merchant : {"Alpha", "Beta", "Gamma"}) add_template_row(merchant, 1);
    // RAISE(ABORT) undoes only the statement that fired the trigger, so the refusal of the row for
    // entity 2 leaves rows already written in place.
    ASSERT_TRUE(db().execute_batch("CREATE TRIGGER refuse_second_audit BEFORE INSERT ON audit_log "
                                   "WHEN NEW.entity_id = 2 BEGIN SELECT RAISE(ABORT, 'audit refused'); END"));
    auto const reply = resolved("apply_recurring_expenses", R"({"year":2025,"month":6})");
    EXPECT_EQ(reply, "[" + expense_json(1) + "," + expense_json(2) + "," + expense_json(3) + "]");
    EXPECT_THAT(audit_rows(), ElementsAre(AuditRow{"expense", 1, "create", std::nullopt, expense_json(1)},
                                          AuditRow{"expense", 3, "create", std::nullopt, expense_json(3)}));
    EXPECT_THAT(log.messages(), ElementsAre("Failed to write audit log: Database error: audit refused"));
}

// A missing row gives an empty optional rather than an error; an existing one gives the same JSON
// text as a reply would.
TEST_F(RecurringCommands, LoadTemplateGivesNothingForAMissingRow) {
    add_template_row("Gym", 1);
    EXPECT_EQ(recurring::load_template(db(), 1), template_json(1));
    EXPECT_EQ(recurring::load_template(db(), 2), std::nullopt);
}

// The host has a database state but no connection was put in it. The arguments are otherwise
// valid, so the expected error can come only from the missing profile.
TEST(RecurringCommandsWithoutProfile, AreNotConfigured) {
    Registry registry;
    register_recurring_commands(registry);
    InlineHost host;
    host.states().manage(std::make_shared<storage::DbState>());
    std::string const expected = AppError::not_configured().to_json_text();
    for (auto const& [name, arguments] :
         {std::pair{"get_recurring_templates", "{}"}, std::pair{"delete_recurring_template", R"({"id":1})"},
          std::pair{"apply_recurring_expenses", R"({"year":2025,"month":1})"},
          std::pair{"create_recurring_template",
                    R"({"merchant":"A","amount_cents":1,"budget_category_id":1,"day_of_month":1})"}}) {
        // Fresh for each command: one that gave no answer would leave it empty and fail the
        // comparison.
        std::string text;
        dispatch(registry, name, Payload(Json::parse(arguments)), host,
                 Reply([&](ReplyStatus, std::string answer) { text = std::move(answer); }));
        EXPECT_EQ(text, expected) << name;
    }
}

} // namespace
} // namespace lodra::commands
