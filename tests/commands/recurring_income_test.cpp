// Recurring income templates through the dispatcher on a real profile, and
// the start-up backfill: the month walk, what counts as already applied,
// a failing template among good ones, and the audit and balance records of
// what a run created.
#include "commands/recurring_income.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/income.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "db/recurring_income.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_time_zone.hpp"

namespace lodra::commands {
namespace {

using testing::AuditRow;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

date::year_month_day ymd(int year, unsigned month, unsigned day) {
    return date::year_month_day{date::year{year}, date::month{month}, date::day{day}};
}

// Builds the expected error record with its keys in the order field, message, type, and leaves
// field out when it is null. Nothing is escaped, so the texts passed in must not contain quotes or
// backslashes. For example, ("database", "Account not found") gives {"message":"Account not
// found","type":"database"}.
std::string error_text(char const* type, char const* message, char const* field = nullptr) {
    if (field)
        return std::string(R"({"field":")") + field + R"(","message":")" + message + R"(","type":")" + type + "\"}";
    return std::string(R"({"message":")") + message + R"(","type":")" + type + "\"}";
}

// A refusal of argument decoding: a bare JSON string.
std::string refusal(char const* text) { return OrderedJson(text).dump(); }

// Offers two ways in: call and ok go through the registered commands, while apply runs the
// backfill on the profile's connection. The add_ helpers write rows directly, so they leave no
// audit records to disturb the counts.
class RecurringIncome : public ::testing::Test {
protected:
    RecurringIncome() {
        register_income_commands(registry_);
        register_recurring_income_commands(registry_);
    }

    testing::CommandAnswer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, arguments.c_str());
    }

    // For calls that are expected to succeed. A rejected one fails the test with its text and
    // yields a null document, so an error record is not mistaken for a result.
    OrderedJson ok(std::string_view name, std::string const& arguments) {
        auto const answer = call(name, arguments);
        EXPECT_TRUE(answer.resolved()) << name << " " << arguments << ": " << answer.text;
        return answer.resolved() ? OrderedJson::parse(answer.text) : OrderedJson();
    }

    std::int64_t add_source(std::string const& name = "Employer") {
        profile_.exec("INSERT INTO income_sources (name, income_type) VALUES (?1, 'employment')", name);
        // The row id belongs to the latest insert on this connection, so it has to be read before
        // anything else is inserted.
        return profile_.db().last_insert_rowid();
    }

    // A template row with a chosen creation time.
    std::int64_t add_template(std::int64_t source, std::int64_t amount, std::int32_t day, std::string const& created_at,
                              std::optional<std::int64_t> account = {}, bool active = true) {
        // The sixth value fills both created_at and updated_at. Writing the row directly also
        // allows creation times in the past, or ones that are not dates at all, which the backfill
        // tests rely on.
        profile_.exec("INSERT INTO recurring_income_templates (source_id, amount_cents, day_of_month, account_id, "
                      "is_active, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                      source, amount, std::int64_t{day}, account, std::int64_t{active ? 1 : 0}, created_at);
        return profile_.db().last_insert_rowid();
    }

    void add_entry(std::int64_t source, std::int64_t amount, std::string const& date) {
        // The month column is cut from the date, so "2024-02-10" is stored under "2024-02". No
        // template is linked, which is what makes the row count as entered by hand.
        profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month) "
                      "VALUES (?1, ?2, ?3, substr(?3, 1, 7))",
                      source, amount, date);
    }

    // Runs the backfill for a given day instead of reading the clock. A failed run is reported and
    // comes back empty, so a test expecting no entries still fails here.
    db::recurring_income::AppliedIncome apply(date::year_month_day today) {
        auto applied = db::recurring_income::apply_due_templates(profile_.command_connection(), today);
        EXPECT_TRUE(applied) << applied.error().display();
        return applied ? std::move(*applied) : db::recurring_income::AppliedIncome{};
    }

    // Keeps the order in which the run returned the entries, which goes template by template and
    // is not sorted by date across templates.
    static std::vector<std::string> dates_of(db::recurring_income::AppliedIncome const& applied) {
        std::vector<std::string> dates;
        for (auto const& entry : applied.entries) dates.push_back(entry.date);
        return dates;
    }

    std::vector<std::string> stored_dates() {
        // Sorted by date, unlike dates_of, so the two lists can be compared directly just where a
        // single template produced the entries.
        auto statement = profile_.db().prepare("SELECT date FROM income_entries ORDER BY date, id").value();
        std::vector<std::string> dates;
        while (statement.step().value()) dates.push_back(statement.column_text(0));
        return dates;
    }

    // Declared first, so capture begins before the profile is built and ends after it is gone.
    testing::LogCapture log_;
    Registry registry_;
    testing::LedgerProfile profile_;
};

