// The project and contribution commands through the dispatcher on a real
// profile: the checks in their order and texts, trimming, priorities, the
// reorder, the earmarks and totals, and the audit rows each change leaves.
#include "commands/projects.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "db/account.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

using testing::AuditRow;

// The clock the log capture pins: 2026-03-14T09:26:53Z.
constexpr char const* kNow = "2026-03-14 09:26:53";

std::string validation(std::string const& message, std::string const& field) {
    return R"({"field":")" + field + R"(","message":")" + message + R"(","type":"validation"})";
}
std::string database(std::string const& message) { return R"({"message":")" + message + R"(","type":"database"})"; }

// Tests drive the registered commands on a fresh profile, with the clock pinned by the log
// capture, so that stored times can be compared with kNow. The helpers create and contribute go
// through commands and leave audit rows; archive_directly goes by SQL and leaves none, which the
// audit counts in the tests rely on.
class ProjectCommands : public ::testing::Test {
protected:
    ProjectCommands() { register_project_commands(registry_); }

    testing::CommandAnswer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, arguments.c_str());
    }
    OrderedJson ok(std::string_view name, std::string const& arguments) {
        auto const answer = call(name, arguments);
        EXPECT_TRUE(answer.resolved()) << name << " " << arguments << ": " << answer.text;
        return answer.resolved() ? OrderedJson::parse(answer.text) : OrderedJson();
    }
    std::string refused(std::string_view name, std::string const& arguments) {
        auto const answer = call(name, arguments);
        EXPECT_FALSE(answer.resolved()) << name << " " << arguments << ": " << answer.text;
        return answer.text;
    }

    // extra is spliced in before the closing brace, so it has to begin with a comma.
    std::int64_t create(std::string const& name, std::string const& extra = "") {
        return ok("create_project", R"({"name":")" + name + R"(","target_cents":100000)" + extra + "}")["id"]
            .get<std::int64_t>();
    }
    void archive_directly(std::int64_t id) {
        profile_.exec("UPDATE projects SET archived_at = '2026-01-01 00:00:00' WHERE id = ?1", id);
    }
    std::int64_t contribute(std::int64_t project, std::int64_t account, std::int64_t amount,
                            std::string const& date = "2026-03-01") {
        return ok("create_project_contribution", R"({"project_id":)" + std::to_string(project) + R"(,"account_id":)" +
                                                     std::to_string(account) + R"(,"amount_cents":)" +
                                                     std::to_string(amount) + R"(,"date":")" + date + R"("})")["id"]
            .get<std::int64_t>();
    }
    // Ids count from 1 on a fresh profile, so entry i belongs to project i + 1, archived ones
    // included.
    std::vector<std::int64_t> priorities() {
        std::vector<std::int64_t> values;
        auto statement = profile_.db().prepare("SELECT priority FROM projects ORDER BY id").value();
        while (statement.step().value()) values.push_back(statement.column_int64(0));
        return values;
    }

    testing::LogCapture log_;
    Registry registry_;
    testing::LedgerProfile profile_;
};

// The pace and allocation commands are in the list as well because register_project_commands puts
// them into the same registry.
TEST_F(ProjectCommands, RowsMatchTheManifest) {
    testing::expect_rows_match_manifest(
        registry_, {"get_projects", "create_project", "update_project", "archive_project", "reorder_projects",
                    "get_project_contributions", "create_project_contribution", "delete_project_contribution",
                    "get_project_saved_totals", "get_savings_projects_summary", "get_account_earmark_breakdown",
                    "get_project_pace", "get_suggested_allocation", "confirm_project_allocations",
                    "skip_suggested_allocation_for_month", "clear_suggested_allocation_skip"});
}

TEST_F(ProjectCommands, CreateRepliesTheStoredProjectAndAuditsIt) {
    auto const answer = call("create_project", R"({"name":" \u00a0Trip\t","target_cents":5000,"target_date":)"
                                               R"("2026-12-01","icon":"plane","color":""})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(answer.text, std::string(R"({"id":1,"name":"Trip","target_cents":5000,"target_date":"2026-12-01",)") +
                               R"("priority":0,"icon":"plane","color":"","archived_at":null,"created_at":")" + kNow +
                               R"(","updated_at":")" + kNow + R"("})");
    EXPECT_EQ(profile_.audit_rows(), (std::vector<AuditRow>{{"project", 1, "create", std::nullopt, answer.text}}));
}

