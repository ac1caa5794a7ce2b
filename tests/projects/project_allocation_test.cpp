// The suggested monthly allocation through the dispatcher on a real profile:
// the surplus and the waterfall step come from the real financial-health
// figures of arranged rows; the clock and the time zone are pinned.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/projects.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_time_zone.hpp"

namespace lodra::commands {
namespace {

using testing::AuditRow;

// Noon UTC lies twelve hours from either midnight, and with the zone pinned to UTC the local day
// is the one given.
clock::TimePoint noon_of(int year, unsigned month, unsigned day) {
    return date::sys_days{date::year{year} / month / day} + std::chrono::hours(12);
}

// Builds the whole error text for an exact comparison; without a field the key is left out, not
// sent empty. The message goes in unescaped, so it must hold no quote or backslash.
std::string validation(std::string const& message, std::string const& field = "") {
    if (field.empty()) return R"({"message":")" + message + R"(","type":"validation"})";
    return R"({"field":")" + field + R"(","message":")" + message + R"(","type":"validation"})";
}

// Tests call arrange once, add projects by plain SQL and then go through the registered commands.
// Because the setup bypasses the commands it leaves no audit rows, so the audit log shows just
// what the commands under test wrote.
class ProjectAllocation : public ::testing::Test {
protected:
    ProjectAllocation() { register_project_commands(registry_); }

    // One complete past month (February 2026) of expenses and income gives
    // the surplus; 600,000 in chequing funds the emergency fund; a card
    // balance above 15% of the expenses makes debt the step.
    void arrange(std::int64_t surplus, bool card_debt = false) {
        account_ = profile_.add_account("chequing", 600000, "CAD", "Chequing");
        // 20,000 owed is 20% of the 100,000 of expenses.
        if (card_debt) profile_.add_account("credit_card", -20000, "CAD", "Card");
        auto const category = profile_.add_category("Fun");
        profile_.add_expense(category, 100000, std::nullopt, "2026-02-10");
        profile_.exec("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')");
        // Income is the expenses plus the wanted surplus: 10000 gives 110,000 less 100,000, and
        // -1000 gives 99,000 less 100,000. Source 1 is the row inserted just above, which holds
        // for one call on a fresh profile.
        profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES (1, ?1, "
                      "'2026-02-01', '2026-02')",
                      100000 + surplus);
    }
    std::int64_t project(std::string const& name, std::int64_t target = 100000, std::int32_t priority = 0) {
        profile_.exec("INSERT INTO projects (name, target_cents, priority) VALUES (?1, ?2, ?3)", name, target,
                      priority);
        return profile_.db().last_insert_rowid();
    }
    testing::CommandAnswer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, arguments.c_str());
    }
    // A refusal is recorded as a failure and yields an empty value. A fatal assertion cannot stand
    // here, since googletest allows it only in functions returning void.
    OrderedJson ok(std::string_view name, std::string const& arguments = "{}") {
        auto const answer = call(name, arguments);
        EXPECT_TRUE(answer.resolved()) << name << " " << arguments << ": " << answer.text;
        return answer.resolved() ? OrderedJson::parse(answer.text) : OrderedJson();
    }
    std::string refused(std::string const& allocations) {
        auto const answer = call("confirm_project_allocations", R"({"allocations":)" + allocations + "}");
        EXPECT_FALSE(answer.resolved()) << allocations << ": " << answer.text;
        return answer.text;
    }
    // The text is longer than the opening bracket once an element is in, so the first gets no
    // comma and an empty list gives [].
    std::string rows(std::vector<std::string> const& elements) {
        std::string text = "[";
        for (auto const& element : elements) text += (text.size() > 1 ? "," : "") + element;
        return text + "]";
    }
    // The amount is text placed in the JSON without quotes, so a test can pass any number literal.
    // The default date is the pinned day.
    std::string element(std::int64_t project_id, std::int64_t account_id, std::string const& amount,
                        std::string const& date = "2026-03-14") {
        return R"({"project_id":)" + std::to_string(project_id) + R"(,"account_id":)" + std::to_string(account_id) +
               R"(,"amount_cents":)" + amount + R"(,"date":")" + date + R"("})";
    }
    std::int64_t stored() { return profile_.scalar("SELECT COUNT(*) FROM project_contributions"); }