// ------------------------------------------------------------- templates

TEST_F(RecurringIncome, CreateIsActiveWithoutAccountAndAudited) {
    add_source("Salary");
    auto const answer =
        call("create_recurring_income_template", R"({"source_id":1,"amount_cents":500,"day_of_month":15})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    // The clock is not pinned in this test, so the stamp is taken from the answer and put back
    // into the expected text. That still checks that created_at and updated_at are equal on a new
    // template.
    auto const stamp = OrderedJson::parse(answer.text)["created_at"].get<std::string>();
    EXPECT_EQ(answer.text, R"({"id":1,"source_id":1,"source_name":"Salary","income_type":"employment",)"
                           R"("amount_cents":500,"day_of_month":15,"account_id":null,"is_active":true,)"
                           R"("created_at":")" +
                               stamp + R"(","updated_at":")" + stamp + "\"}");
    // The audit record must hold the very text the page received as its "after" value, with no
    // "before" value for a creation.
    EXPECT_EQ(profile_.audit_rows(),
              (std::vector<AuditRow>{{"recurring_income_template", 1, "create", std::nullopt, answer.text}}));
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM income_entries"), 0) << "no command creates entries";
    // An explicit null account must mean the same as leaving the key out, as the first call did.
    auto const with_null = ok("create_recurring_income_template",
                              R"({"source_id":1,"amount_cents":5,"day_of_month":1,"account_id":null})");
    EXPECT_TRUE(with_null["account_id"].is_null());
}

struct RefusalCase {
    char const* label;
    char const* command;
    char const* arguments;
    std::string error;
};

class TemplateRefusals : public RecurringIncome, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TemplateRefusals, AnswerTheFirstFailingCheckAndWriteNothing) {
    // The profile holds one source, with id 1, and no account. In the cases, source 9 and account
    // 9 are therefore missing while source 1 passes.
    add_source();
    auto const answer = call(GetParam().command, GetParam().arguments);
    EXPECT_FALSE(answer.resolved());
    EXPECT_EQ(answer.text, GetParam().error);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM recurring_income_templates"), 0);
    EXPECT_TRUE(profile_.audit_rows().empty());
}