// The first case is wrong twice, with a name of nothing but white space (an ideographic space
// included) and a target of 0. It gets the name's message, which fixes the order of the checks.
TEST_F(ProjectCommands, CreateRefusesInOrderAndWritesNothing) {
    struct Case {
        char const* arguments;
        std::string error;
    } const cases[] = {
        {R"({"name":" \u3000 ","target_cents":0})", validation("Project name is required", "name")},
        {R"({"name":"Trip","target_cents":0})", validation("Target amount must be greater than zero", "target_cents")},
        {R"({"name":"Trip","target_cents":-1})", validation("Target amount must be greater than zero", "target_cents")},
    };
    for (auto const& each : cases) EXPECT_EQ(refused("create_project", each.arguments), each.error) << each.arguments;
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM projects"), 0);
    EXPECT_TRUE(profile_.audit_rows().empty());
}

// Without a priority a project goes one past the highest active one: with 0, 1 and 5 active and 9
// archived that is 6. The very first gets 0, and an explicit null counts as not given.
TEST_F(ProjectCommands, DefaultPriorityFollowsTheHighestActiveOne) {
    EXPECT_EQ(ok("create_project", R"({"name":"First","target_cents":1})")["priority"], 0);
    create("One", R"(,"priority":1)");
    create("Five", R"(,"priority":5)");
    archive_directly(create("Archived", R"(,"priority":9)"));
    EXPECT_EQ(ok("create_project", R"({"name":"Next","target_cents":1,"priority":null})")["priority"], 6);
    // A given priority is kept even when another project holds it; the list
    // breaks the tie by id.
    auto const tie = create("Tie", R"(,"priority":1)");
    auto const listed = ok("get_projects", "{}");
    std::vector<std::string> names;
    for (auto const& project : listed) names.push_back(project["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"First", "One", "Tie", "Five", "Next"}));
    EXPECT_EQ(listed[2]["id"], tie);
}

// An update replaces the whole record: what the arguments leave out is reset, priority 4 to 0,
// icon and date to null. A caller that wants to keep a value has to send it again.
TEST_F(ProjectCommands, UpdateOverwritesEveryFieldAndAuditsBeforeAndAfter) {
    auto const id = create("Trip", R"(,"priority":4,"icon":"plane","target_date":"2026-12-01")");
    auto const before = profile_.audit_rows().at(0).new_value;
    auto const updated = ok("update_project", R"({"id":1,"name":" Car ","target_cents":7,"color":""})");
    EXPECT_EQ(updated["name"], "Car");
    EXPECT_EQ(updated["priority"], 0);
    EXPECT_TRUE(updated["icon"].is_null());
    EXPECT_TRUE(updated["target_date"].is_null());
    EXPECT_EQ(updated["color"], "");
    auto const rows = profile_.audit_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (AuditRow{"project", id, "update", before, updated.dump()}));
}

// Updating finds the project by id whether or not it is archived, and leaves archived_at alone; a
// contribution to such a project is refused instead.
TEST_F(ProjectCommands, UpdateOfAnArchivedProjectSucceedsAndKeepsItArchived) {
    auto const id = create("Trip");
    ok("archive_project", R"({"id":1})");
    auto const updated = ok("update_project", R"({"id":1,"name":"Trip 2","target_cents":9})");
    EXPECT_EQ(updated["archived_at"], kNow);
    EXPECT_EQ(profile_.audit_rows().back().action, "update");
    EXPECT_EQ(profile_.audit_rows().back().entity_id, id);
}

// The lookup comes before the field checks, so id 99 with a blank name and a target of 0 gets the
// database error. Archiving tells two cases apart: an id without a row, and a project that is
// already archived.
TEST_F(ProjectCommands, MissingProjectBeatsBadFieldsAndArchivingTwiceIsRefused) {
    create("Trip");
    auto const audits = profile_.audit_rows().size();
    EXPECT_EQ(refused("update_project", R"({"id":99,"name":" ","target_cents":0})"),
              database("Query returned no rows"));
    EXPECT_EQ(refused("archive_project", R"({"id":99})"), database("Query returned no rows"));
    auto const archived = ok("archive_project", R"({"id":1})");
    EXPECT_EQ(archived["archived_at"], kNow);
    EXPECT_EQ(profile_.audit_rows().back().action, "archive");
    EXPECT_EQ(refused("archive_project", R"({"id":1})"), database("Project not found"));
    // One row for the archive that succeeded, none for the three refusals.
    EXPECT_EQ(profile_.audit_rows().size(), audits + 1);
}

// An empty list is refused first, then a wrong count, then the ids themselves. [1,2,3] fails on
// its length against two active projects before anything is said of the archived 3; the lists
// after it have the right length and fail on a repeat or on an id that is not active. Here four
// holds id 1 and seven holds id 2.
TEST_F(ProjectCommands, ReorderRefusalsComeInOrderAndWriteNothing) {
    auto const four = create("A");
    auto const seven = create("B");
    archive_directly(create("Archived"));
    struct Case {
        std::string ids;
        std::string message;
    } const cases[] = {
        {"[]", "At least one project is required"},
        {"[1,2,3]", "The submitted order must contain every active project exactly once"},
        {"[" + std::to_string(four) + "," + std::to_string(four) + "]",
         "Project " + std::to_string(four) + " appears more than once in the submitted order"},
        {"[" + std::to_string(four) + ",9]", "Project 9 is not an active project"},
        {"[3," + std::to_string(seven) + "]", "Project 3 is not an active project"},
    };
    auto const audits = profile_.audit_rows().size();
    for (auto const& each : cases)
        EXPECT_EQ(refused("reorder_projects", R"({"project_ids":)" + each.ids + "}"),
                  validation(each.message, "project_ids"))
            << each.ids;
    EXPECT_EQ(priorities(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(profile_.audit_rows().size(), audits);
}

// B moves from 1 to 0 and A from 0 to 1, so both are audited, in the order submitted and not by
// id. The reply has the same order, which lets reply[0] be matched with the first new audit row.
TEST_F(ProjectCommands, ReorderWritesOneAuditRowPerMovedProject) {
    auto const four = create("A");
    auto const seven = create("B");
    auto const audits = profile_.audit_rows().size();
    auto const before = profile_.audit_rows();
    auto const reply = ok("reorder_projects", R"({"project_ids":[2,1]})");
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0]["id"], seven);
    EXPECT_EQ(reply[1]["id"], four);
    auto const rows = profile_.audit_rows();
    ASSERT_EQ(rows.size(), audits + 2);
    EXPECT_EQ(rows[audits], (AuditRow{"project", seven, "update", before[1].new_value, reply[0].dump()}));
    EXPECT_EQ(rows[audits + 1], (AuditRow{"project", four, "update", before[0].new_value, reply[1].dump()}));

    // The same order again moves nothing but still touches every row.
    profile_.exec("UPDATE projects SET updated_at = '2000-01-01 00:00:00'");
    // The old timestamp set above makes the touch visible, as the pinned clock would otherwise
    // write the value already there.
    ok("reorder_projects", R"({"project_ids":[2,1]})");
    EXPECT_EQ(profile_.audit_rows().size(), audits + 2);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM projects WHERE updated_at = '2026-03-14 09:26:53'"), 2);
}

// Priorities become the positions in the list, so the gap and the tie of 0, 3, 3 turn into 0, 1,
// 2.
TEST_F(ProjectCommands, ReorderMakesPrioritiesDense) {
    create("A", R"(,"priority":0)");
    create("B", R"(,"priority":3)");
    create("C", R"(,"priority":3)");
    ok("reorder_projects", R"({"project_ids":[1,2,3]})");
    EXPECT_EQ(priorities(), (std::vector<std::int64_t>{0, 1, 2}));
}

// Amount comes first, then date, project and account: the first case also has an empty date, and
// the one with 99 twice names neither an existing project nor an account but gets the project's
// message. An archived project gets the same text as a missing one.
TEST_F(ProjectCommands, ContributionRefusalsComeInOrderAndWriteNothing) {
    auto const account = profile_.add_account("savings", 1000);
    auto const active = create("Trip");
    auto const archived = create("Old");
    archive_directly(archived);
    // The date goes into the JSON as it is, so a backslash in a case has to be doubled for C++ to
    // reach the JSON parser as the escape of a tab.
    auto const args = [&](std::int64_t project, std::int64_t account_id, std::int64_t amount, char const* date) {
        return R"({"project_id":)" + std::to_string(project) + R"(,"account_id":)" + std::to_string(account_id) +
               R"(,"amount_cents":)" + std::to_string(amount) + R"(,"date":")" + date + R"("})";
    };
    struct Case {
        std::string arguments;
        std::string error;
    } const cases[] = {
        {args(active, account, 0, ""), validation("Contribution amount must be greater than zero", "amount_cents")},
        {args(active, account, -5, "2026-03-01"),
         validation("Contribution amount must be greater than zero", "amount_cents")},
        {args(active, account, 5, " \\t "), validation("Contribution date is required", "date")},
        {args(archived, account, 5, "2026-03-01"), validation("Project not found", "project_id")},
        {args(99, 99, 5, "2026-03-01"), validation("Project not found", "project_id")},
        {args(active, 99, 5, "2026-03-01"), validation("Account not found", "account_id")},
    };
    for (auto const& each : cases)
        EXPECT_EQ(refused("create_project_contribution", each.arguments), each.error) << each.arguments;
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM project_contributions"), 0);
    EXPECT_EQ(profile_.audit_rows().size(), 2u); // the two creations
}

// A contribution only earmarks money: 5000 is accepted on an account holding 1000, and the balance
// stays. The reply, the list and the audit rows of the creation and the deletion all carry the
// same text.
TEST_F(ProjectCommands, ContributionIsManualWithATrimmedDateAndLeavesTheBalance) {
    auto const account = profile_.add_account("savings", 1000);
    auto const project = create("Trip");
    auto const answer = call("create_project_contribution", R"({"project_id":1,"account_id":1,"amount_cents":5000,)"
                                                            R"("date":" 2026-03-01 "})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(answer.text, std::string(R"({"id":1,"project_id":1,"account_id":1,"amount_cents":5000,)") +
                               R"("source":"manual","date":"2026-03-01","created_at":")" + kNow + R"("})");
    EXPECT_EQ(profile_.balance(account), 1000);
    EXPECT_EQ(profile_.audit_rows().back(), (AuditRow{"project_contribution", 1, "create", std::nullopt, answer.text}));
    EXPECT_EQ(ok("get_project_contributions", R"({"project_id":1})"), OrderedJson::parse("[" + answer.text + "]"));
    (void)project;

    // Deleting answers with the row that is gone, and the audit keeps it as the old value with no
    // new one, so the log still tells what was removed.
    auto const deleted = call("delete_project_contribution", R"({"id":1})");
    EXPECT_EQ(deleted.text, answer.text);
    EXPECT_EQ(profile_.audit_rows().back(), (AuditRow{"project_contribution", 1, "delete", answer.text, std::nullopt}));
    auto const audits = profile_.audit_rows().size();
    EXPECT_EQ(refused("delete_project_contribution", R"({"id":1})"), database("Query returned no rows"));
    EXPECT_EQ(profile_.audit_rows().size(), audits);
}

// The command stores manual by itself, so a wrong source is tried on the store function directly.
// Case matters: Manual is refused where manual is the stored form.
TEST_F(ProjectCommands, UnknownSourceIsRefusedByTheStore) {
    auto const account = profile_.add_account("savings", 0);
    auto const project = create("Trip");
    auto connection = db::Connection::open(profile_.db().file_path()).value();
    auto const made = db::projects::create_contribution(connection, {"Manual", "2026-03-01", project, account, 5});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "Unknown contribution source: Manual");
    EXPECT_EQ(made.error().field(), "source");
}

// Of two equal dates the later entry comes first, so the amounts read 2, 3, 1.
TEST_F(ProjectCommands, ContributionsAreListedLatestDateFirst) {
    auto const account = profile_.add_account("savings", 0);
    auto const project = create("Trip");
    contribute(project, account, 1, "2026-01-05");
    contribute(project, account, 2, "2026-02-01");
    contribute(project, account, 3, "2026-01-05");
    std::vector<std::int64_t> amounts;
    for (auto const& row : ok("get_project_contributions", R"({"project_id":1})"))
        amounts.push_back(row["amount_cents"]);
    EXPECT_EQ(amounts, (std::vector<std::int64_t>{2, 3, 1}));
    // A project that does not exist has an empty list, not an error.
    EXPECT_EQ(ok("get_project_contributions", R"({"project_id":42})"), OrderedJson::array());
}

// Archiving takes a project out of the totals and the summary but not out of the account's
// earmarks: 4000 + 4000 + 3000 = 11000 leaves -1000 of 10000, which is reported and not refused.
// Segments go by amount, largest first, then by name, so A stands before B although B has the
// lower id.
TEST_F(ProjectCommands, EarmarksTotalsAndSummaryFollowTheArchive) {
    auto const account = profile_.add_account("savings", 10000);
    auto const b = create("B");
    auto const a = create("A");
    auto const c = create("C");
    contribute(b, account, 4000);
    contribute(a, account, 4000);
    contribute(c, account, 3000);
    ok("archive_project", R"({"id":)" + std::to_string(c) + "}");

    EXPECT_EQ(ok("get_account_earmark_breakdown", R"({"account_id":1})"),
              OrderedJson::parse(R"({"account_id":1,"balance_cents":10000,"earmarked_cents":11000,)"
                                 R"("unallocated_cents":-1000,"segments":[)"
                                 R"({"project_id":2,"project_name":"A","earmarked_cents":4000},)"
                                 R"({"project_id":1,"project_name":"B","earmarked_cents":4000},)"
                                 R"({"project_id":3,"project_name":"C","earmarked_cents":3000}]})"));
    EXPECT_EQ(ok("get_project_saved_totals", "{}"),
              OrderedJson::parse(R"([{"project_id":1,"saved_cents":4000},{"project_id":2,"saved_cents":4000}])"));
    // Two active projects with the helper's target of 100000 make 200000; C's 3000 is left out.
    EXPECT_EQ(call("get_savings_projects_summary", "{}").text,
              R"({"active_project_count":2,"total_saved_cents":8000,"total_target_cents":200000})");
    EXPECT_EQ(db::projects::earmarked_project_names(profile_.db(), account).value(),
              (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ok("get_project_contributions", R"({"project_id":3})").size(), 1u);
    EXPECT_EQ(refused("get_account_earmark_breakdown", R"({"account_id":2})"),
              validation("Account not found", "account_id"));

    // The account cannot go while it earmarks money, neither through its
    // owner nor behind its back.
    EXPECT_FALSE(db::account::delete_account(profile_.db(), account));
    // This goes past delete_account straight to SQL, so the refusal comes from the database
    // itself.
    EXPECT_FALSE(profile_.db().execute("DELETE FROM accounts WHERE id = ?1", account));
}

// With no projects the sums are 0 and not null, and the totals are an empty array. An account
// without earmarks is still answered, with its whole balance of 250 unallocated.
TEST_F(ProjectCommands, EmptyProfileHasAZeroSummaryAndNoTotals) {
    auto const account = profile_.add_account("chequing", 250);
    EXPECT_EQ(call("get_savings_projects_summary", "{}").text,
              R"({"active_project_count":0,"total_saved_cents":0,"total_target_cents":0})");
    EXPECT_EQ(ok("get_project_saved_totals", "{}"), OrderedJson::array());
    EXPECT_EQ(ok("get_account_earmark_breakdown", R"({"account_id":1})"),
              OrderedJson::parse(R"({"account_id":1,"balance_cents":250,"earmarked_cents":0,"unallocated_cents":250,)"
                                 R"("segments":[]})"));
    (void)account;
}

// The balance is the lowest signed 64-bit value, so taking off an earmark of 1 leaves the range;
// the answer is a refusal naming the field, not a wrapped figure.
TEST_F(ProjectCommands, EarmarkArithmeticThatOverflowsIsRefused) {
    auto const account = profile_.add_account("savings", std::numeric_limits<std::int64_t>::min());
    contribute(create("Trip"), account, 1);
    EXPECT_EQ(refused("get_account_earmark_breakdown", R"({"account_id":1})"),
              validation("Amount is out of range", "unallocated_cents"));
}

// The trigger aborts inserts into the audit log and nothing else. The project is still stored and
// returned, so a command's success does not prove that its audit row exists; the single error line
// in the log is the trace of it.
TEST_F(ProjectCommands, AFailedAuditIsLoggedAndTheChangeStays) {
    profile_.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'no audit'); END");
    auto const created = ok("create_project", R"({"name":"Trip","target_cents":5})");
    EXPECT_EQ(created["name"], "Trip");
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM projects"), 1);
    auto const errors = testing::error_lines(log_.lines());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("lodra_lib::commands::projects: Failed to write audit log: Database error: no audit"),
              std::string::npos)
        << errors[0];
}

} // namespace
} // namespace lodra::commands