    // Members are built in this order, so the zone and the clock are pinned before the profile
    // exists, and they are released after it.
    testing::ScopedTimeZone zone_{"UTC"};
    testing::LogCapture log_{noon_of(2026, 3, 14)};
    Registry registry_;
    testing::LedgerProfile profile_;
    std::int64_t account_ = 0;
};

// The weights are 2000 and 500, so A gets 10000 * 2000 / 2500 = 8000 and B gets 2000, both below
// what they still need. From 2026-03-14 to 2026-09-14 is six months; B has no date and so no month
// count. The dumped text is compared, so key order and explicit nulls count too.
TEST_F(ProjectAllocation, SuggestionSplitsTheSurplusAndTellsTheMonth) {
    arrange(10000);
    project("A", 60000, 0);
    profile_.exec("UPDATE projects SET target_date = '2026-09-14' WHERE name = 'A'");
    project("B", 5000, 1);
    auto const reply = ok("get_suggested_allocation");
    EXPECT_EQ(reply.dump(),
              R"({"suggestions":[)"
              R"({"project_id":1,"project_name":"A","suggested_cents":8000,"remaining_cents":60000,)"
              R"("target_cents":60000,"saved_cents":0,"target_date":"2026-09-14","months_to_target":6,)"
              R"("priority_rank":0,"weight":2000},)"
              R"({"project_id":2,"project_name":"B","suggested_cents":2000,"remaining_cents":5000,)"
              R"("target_cents":5000,"saved_cents":0,"target_date":null,"months_to_target":null,)"
              R"("priority_rank":1,"weight":500}],)"
              R"("available_surplus_cents":10000,"remaining_surplus_cents":10000,"current_month":"2026-03",)"
              R"("next_suggestion_date":"2026-04-01","settlement":null})");
}

// With card debt the step is debt, so a large surplus and an open project still give no
// suggestions; the caller gets an empty array and not an error.
TEST_F(ProjectAllocation, DebtFirstStillTellsTheFiguresAndTheMonth) {
    arrange(500000, true);
    project("A");
    auto const reply = ok("get_suggested_allocation");
    EXPECT_EQ(reply["suggestions"], OrderedJson::array());
    EXPECT_EQ(reply["available_surplus_cents"], 500000);
    EXPECT_EQ(reply["current_month"], "2026-03");
    EXPECT_EQ(reply["next_suggestion_date"], "2026-04-01");
}

TEST_F(ProjectAllocation, ConfirmationStoresSuggestedRowsAuditsAndSettlesTheMonth) {
    arrange(10000);
    auto const a = project("A");
    auto const b = project("B");
    // An element may be an object or an array in the order project, account, amount, date. The
    // padded date is trimmed, and the row of 0 for b is dropped before the duplicate check, or the
    // second row for b would be refused.
    auto const answer =
        call("confirm_project_allocations", R"({"allocations":[)" + element(a, account_, "2000", " 2026-03-02 ") + "," +
                                                element(b, account_, "0") + R"(,[)" + std::to_string(b) + "," +
                                                std::to_string(account_) + R"(,1000,"2026-03-05"]]})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    auto const reply = OrderedJson::parse(answer.text);
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0]["source"], "suggested");
    EXPECT_EQ(reply[0]["date"], "2026-03-02");
    EXPECT_EQ(reply[1]["amount_cents"], 1000);
    auto const audits = profile_.audit_rows();
    ASSERT_EQ(audits.size(), 2u);
    EXPECT_EQ(audits[0], (AuditRow{"project_contribution", reply[0]["id"], "create", std::nullopt, reply[0].dump()}));
    EXPECT_EQ(audits[1], (AuditRow{"project_contribution", reply[1]["id"], "create", std::nullopt, reply[1].dump()}));

    ok("skip_suggested_allocation_for_month"); // a confirmation wins over a skip
    auto const suggestion = ok("get_suggested_allocation");
    // The settled date is the later of the two contributions, and the total is 2000 + 1000 over
    // two projects.
    EXPECT_EQ(suggestion["settlement"].dump(),
              R"({"settled_by":"confirm","settled_date":"2026-03-05","settled_month":"2026-03",)"
              R"("confirmed_total_cents":3000,"confirmed_project_count":2})");
    EXPECT_EQ(suggestion["remaining_surplus_cents"], 7000);
    // The whole surplus is still offered and still accepted.
    EXPECT_TRUE(
        call("confirm_project_allocations", R"({"allocations":[)" + element(a, account_, "10000") + "]}").resolved());
}