// Several cases break more than one rule to fix the order of checks: amount, day, source, then
// account. AmountBeforeDay has a bad amount, day and source, yet is answered for the amount. On
// update the amount is also checked before the template is looked up, so id 999 with amount 0
// reports the amount. A value of the wrong JSON type is refused with a bare string instead of a
// record.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateRefusals,
    ::testing::Values(
        RefusalCase{"AmountBeforeDay", "create_recurring_income_template",
                    R"({"source_id":9,"amount_cents":0,"day_of_month":0})",
                    error_text("validation", "Amount must be greater than $0", "amount_cents")},
        RefusalCase{"Day32", "create_recurring_income_template",
                    R"({"source_id":1,"amount_cents":5,"day_of_month":32})",
                    error_text("validation", "Day of month must be between 1 and 31", "day_of_month")},
        RefusalCase{"Day0", "create_recurring_income_template", R"({"source_id":1,"amount_cents":5,"day_of_month":0})",
                    error_text("validation", "Day of month must be between 1 and 31", "day_of_month")},
        RefusalCase{"SourceBeforeAccount", "create_recurring_income_template",
                    R"({"source_id":9,"amount_cents":5,"day_of_month":1,"account_id":9})",
                    error_text("validation", "Income source not found", "source_id")},
        RefusalCase{"Account", "create_recurring_income_template",
                    R"({"source_id":1,"amount_cents":5,"day_of_month":1,"account_id":9})",
                    error_text("validation", "Account not found", "account_id")},
        RefusalCase{"AccountAsText", "create_recurring_income_template",
                    R"({"source_id":1,"amount_cents":5,"day_of_month":1,"account_id":"1"})",
                    refusal("invalid args `account_id` for command `create_recurring_income_template`: invalid "
                            "type: string \"1\", expected i64")},
        RefusalCase{"UpdateMissingId", "update_recurring_income_template",
                    R"({"id":999,"source_id":1,"amount_cents":5,"day_of_month":1,"is_active":true})",
                    error_text("database", "Recurring income template not found")},
        RefusalCase{"UpdateMissingIdWithAmount0", "update_recurring_income_template",
                    R"({"id":999,"source_id":1,"amount_cents":0,"day_of_month":1,"is_active":true})",
                    error_text("validation", "Amount must be greater than $0", "amount_cents")},
        RefusalCase{"IsActiveAsNumber", "update_recurring_income_template",
                    R"({"id":1,"source_id":1,"amount_cents":5,"day_of_month":1,"is_active":1})",
                    refusal("invalid args `is_active` for command `update_recurring_income_template`: invalid "
                            "type: integer `1`, expected a boolean")},
        RefusalCase{"DeleteMissingId", "delete_recurring_income_template", R"({"id":999})",
                    error_text("database", "Recurring income template not found")}),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(RecurringIncome, UpdatePausesAndClearsTheAccountAndDeleteKeepsEntries) {
    auto const account = profile_.add_account("chequing", 0);
    add_source();
    auto const created =
        ok("create_recurring_income_template", R"({"source_id":1,"amount_cents":5,"day_of_month":1,"account_id":1})");
    // The arguments above name account 1 literally; this also confirms that the helper's account
    // got that id.
    EXPECT_EQ(created["account_id"], account);
    // account_id is left out here, and the update treats that as clearing it rather than keeping
    // the old value.
    auto const paused = ok("update_recurring_income_template",
                           R"({"id":1,"source_id":1,"amount_cents":7,"day_of_month":2,"is_active":false})");
    EXPECT_EQ(paused["is_active"], false);
    EXPECT_TRUE(paused["account_id"].is_null());
    EXPECT_EQ(ok("get_recurring_income_templates", "{}").size(), 1u) << "paused templates are listed";
    // Inserted directly as an entry linked to the template, to see what deleting the template does
    // to it.
    profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month, recurring_income_template_id) "
                  "VALUES (1, 7, '2024-01-02', '2024-01', 1)");
    EXPECT_EQ(ok("delete_recurring_income_template", R"({"id":1})"), OrderedJson(nullptr));
    // The entry survives the delete and just loses its link to the template.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM income_entries WHERE recurring_income_template_id IS NULL"), 1);
    auto const rows = profile_.audit_rows();
    ASSERT_EQ(rows.size(), 3u);
    // The "before" of one record equals the "after" of the previous one. Comparing dumps works
    // because OrderedJson keeps the keys in the order they were received.
    EXPECT_EQ(rows[1], (AuditRow{"recurring_income_template", 1, "update", created.dump(), paused.dump()}));
    EXPECT_EQ(rows[2], (AuditRow{"recurring_income_template", 1, "delete", paused.dump(), std::nullopt}));
}

// Source "b" is inserted first and owns template 1, while "A" owns 2 and 3. Listing by source name
// puts "A" first, giving 2, 3, 1, where plain id order would give 1, 2, 3.
TEST_F(RecurringIncome, TemplatesListBySourceNameThenId) {
    auto const b = add_source("b");
    auto const a = add_source("A");
    add_template(b, 1, 1, "2024-01-01 00:00:00");
    add_template(a, 1, 1, "2024-01-01 00:00:00");
    add_template(a, 1, 1, "2024-01-01 00:00:00");
    std::vector<std::int64_t> ids;
    for (auto const& each : ok("get_recurring_income_templates", "{}")) ids.push_back(each["id"]);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 1}));
}