// The total is checked before the single rows: the case of four huge rows repeats both projects
// and still gets the total's message. The cases after it stay within 10000 so that the row checks
// are reached. All share one profile, so a case that wrote something would show in the counts
// below.
TEST_F(ProjectAllocation, RefusalsComeInOrderAndWriteNothing) {
    arrange(10000);
    auto const a = project("A");
    auto const b = project("B");
    auto const old = project("Old");
    profile_.exec("UPDATE projects SET archived_at = '2026-01-01 00:00:00' WHERE id = ?1", old);
    // 2^62 still fits a signed 64-bit integer, so a row alone can be read as an amount and only
    // the sum leaves the range.
    auto const big = std::to_string(std::int64_t{1} << 62);
    struct Case {
        std::string allocations;
        std::string error;
    } const cases[] = {
        {rows({element(a, account_, "10001")}),
         validation("The confirmed total of 10001 cents exceeds the available monthly surplus of 10000 cents",
                    "amount_cents")},
        // Summed in 128 bits: four rows of 2^62 do not wrap to 0.
        {rows({element(a, account_, big), element(b, account_, big), element(a, account_, big),
               element(b, account_, big)}),
         validation("The confirmed total of 18446744073709551616 cents exceeds the available monthly surplus of "
                    "10000 cents",
                    "amount_cents")},
        // Rows of 0 are dropped before the others are numbered.
        {rows({element(a, account_, "0"), element(b, 99, "10")}),
         validation("Row 1: account not found (id=99)", "account_id")},
        {rows({element(a, account_, "5000"), element(b, account_, "-1")}),
         validation("Row 2: amount cannot be negative", "amount_cents")},
        {rows({element(a, account_, "10"), element(a, account_, "10")}),
         validation("Row 2: project " + std::to_string(a) + " appears more than once in the confirmation",
                    "project_id")},
        {rows({element(old, account_, "10")}),
         validation("Row 1: project not found (id=" + std::to_string(old) + ")", "project_id")},
        {rows({element(a, account_, "10", "2026-02-30")}),
         validation("Row 1: date must be an ISO 8601 YYYY-MM-DD value", "date")},
        {rows({element(a, account_, "10", "2026-4-1")}),
         validation("Row 1: date must be an ISO 8601 YYYY-MM-DD value", "date")},
        {rows({element(a, account_, "10", " ")}),
         validation("Row 1: date must be an ISO 8601 YYYY-MM-DD value", "date")},
    };
    // Among the dates, 2026-02-30 has the right shape but is no calendar day, 2026-4-1 lacks the
    // zero padding, and a blank one gets the same message.
    for (auto const& each : cases) EXPECT_EQ(refused(each.allocations), each.error) << each.allocations;
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(profile_.audit_rows().empty());

    // Malformed elements never reach the body.
    EXPECT_EQ(
        refused(R"([{"project_id":1,"account_id":1,"amount_cents":1}])"),
        json::quote("invalid args `allocations` for command `confirm_project_allocations`: missing field `date`"));
    // An array element has to hold all four values. This error is a plain JSON string, unlike the
    // objects of the validation errors.
    EXPECT_EQ(refused(R"([[1,1,1]])"),
              json::quote("invalid args `allocations` for command `confirm_project_allocations`: invalid length 3, "
                          "expected struct ProjectAllocationInput with 4 elements"));
    EXPECT_EQ(call("confirm_project_allocations", "{}").text,
              json::quote("command confirm_project_allocations missing required key allocations"));
}

// 999999 is far above the surplus of 100, and still the step's message comes back, without a
// field. Even the empty list is refused here, though it is accepted when the step is right.
TEST_F(ProjectAllocation, TheStepIsCheckedBeforeTheTotal) {
    arrange(100, true);
    auto const a = project("A");
    EXPECT_EQ(refused(rows({element(a, account_, "999999")})),
              validation("Savings goals come after the emergency fund and high-interest debt are handled"));
    EXPECT_EQ(refused("[]"),
              validation("Savings goals come after the emergency fund and high-interest debt are handled"));
}

TEST_F(ProjectAllocation, OnlyZeroRowsOrNoRowsWriteNothing) {
    arrange(100);
    auto const a = project("A");
    EXPECT_EQ(ok("confirm_project_allocations", R"({"allocations":[]})"), OrderedJson::array());
    // Account 99 does not exist, but a row of 0 is dropped before its account is looked up.
    EXPECT_EQ(ok("confirm_project_allocations", R"({"allocations":)" + rows({element(a, 99, "0")}) + "}"),
              OrderedJson::array());
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(profile_.audit_rows().empty());
}

TEST_F(ProjectAllocation, AFailingInsertLeavesNothing) {
    arrange(10000);
    auto const a = project("A");
    auto const b = project("B");
    // Makes the database fail the second row, after the total of 877 has passed the check against
    // 10000. The row of 100 ahead of it must not survive either, and no audit row may tell of it.
    profile_.exec("CREATE TRIGGER refuse_777 BEFORE INSERT ON project_contributions WHEN NEW.amount_cents = 777 "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto const answer =
        call("confirm_project_allocations",
             R"({"allocations":)" + rows({element(a, account_, "100"), element(b, account_, "777")}) + "}");
    EXPECT_EQ(answer.text, R"({"message":"refused","type":"database"})");
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(profile_.audit_rows().empty());
}

// A skip is one stored month that settles only while it equals the current month, so nothing has
// to be cleaned up when the month changes. Skipping and clearing leave no audit rows.
TEST_F(ProjectAllocation, SkipAndClearSettleOnlyTheCurrentMonth) {
    arrange(1000);
    project("A");
    EXPECT_EQ(call("skip_suggested_allocation_for_month", "{}").text, R"("2026-03")");
    EXPECT_EQ(ok("get_suggested_allocation")["settlement"].dump(),
              R"({"settled_by":"skip","settled_month":"2026-03"})");
    EXPECT_EQ(call("clear_suggested_allocation_skip", "{}").text, "null");
    EXPECT_TRUE(ok("get_suggested_allocation")["settlement"].is_null());

    // Last month's skip settles nothing now.
    profile_.exec("INSERT INTO config (key, value) VALUES ('projects_suggestion_skipped_month', '2026-02') "
                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    EXPECT_TRUE(ok("get_suggested_allocation")["settlement"].is_null());
    EXPECT_TRUE(profile_.audit_rows().empty());
}

// The contribution is entered on 20 April but dated 1 May, so April stays open; moving the clock
// to May makes the same row settle the month.
TEST_F(ProjectAllocation, AContributionSettlesTheMonthOfItsDate) {
    arrange(10000);
    auto const a = project("A");
    clock::ScopedPin april{noon_of(2026, 4, 20)};
    ok("confirm_project_allocations", R"({"allocations":)" + rows({element(a, account_, "100", "2026-05-01")}) + "}");
    EXPECT_TRUE(ok("get_suggested_allocation")["settlement"].is_null());
    april.set(noon_of(2026, 5, 3));
    EXPECT_EQ(ok("get_suggested_allocation")["settlement"]["settled_month"], "2026-05");
}

// The next month must carry into the year, 2026-12 to 2027-01. No project exists here, and the
// month and the date are told all the same.
TEST_F(ProjectAllocation, DecemberSuggestsTheFirstOfJanuary) {
    arrange(10000);
    clock::ScopedPin december{noon_of(2026, 12, 31)};
    auto const reply = ok("get_suggested_allocation");
    EXPECT_EQ(reply["current_month"], "2026-12");
    EXPECT_EQ(reply["next_suggestion_date"], "2027-01-01");
}

// The remainder is -1000 less 9223372036854775807, which is 999 below the lowest signed 64-bit
// value. The row goes in by SQL, since a confirmation of that size would exceed the surplus and be
// refused.
TEST_F(ProjectAllocation, ARemainderThatOverflowsIsRefused) {
    arrange(-1000);
    auto const a = project("A");
    profile_.exec("INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date) "
                  "VALUES (?1, ?2, ?3, 'suggested', '2026-03-01')",
                  a, account_, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(call("get_suggested_allocation", "{}").text,
              validation("Amount is out of range", "remaining_surplus_cents"));
}

} // namespace
} // namespace lodra::commands