// ------------------------------------------------------------- month walk

struct WalkCase {
    char const* label;
    std::int32_t day;
    char const* created_at;
    date::year_month_day today;
    std::vector<std::string> dates;
};

class MonthWalk : public RecurringIncome, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(MonthWalk, CreatesEachDueOccurrenceFromCreationThroughToday) {
    auto const& c = GetParam();
    add_template(add_source(), 500, c.day, c.created_at);
    // The returned entries and the stored rows must both match, so an entry cannot be reported
    // without being written, or written without being reported.
    EXPECT_EQ(dates_of(apply(c.today)), c.dates);
    EXPECT_EQ(stored_dates(), c.dates);
}

// Both ends of the range are inclusive: a template created on its own day and run that same day
// owes one entry. Created on 15 January for day 10, it starts in February, because 10 January came
// before it existed. Day 31 falls back to the last day of a shorter month, 29 February in 2024 and
// 28 in 2023, and returns to 31 in March. A template created after today owes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonthWalk,
    ::testing::Values(
        WalkCase{"DayBeforeCreationSkipsTheFirstMonth",
                 10,
                 "2024-01-15 08:00:00",
                 ymd(2024, 3, 12),
                 {"2024-02-10", "2024-03-10"}},
        WalkCase{"Day31InALeapFebruaryAndApril",
                 31,
                 "2024-01-31 00:00:00",
                 ymd(2024, 4, 30),
                 {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"}},
        WalkCase{"Day31InACommonFebruary", 31, "2023-02-01 00:00:00", ymd(2023, 2, 28), {"2023-02-28"}},
        WalkCase{"DayLaterThanToday", 20, "2024-01-01 00:00:00", ymd(2024, 3, 12), {"2024-01-20", "2024-02-20"}},
        WalkCase{"CreatedTodayOnItsDay", 12, "2024-03-12T06:00:00", ymd(2024, 3, 12), {"2024-03-12"}},
        WalkCase{
            "AcrossTheYearEnd", 5, "2023-11-01 00:00:00", ymd(2024, 1, 5), {"2023-11-05", "2023-12-05", "2024-01-05"}},
        WalkCase{"CreatedAfterToday", 1, "2025-01-01 00:00:00", ymd(2024, 3, 12), {}}),
    [](auto const& info) { return std::string(info.param.label); });

// Creation is a UTC date and today a local one. Both templates were made on
// the evening of 12 March in Toronto, already the 13th in UTC; the run is on
// the evening of 12 April there (the 13th in UTC). The one for the 12th owes
// nothing for March (it starts on the 13th) but owes 12 April; the one for
// the 13th owes March but not yet April.
TEST_F(RecurringIncome, TodayIsTheLocalDateAndTheStartTheUtcDateOfCreation) {
    // The zone must be set before the run, because this test lets the run work out today's date
    // for itself.
    testing::ScopedTimeZone toronto("America/Toronto");
    auto const source = add_source();
    add_template(source, 500, 12, "2024-03-13 01:30:00");
    add_template(source, 500, 13, "2024-03-13 01:30:00");
    // 02:00 UTC on 13 April is 22:00 on 12 April in Toronto, which is four hours behind at that
    // time of year.
    clock::ScopedPin evening(date::sys_days{date::year{2024} / 4 / 13} + std::chrono::hours(2));
    auto const applied = db::recurring_income::apply_due_templates(profile_.command_connection());
    ASSERT_TRUE(applied) << applied.error().display();
    // The first template's April entry comes before the second one's March entry, because the run
    // finishes one template before starting the next.
    EXPECT_EQ(dates_of(*applied), (std::vector<std::string>{"2024-04-12", "2024-03-13"}));
}

TEST_F(RecurringIncome, WhatIsDoneIsNotCreatedAgain) {
    auto const source = add_source();
    auto const recurring = add_template(source, 500, 10, "2024-01-01 00:00:00");
    auto const today = ymd(2024, 3, 12);
    // Due on 10 January, 10 February and 10 March, the last two days before today.
    EXPECT_EQ(apply(today).entries.size(), 3u);
    EXPECT_THAT(apply(today).entries, IsEmpty()) << "a second run";

    // An edited amount is still the template's occurrence of its months.
    profile_.exec("UPDATE recurring_income_templates SET amount_cents = 999 WHERE id = ?1", recurring);
    // The stored entries still hold 500 while the template now says 999. Matching on source, date
    // and amount alone would create all three months again.
    EXPECT_THAT(apply(today).entries, IsEmpty());
    // A deleted occurrence comes back.
    profile_.exec("DELETE FROM income_entries WHERE date = '2024-02-10'");
    EXPECT_EQ(dates_of(apply(today)), (std::vector<std::string>{"2024-02-10"}));
    // The restored entry takes the template's current amount, not the 500 it was first created
    // with.
    EXPECT_EQ(profile_.scalar("SELECT amount_cents FROM income_entries WHERE date = '2024-02-10'"), 999);
}

// Here the match is on source, date and amount, since a hand entry carries no template link.
// February is covered by the equal entry, while March differs by one cent and is still created.
TEST_F(RecurringIncome, AHandEntryOfTheSameSourceDateAndAmountBlocksTheOccurrence) {
    auto const source = add_source();
    add_template(source, 500, 10, "2024-01-01 00:00:00");
    add_entry(source, 500, "2024-02-10");
    add_entry(source, 501, "2024-03-10"); // another amount does not count
    EXPECT_EQ(dates_of(apply(ymd(2024, 3, 12))), (std::vector<std::string>{"2024-01-10", "2024-03-10"}));
}

TEST_F(RecurringIncome, TwoEqualTemplatesMakeOneEntryAMonthLinkedToTheFirst) {
    auto const source = add_source();
    auto const first = add_template(source, 500, 10, "2024-03-01 00:00:00");
    add_template(source, 500, 10, "2024-03-01 00:00:00");
    // The first template creates the entry for 10 March; the second then finds an entry with the
    // same source, date and amount and treats its month as done.
    EXPECT_EQ(apply(ymd(2024, 3, 12)).entries.size(), 1u);
    EXPECT_EQ(profile_.scalar("SELECT recurring_income_template_id FROM income_entries"), first);
}

TEST_F(RecurringIncome, APausedTemplateIsSkippedAndCatchesUpWhenResumed) {
    auto const recurring = add_template(add_source(), 500, 1, "2024-01-01 00:00:00", std::nullopt, false);
    EXPECT_THAT(apply(ymd(2024, 4, 2)).entries, IsEmpty());
    profile_.exec("UPDATE recurring_income_templates SET is_active = 1 WHERE id = ?1", recurring);
    // The walk starts again from the creation date and not from the moment of resuming, so the
    // months that passed while paused are filled in as well.
    EXPECT_EQ(dates_of(apply(ymd(2024, 4, 2))),
              (std::vector<std::string>{"2024-01-01", "2024-02-01", "2024-03-01", "2024-04-01"}));
}

TEST_F(RecurringIncome, ADeletedAccountLeavesOccurrencesWithoutCredit) {
    auto const account = profile_.add_account("chequing", 0);
    add_template(add_source(), 500, 1, "2024-03-01 00:00:00", account);
    // The account goes away after the template was linked to it. The income itself is still due,
    // so the entry is created without an account and no balance changes.
    profile_.exec("DELETE FROM accounts WHERE id = ?1", account);
    auto const applied = apply(ymd(2024, 3, 2));
    ASSERT_EQ(applied.entries.size(), 1u);
    EXPECT_FALSE(applied.entries[0].account_id);
    EXPECT_THAT(applied.balance_changes, IsEmpty());
}

TEST_F(RecurringIncome, AnUnreadableCreationTimeSkipsOnlyItsTemplate) {
    auto const source = add_source();
    add_template(source, 100, 1, "2024-03-01 00:00:00");
    // Placed between two good templates, so the test shows that the run carries on after the
    // failure and keeps what it made before it.
    auto const broken = add_template(source, 200, 1, "garbage");
    add_template(source, 300, 1, "2024-03-01 00:00:00");
    auto const applied = apply(ymd(2024, 3, 2));
    // The amounts differ per template and so tell which ones produced an entry.
    std::vector<std::int64_t> amounts;
    for (auto const& entry : applied.entries) amounts.push_back(entry.amount_cents);
    EXPECT_EQ(amounts, (std::vector<std::int64_t>{100, 300}));
    auto const errors = testing::error_lines(log_.lines());
    ASSERT_EQ(errors.size(), 1u);
    // The match stops at the fixed part of the message, because the rest is detail this test does
    // not pin down.
    EXPECT_THAT(errors[0], HasSubstr("ERROR lodra_lib::db::recurring_income: Skipping recurring income template " +
                                     std::to_string(broken) + ": Database(\"Invalid template created_at date: "));
}

TEST_F(RecurringIncome, AFailingMonthKeepsTheTemplatesEarlierEntries) {
    // January's 600 brings the balance to INT64_MAX - 400. February's 600 would then pass the
    // maximum by 200, so that month fails.
    auto const account = profile_.add_account("chequing", INT64_MAX - 1000);
    add_template(add_source(), 600, 1, "2024-01-01 00:00:00", account);
    // January's credit fits; February's would leave the 64-bit range.
    auto const applied = apply(ymd(2024, 3, 2));
    // March is due too, yet there is one entry and one error line: the walk of this template ends
    // at its first failing month. January's entry and its credit stay in place.
    EXPECT_EQ(dates_of(applied), (std::vector<std::string>{"2024-01-01"}));
    EXPECT_EQ(stored_dates(), (std::vector<std::string>{"2024-01-01"}));
    EXPECT_EQ(profile_.balance(account), INT64_MAX - 400);
    auto const errors = testing::error_lines(log_.lines());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0],
                HasSubstr(": Validation { message: \"Amount is out of range\", field: Some(\"amount_cents\") }"));
}

// ------------------------------------------------------- the command half

TEST_F(RecurringIncome, ARunAuditsEachEntryAndRecordsOneBalanceRowPerAccount) {
    // apply_recurring_income takes no date, so the zone and the clock are both fixed to make today
    // 12 March 2024. Two occurrences are then due, 10 February and 10 March.
    testing::ScopedTimeZone utc("UTC");
    clock::ScopedPin pin(date::sys_days{date::year{2024} / 3 / 12} + std::chrono::hours(12));
    auto const account = profile_.add_account("chequing", 1000);
    add_template(add_source(), 500, 10, "2024-02-01 00:00:00", account);
    auto const created = recurring_income::apply_recurring_income(profile_.command_connection());
    ASSERT_TRUE(created) << created.error().display();
    ASSERT_EQ(created->size(), 2u);
    EXPECT_EQ(profile_.balance(account), 2000);
    auto const rows = profile_.audit_rows();
    // Two entry records and one balance record. The balance goes from 1000 to 2000 in a single
    // step, without a record at 1500 after the first credit, and there is likewise one snapshot
    // for the whole run.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              (AuditRow{"income_entry", (*created)[0].id, "create", std::nullopt, income::entry_json((*created)[0])}));
    EXPECT_EQ(rows[1].entity_type, "income_entry");
    EXPECT_EQ(rows[2], (AuditRow{"account", account, "balance_update", "1000", "2000"}));
    EXPECT_EQ(profile_.snapshots().size(), 1u);
}

TEST_F(RecurringIncome, UnreadableTemplatesFailTheRunAndCreateNothing) {
    // Renaming the table makes reading the templates fail. Unlike one bad row, which is logged and
    // skipped, this fails the whole run, and the error names the table.
    profile_.exec("ALTER TABLE recurring_income_templates RENAME TO mislaid");
    auto const created = recurring_income::apply_recurring_income(profile_.command_connection());
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error().message(), HasSubstr("recurring_income_templates"));
    EXPECT_TRUE(profile_.audit_rows().empty());
}

} // namespace
} // namespace lodra::commands
