// The income commands through the dispatcher on a real profile: sources and
// their latest-month list, entries with their checks in order, balance
// effects on chequing and credit-card accounts, audit rows and snapshot
// refreshes, the month and year totals at their bounds.
#include "commands/income.hpp"

#include <map>
#include <random>
#include <tuple>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "commands/recurring_income.hpp"
#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

using testing::AuditRow;

// Each test gets a fresh registry and profile. Commands go in by name with JSON text, while
// add_source and add_entry write plain SQL and so leave no audit row, no snapshot and no balance
// change; tests that check those effects must create their rows through a command. log_ is
// declared first, so the clock is already pinned while the profile is built and stays pinned until
// the profile is gone.
class IncomeCommands : public ::testing::Test {
protected:
    // The recurring-income commands are registered too because the manifest test hands this whole
    // registry over together with the names of the income group. The members are complete by the
    // time this body runs.
    IncomeCommands() {
        register_income_commands(registry_);
        register_recurring_income_commands(registry_);
    }

    // Sends back refusals as well as replies, so a test of an error goes through here and not
    // through ok. The arguments travel as a C string: a raw zero byte in them would cut the JSON
    // short, so such a character has to be written as a JSON escape.
    testing::CommandAnswer call(std::string_view name, std::string const& arguments) {
        return profile_.call(registry_, name, arguments.c_str());
    }

    // The reply of a command that must succeed.
    OrderedJson ok(std::string_view name, std::string const& arguments) {
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that has one. After a refusal the caller receives a null JSON value, which is
        // also what a successful delete gives; the recorded failure tells the two apart.
        auto const answer = call(name, arguments);
        EXPECT_TRUE(answer.resolved()) << name << " " << arguments << ": " << answer.text;
        return answer.resolved() ? OrderedJson::parse(answer.text) : OrderedJson();
    }

    // On an untouched profile the first source gets id 1 and the next 2. Many tests write those
    // ids straight into their JSON, so inserting another source ahead of them would break them.
    std::int64_t add_source(std::string const& name = "Employer", std::string const& type = "employment") {
        profile_.exec("INSERT INTO income_sources (name, income_type) VALUES (?1, ?2)", name, type);
        // The row id belongs to the connection's latest insert, so it has to be read before
        // anything else is inserted.
        return profile_.db().last_insert_rowid();
    }

    // Derives the month the way the table expects it: substr counts from 1, so "2024-03-02" gives
    // "2024-03". Passing an account links the entry to it but leaves its balance alone, which lets
    // a test start from a balance that does not include the entry.
    std::int64_t add_entry(std::int64_t source, std::int64_t amount, std::string const& date,
                           std::optional<std::int64_t> account = {}) {
        profile_.exec("INSERT INTO income_entries (source_id, amount_cents, date, month, account_id) "
                      "VALUES (?1, ?2, ?3, substr(?3, 1, 7), ?4)",
                      source, amount, date, account);
        return profile_.db().last_insert_rowid();
    }

    // Filters by entity type and keeps the order of the log, oldest first. Callers depend on that
    // order: one takes back() as the newest row, another skips the rows that were there before its
    // second command.
    std::vector<AuditRow> rows_of(char const* entity_type) {
        std::vector<AuditRow> rows;
        for (auto& row : profile_.audit_rows())
            if (row.entity_type == entity_type) rows.push_back(row);
        return rows;
    }

    testing::LogCapture log_; // pins the clock: 2026-03-14T09:26:53Z
    Registry registry_;
    testing::LedgerProfile profile_;
};

// Builds the exact reply text, since the tests compare strings and not parsed JSON. The keys stand
// in the order field, message, type, and without a field that key is left out altogether instead
// of being null. Nothing is escaped, so a message holding a quote or a backslash would not give
// valid JSON here.
std::string error_text(char const* type, char const* message, char const* field = nullptr) {
    if (field)
        return std::string(R"({"field":")") + field + R"(","message":")" + message + R"(","type":")" + type + "\"}";
    return std::string(R"({"message":")") + message + R"(","type":")" + type + "\"}";
}

TEST_F(IncomeCommands, RowsMatchTheManifest) {
    testing::expect_rows_match_manifest(registry_, testing::manifest_commands_of({"income"}));
}

// ---------------------------------------------------------------- sources

TEST_F(IncomeCommands, CreateSourceStoresTheTrimmedNameAndAuditsIt) {
    auto const answer = call("create_income_source", "{\"name\":\"\\u00a0 Salary  \",\"income_type\":\"employment\"}");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    auto const reply = OrderedJson::parse(answer.text);
    auto const stamp = reply["created_at"].get<std::string>();
    // Comparing the whole text pins the key order and the spacing as well as the values. Using one
    // stamp twice demands that a new source has equal creation and update times.
    EXPECT_EQ(answer.text, R"({"id":1,"name":"Salary","income_type":"employment","created_at":")" + stamp +
                               R"(","updated_at":")" + stamp + "\"}");
    // The audit row's new value is the reply itself, byte for byte, and its old value is absent
    // because nothing existed before.
    EXPECT_EQ(profile_.audit_rows(),
              (std::vector<AuditRow>{{"income_source", 1, "create", std::nullopt, answer.text}}));
}

// One row of a refusal table, shared by the source and the entry suites. The label becomes part of
// the test's name, so it may hold letters, digits and underscores and must be unique within its
// suite.
struct RefusalCase {
    char const* label;
    char const* command;
    char const* arguments;
    std::string error;
};

class SourceRefusals : public IncomeCommands, public ::testing::WithParamInterface<RefusalCase> {};

// The kept source is inserted by SQL, so the audit log starts out empty and a single row in it
// would betray a write. Counting the source by name shows that a refused update or delete did not
// touch it.
TEST_P(SourceRefusals, AnswerTheFirstFailingCheckAndWriteNothing) {
    add_source("Kept");
    auto const answer = call(GetParam().command, GetParam().arguments);
    EXPECT_FALSE(answer.resolved());
    EXPECT_EQ(answer.text, GetParam().error);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM income_sources WHERE name = 'Kept'"), 1);
    EXPECT_TRUE(profile_.audit_rows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceRefusals,
    ::testing::Values(RefusalCase{"BlankNameBeforeBadType", "create_income_source",
                                  "{\"name\":\" \\u2003 \",\"income_type\":\"Employment\"}",
                                  error_text("validation", "Income source name is required", "name")},
                      RefusalCase{"TypeInAnotherCase", "create_income_source",
                                  R"({"name":"A","income_type":"Employment"})",
                                  error_text("validation", "Invalid income type: Employment", "income_type")},
                      RefusalCase{"TypeIsNotTrimmed", "create_income_source", R"({"name":"A","income_type":" other"})",
                                  error_text("validation", "Invalid income type:  other", "income_type")},
                      RefusalCase{"UpdateOfAMissingId", "update_income_source",
                                  R"({"id":999,"name":"A","income_type":"other"})",
                                  error_text("database", "Income source not found")},
                      RefusalCase{"UpdateOfAMissingIdWithABlankName", "update_income_source",
                                  R"({"id":999,"name":"","income_type":"other"})",
                                  error_text("validation", "Income source name is required", "name")},
                      RefusalCase{"DeleteOfAMissingId", "delete_income_source", R"({"id":999})",
                                  error_text("database", "Income source not found")}),
    [](auto const& info) { return std::string(info.param.label); });

// The old value of each audit row has to equal the new value of the step before: created, then
// updated, then nothing after the delete. dump() can be compared with the stored text because
// OrderedJson keeps the keys in the order they were parsed, where the plain JSON type would sort
// them.
TEST_F(IncomeCommands, UpdateAndDeleteSourceAuditOldAndNewValues) {
    auto const created = ok("create_income_source", R"({"name":"Old","income_type":"other"})");
    auto const updated = ok("update_income_source", R"({"id":1,"name":"New","income_type":"freelance"})");
    EXPECT_EQ(updated["name"], "New");
    EXPECT_EQ(updated["income_type"], "freelance");
    EXPECT_EQ(ok("delete_income_source", R"({"id":1})"), OrderedJson(nullptr));
    auto const rows = profile_.audit_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (AuditRow{"income_source", 1, "update", created.dump(), updated.dump()}));
    EXPECT_EQ(rows[2], (AuditRow{"income_source", 1, "delete", updated.dump(), std::nullopt}));
}

// Upper case sorts before lower case by byte value, so the list must read Alpha, alpha, beta
// although beta was inserted first. The amount is the sum over the latest month with entries: beta
// has 100 + 250 = 350 for March 2024, and its larger but older 900 from January is ignored. A
// source without entries stays in the list with nulls.
TEST_F(IncomeCommands, SourcesListTheirLatestMonthInByteOrder) {
    auto const beta = add_source("beta");
    auto const upper = add_source("Alpha", "investment");
    add_source("alpha", "other");
    add_entry(beta, 100, "2024-03-02");
    add_entry(beta, 250, "2024-03-20");
    add_entry(beta, 900, "2024-01-15");
    add_entry(upper, 7, "2031-12-01"); // the future counts like any month
    auto const list = ok("get_income_sources", "{}");
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::string> keys;
    // Walks the keys in reply order, so moving a field fails here even when its value is right.
    for (auto const& [key, value] : list[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "income_type", "last_amount_cents", "last_month",
                                              "created_at", "updated_at"}));
    EXPECT_EQ(list[0]["name"], "Alpha");
    EXPECT_EQ(list[0]["last_amount_cents"], 7);
    EXPECT_EQ(list[0]["last_month"], "2031-12");
    EXPECT_EQ(list[1]["name"], "alpha");
    EXPECT_TRUE(list[1]["last_amount_cents"].is_null());
    EXPECT_TRUE(list[1]["last_month"].is_null());
    EXPECT_EQ(list[2]["name"], "beta");
    EXPECT_EQ(list[2]["last_amount_cents"], 350);
    EXPECT_EQ(list[2]["last_month"], "2024-03");
}

// The latest-month list gives the rows of the plain statement (every
// (source, month) group compared with a correlated MAX of its source) on
// random data, ties of names and empty sources included.
TEST_F(IncomeCommands, LatestMonthListEqualsTheCorrelatedStatementOnRandomData) {
    // The fixed seed repeats the same data on every run of a build, so a mismatch can be
    // reproduced.
    std::mt19937 random(20261218);
    // Twelve sources share five possible names, S0 to S4, so ties of names are certain whatever
    // the generator gives.
    for (int source = 0; source < 12; ++source) add_source("S" + std::to_string(random() % 5));
    // Ten sources over 48 months make at most 480 groups, so 600 entries force some months to hold
    // several amounts. Without that, a list that took one entry instead of the sum could pass.
    for (int entry = 0; entry < 600; ++entry) {
        auto const source = static_cast<std::int64_t>(random() % 10) + 1; // two sources stay empty
        auto const year = 2020 + static_cast<int>(random() % 4);
        auto const month = 1 + static_cast<int>(random() % 12);
        // Days stop at 28, so the date exists in every month. C++ leaves open which of the two
        // draws in this call runs first, so amounts and days may differ between compilers; the
        // comparison holds anyway because both sides read the same stored rows.
        add_entry(source, 1 + static_cast<std::int64_t>(random() % 100000),
                  fmt::format("{}-{:02}-{:02}", year, month, 1 + random() % 28));
    }
    // HAVING keeps the one group per source whose month equals that source's greatest month. The
    // LEFT JOIN then brings back the sources that have no group, with null for total and month.
    auto const expected_statement =
        "SELECT s.id, s.name, s.income_type, latest.total_cents, latest.month, s.created_at, s.updated_at "
        "FROM income_sources s LEFT JOIN (SELECT source_id, month, SUM(amount_cents) AS total_cents "
        "FROM income_entries GROUP BY source_id, month HAVING month = (SELECT MAX(e2.month) FROM income_entries e2 "
        "WHERE e2.source_id = income_entries.source_id)) latest ON latest.source_id = s.id ORDER BY s.name, s.id";
    // (id) -> (name, last amount, last month); names decide the order.
    using Row = std::tuple<std::string, std::optional<std::int64_t>, std::optional<std::string>>;
    // Keyed by id, so comparing the two maps says nothing about order; the names are collected
    // separately for that. Columns are counted from 0: 3 is the total and 4 the month, while the
    // type and the two time stamps are not compared.
    std::map<std::int64_t, Row> expected;
    auto statement = profile_.db().prepare(expected_statement).value();
    while (statement.step().value())
        expected[statement.column_int64(0)] = {statement.column_text(1), statement.column_optional_int64(3),
                                               statement.column_optional_text(4)};
    std::map<std::int64_t, Row> actual;
    std::vector<std::string> names;
    for (auto const& row : ok("get_income_sources", "{}")) {
        // A JSON null becomes an empty optional, the same form the database columns are read into.
        // Reading it as 0 would hide the difference between no entries and a sum of nothing.
        std::optional<std::int64_t> amount;
        if (!row["last_amount_cents"].is_null()) amount = row["last_amount_cents"].get<std::int64_t>();
        std::optional<std::string> month;
        if (!row["last_month"].is_null()) month = row["last_month"].get<std::string>();
        actual[row["id"].get<std::int64_t>()] = {row["name"].get<std::string>(), amount, month};
        names.push_back(row["name"].get<std::string>());
    }
    EXPECT_EQ(actual, expected);
    // Equal neighbours pass, as the tied names require. std::string compares by unsigned bytes,
    // which is also how SQLite orders text by default.
    EXPECT_TRUE(std::ranges::is_sorted(names));
}

// The entry goes in by SQL, so the account's 1000 does not contain its 500. A delete that reverted
// each entry would leave 500; staying at 1000 shows that the cascade removes rows without touching
// accounts. The entries and templates that go with the source get no audit rows of their own: one
// row for the source is all that is logged.
TEST_F(IncomeCommands, DeletingASourceCascadesAndLeavesBalances) {
    auto const account = profile_.add_account("chequing", 1000);
    auto const source = add_source();
    add_entry(source, 500, "2024-03-01", account);
    profile_.exec("INSERT INTO recurring_income_templates (source_id, amount_cents, day_of_month) VALUES (?1, 10, 1)",
                  source);
    ok("delete_income_source", R"({"id":1})");
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM income_entries"), 0);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM recurring_income_templates"), 0);
    EXPECT_EQ(profile_.balance(account), 1000);
    ASSERT_EQ(profile_.audit_rows().size(), 1u);
    EXPECT_EQ(profile_.audit_rows()[0].action, "delete");
    EXPECT_TRUE(profile_.snapshots().empty());
}

// ---------------------------------------------------------------- entries

TEST_F(IncomeCommands, CreateEntryWithoutAccountRepliesAndAuditsOnce) {
    add_source("Salary");
    // With account_id left out, the reply still carries the key as null. No account also means no
    // balance to move, hence one audit row in total and no snapshot.
    auto const answer = call("create_income_entry", R"({"source_id":1,"amount_cents":125000,"date":"2026-03-14"})");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    auto const stamp = OrderedJson::parse(answer.text)["created_at"].get<std::string>();
    // source_name and income_type come from the source row and are not among the arguments, so the
    // reply must look the source up. The month is cut from the date.
    EXPECT_EQ(answer.text, R"({"id":1,"source_id":1,"source_name":"Salary","income_type":"employment",)"
                           R"("amount_cents":125000,"date":"2026-03-14","month":"2026-03","account_id":null,)"
                           R"("created_at":")" +
                               stamp + R"(","updated_at":")" + stamp + "\"}");
    EXPECT_EQ(profile_.audit_rows(), (std::vector<AuditRow>{{"income_entry", 1, "create", std::nullopt, answer.text}}));
    EXPECT_TRUE(profile_.snapshots().empty());
}

class EntryRefusals : public IncomeCommands, public ::testing::WithParamInterface<RefusalCase> {};

// Source 1 and account 1 exist; entry 1 (500 on account 1) is the update target.
TEST_P(EntryRefusals, AnswerTheFirstFailingCheckAndChangeNothing) {
    auto const account = profile_.add_account("chequing", 1000);
    add_source();
    // Created through the command and not by add_entry, so the account really moves from 1000 to
    // 1500. A failed update that reverted the old entry and then stopped would show as 1000 below.
    ok("create_income_entry", R"({"source_id":1,"amount_cents":500,"date":"2024-03-01","account_id":1})");
    // Counted after the setup, which has already logged rows of its own; the refusal must add none
    // to them.
    auto const audit_before = profile_.audit_rows().size();
    auto const entry_before = profile_.scalar("SELECT amount_cents FROM income_entries WHERE id = 1");

    auto const answer = call(GetParam().command, GetParam().arguments);
    EXPECT_FALSE(answer.resolved());
    EXPECT_EQ(answer.text, GetParam().error);
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM income_entries"), 1);
    EXPECT_EQ(profile_.scalar("SELECT amount_cents FROM income_entries WHERE id = 1"), entry_before);
    EXPECT_EQ(profile_.scalar("SELECT source_id FROM income_entries WHERE id = 1"), 1);
    EXPECT_EQ(profile_.balance(account), 1500) << "the revert of an update is undone too";
    EXPECT_EQ(profile_.audit_rows().size(), audit_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryRefusals,
    ::testing::Values(
        RefusalCase{"CreateAmountZeroBeforeBadSource", "create_income_entry",
                    R"({"source_id":9,"amount_cents":0,"date":"2024-03-01"})",
                    error_text("validation", "Amount must be greater than $0", "amount_cents")},
        RefusalCase{"CreateNegativeAmount", "create_income_entry",
                    R"({"source_id":1,"amount_cents":-5,"date":"2024-03-01"})",
                    error_text("validation", "Amount must be greater than $0", "amount_cents")},
        RefusalCase{"CreateEmptyDateBeforeBadSource", "create_income_entry",
                    R"({"source_id":9,"amount_cents":5,"date":""})",
                    error_text("validation", "Date is required", "date")},
        RefusalCase{"CreateShortDate", "create_income_entry", R"({"source_id":1,"amount_cents":5,"date":"2024-3"})",
                    error_text("validation", "Date must be in YYYY-MM-DD format", "date")},
        RefusalCase{"CreateMonthPrefixCutsACharacter", "create_income_entry",
                    "{\"source_id\":1,\"amount_cents\":5,\"date\":\"2024-0\\u00e9-01\"}",
                    error_text("validation", "Date must be in YYYY-MM-DD format", "date")},
        RefusalCase{"CreateBadSourceBeforeBadAccount", "create_income_entry",
                    R"({"source_id":9,"amount_cents":5,"date":"2024-03-01","account_id":9})",
                    error_text("database", "Income source not found")},
        RefusalCase{"CreateBadAccount", "create_income_entry",
                    R"({"source_id":1,"amount_cents":5,"date":"2024-03-01","account_id":9})",
                    error_text("validation", "Account not found", "account_id")},
        RefusalCase{"UpdateAmountBeforeMissingId", "update_income_entry",
                    R"({"id":99,"source_id":1,"amount_cents":0,"date":"2024-03-01"})",
                    error_text("validation", "Amount must be greater than $0", "amount_cents")},
        RefusalCase{"UpdateEmptyDate", "update_income_entry", R"({"id":1,"source_id":1,"amount_cents":5,"date":""})",
                    error_text("validation", "Date is required", "date")},
        RefusalCase{"UpdateShortDate", "update_income_entry",
                    R"({"id":1,"source_id":1,"amount_cents":5,"date":"2024"})",
                    error_text("validation", "Date must be in YYYY-MM-DD format", "date")},
        RefusalCase{"UpdateMissingId", "update_income_entry",
                    R"({"id":99,"source_id":1,"amount_cents":5,"date":"2024-03-01"})",
                    error_text("database", "Income entry not found")},
        RefusalCase{"UpdateMissingAccount", "update_income_entry",
                    R"({"id":1,"source_id":1,"amount_cents":5,"date":"2024-03-01","account_id":9})",
                    error_text("validation", "Account not found", "account_id")},
        RefusalCase{"UpdateMissingSourceUndoesTheRevert", "update_income_entry",
                    R"({"id":1,"source_id":9,"amount_cents":5,"date":"2024-03-01","account_id":1})",
                    error_text("database", "FOREIGN KEY constraint failed")},
        RefusalCase{"DeleteMissingId", "delete_income_entry", R"({"id":99})",
                    error_text("database", "Income entry not found")},
        RefusalCase{"MonthBelowZero", "get_income_total", R"({"year":2024,"month":-1})",
                    OrderedJson("invalid args `month` for command `get_income_total`: invalid value: integer `-1`, "
                                "expected u32")
                        .dump()}),
    [](auto const& info) { return std::string(info.param.label); });

// The date has to be long enough and cut cleanly at byte seven; it need not be a calendar date.
// "2024-05" is exactly seven bytes, so date and month are equal.
TEST_F(IncomeCommands, DatesAreStoredAsGivenWithTheirFirstSevenBytesAsMonth) {
    add_source();
    auto const month_only = ok("create_income_entry", R"({"source_id":1,"amount_cents":5,"date":"2024-05"})");
    EXPECT_EQ(month_only["date"], "2024-05");
    EXPECT_EQ(month_only["month"], "2024-05");
    // Here the accented letter starts at byte nine, behind the cut, so the text is accepted,
    // unlike the refused date whose seventh byte began such a letter. The first seven bytes are
    // "next pa", the blank included.
    auto const free_text =
        ok("create_income_entry", "{\"source_id\":1,\"amount_cents\":5,\"date\":\"next pay\\u00e9day\"}");
    EXPECT_EQ(free_text["date"], "next pay\u00e9day");
    EXPECT_EQ(free_text["month"], "next pa");
}

// Describes two accounts of one type and one second command. The balances are those after that
// command, and the JSON names the accounts by id: A is 1 and B is 2, from the order in which the
// test adds them.
struct BalanceCase {
    char const* label;
    char const* account_type;
    std::int64_t start_balance;
    // The moves after creating 500 on account A: an update or a delete.
    char const* command;
    char const* arguments;
    std::int64_t balance_a;
    std::int64_t balance_b;
    std::vector<AuditRow> balance_rows; // of the second command
};

class EntryBalances : public IncomeCommands, public ::testing::WithParamInterface<BalanceCase> {};

TEST_P(EntryBalances, MoveByTheAccountRulesAndAreRecordedOncePerAccount) {
    auto const& c = GetParam();
    auto const a = profile_.add_account(c.account_type, c.start_balance, "CAD", "A");
    auto const b = profile_.add_account(c.account_type, c.start_balance, "CAD", "B");
    add_source();
    ok("create_income_entry", R"({"source_id":1,"amount_cents":500,"date":"2024-03-01","account_id":1})");
    // Read from the profile instead of the table, since it depends on the account type: 1000
    // becomes 1500 for chequing and 2000 becomes 1500 for a card. The audit row has to hold the
    // same before and after as plain numbers in text.
    auto const after_create = profile_.balance(a);
    EXPECT_EQ(rows_of("account"),
              (std::vector<AuditRow>{
                  {"account", a, "balance_update", std::to_string(c.start_balance), std::to_string(after_create)}}));
    EXPECT_EQ(profile_.snapshots().size(), 1u);
    // Marks where the rows of the second command begin, so the create's own balance row stays out
    // of the comparison.
    auto const before_second = rows_of("account").size();

    ok(c.command, c.arguments);
    EXPECT_EQ(profile_.balance(a), c.balance_a);
    EXPECT_EQ(profile_.balance(b), c.balance_b);
    auto const rows = rows_of("account");
    // Order counts: when an entry moves, the row of the account it leaves comes before the row of
    // the account it enters.
    EXPECT_EQ(std::vector<AuditRow>(rows.begin() + static_cast<std::ptrdiff_t>(before_second), rows.end()),
              c.balance_rows);
}

// An update takes the old amount back and then applies the new one. Moving 500 on A to 700 on B
// gives A 1500 - 500 = 1000 and B 1000 + 700 = 1700; on cards the signs turn, so A returns to 2000
// and B falls to 1300. When both steps hit the same account they are logged as one row with the
// net result, even if that is 1500 to 1500. Dropping account_id from an update detaches the entry,
// so A loses the 500 and nothing else moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryBalances,
    ::testing::Values(BalanceCase{"ChequingMoveAToB",
                                  "chequing",
                                  1000,
                                  "update_income_entry",
                                  R"({"id":1,"source_id":1,"amount_cents":700,"date":"2024-03-01","account_id":2})",
                                  1000,
                                  1700,
                                  {{"account", 1, "balance_update", "1500", "1000"},
                                   {"account", 2, "balance_update", "1000", "1700"}}},
                      BalanceCase{"ChequingUnchangedUpdate",
                                  "chequing",
                                  1000,
                                  "update_income_entry",
                                  R"({"id":1,"source_id":1,"amount_cents":500,"date":"2024-03-01","account_id":1})",
                                  1500,
                                  1000,
                                  {{"account", 1, "balance_update", "1500", "1500"}}},
                      BalanceCase{"ChequingDelete",
                                  "chequing",
                                  1000,
                                  "delete_income_entry",
                                  R"({"id":1})",
                                  1000,
                                  1000,
                                  {{"account", 1, "balance_update", "1500", "1000"}}},
                      BalanceCase{"ChequingAccountRemoved",
                                  "chequing",
                                  1000,
                                  "update_income_entry",
                                  R"({"id":1,"source_id":1,"amount_cents":500,"date":"2024-03-01"})",
                                  1000,
                                  1000,
                                  {{"account", 1, "balance_update", "1500", "1000"}}},
                      // A card owes 2000: income pays 500 of it off, and moving or
                      // deleting the entry owes it again.
                      BalanceCase{"CardMoveAToB",
                                  "credit_card",
                                  2000,
                                  "update_income_entry",
                                  R"({"id":1,"source_id":1,"amount_cents":700,"date":"2024-03-01","account_id":2})",
                                  2000,
                                  1300,
                                  {{"account", 1, "balance_update", "1500", "2000"},
                                   {"account", 2, "balance_update", "2000", "1300"}}},
                      BalanceCase{"CardUnchangedUpdate",
                                  "credit_card",
                                  2000,
                                  "update_income_entry",
                                  R"({"id":1,"source_id":1,"amount_cents":500,"date":"2024-03-01","account_id":1})",
                                  1500,
                                  2000,
                                  {{"account", 1, "balance_update", "1500", "1500"}}},
                      BalanceCase{"CardDelete",
                                  "credit_card",
                                  2000,
                                  "delete_income_entry",
                                  R"({"id":1})",
                                  2000,
                                  2000,
                                  {{"account", 1, "balance_update", "1500", "2000"}}}),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(IncomeCommands, DeleteAuditsTheOldValueAndASecondDeleteIsNotFound) {
    add_source();
    auto const created = ok("create_income_entry", R"({"source_id":1,"amount_cents":5,"date":"2024-03-01"})");
    EXPECT_EQ(ok("delete_income_entry", R"({"id":1})"), OrderedJson(nullptr));
    // The old value must be the create's full reply, which is the last trace of the entry once its
    // row is gone.
    EXPECT_EQ(rows_of("income_entry").back(), (AuditRow{"income_entry", 1, "delete", created.dump(), std::nullopt}));
    // The first delete removes the row for good, so a repeat is answered like an id that never
    // existed.
    EXPECT_EQ(call("delete_income_entry", R"({"id":1})").text, error_text("database", "Income entry not found"));
}

TEST_F(IncomeCommands, AFailedAuditRowStillRecordsTheBalanceChange) {
    auto const account = profile_.add_account("chequing", 0);
    add_source();
    // Renaming the table makes each later audit insert fail inside SQLite while the rest of the
    // schema stays usable. The command must still succeed: a lost audit row is logged and does not
    // undo the entry, the balance or the snapshot.
    profile_.exec("ALTER TABLE audit_log RENAME TO mislaid_audit_log");
    ok("create_income_entry", R"({"source_id":1,"amount_cents":5,"date":"2024-03-01","account_id":1})");
    EXPECT_EQ(profile_.balance(account), 5);
    EXPECT_EQ(profile_.snapshots().size(), 1u);
    // Expected twice, because this create writes two audit rows, one for the account's balance and
    // one for the entry, and each fails by itself. The time stamp can be spelled out down to the
    // microsecond because the clock is pinned.
    std::string const failed = "2026-03-14T09:26:53.589793Z ERROR lodra_lib::commands::income: "
                               "Failed to write audit log: Database error: no such table: audit_log";
    EXPECT_EQ(testing::error_lines(log_.lines()), (std::vector<std::string>{failed, failed}));
}

// ---------------------------------------------------------------- reads

TEST_F(IncomeCommands, EntryListsAreNewestFirstWithTheHigherIdFirstOnADate) {
    // Entries 2 and 3 share 2024-03-05 and belong to different sources, so the tie is settled by
    // id alone and 3 comes first. Entry 4 has the latest date and leads both full lists. A null
    // source_id filters nothing, exactly like one left out; source 1 leaves 4, 3, 1.
    auto const a = add_source("A");
    auto const b = add_source("B");
    add_entry(a, 1, "2024-03-01");
    add_entry(b, 2, "2024-03-05");
    add_entry(a, 3, "2024-03-05");
    add_entry(a, 4, "2024-04-01");
    auto ids = [](OrderedJson const& list) {
        std::vector<std::int64_t> out;
        for (auto const& entry : list) out.push_back(entry["id"].get<std::int64_t>());
        return out;
    };
    EXPECT_EQ(ids(ok("get_income_entries", "{}")), (std::vector<std::int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(ids(ok("get_income_entries", R"({"source_id":null})")), (std::vector<std::int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(ids(ok("get_income_entries", R"({"source_id":1})")), (std::vector<std::int64_t>{4, 3, 1}));
    EXPECT_EQ(ids(ok("get_income_entries_by_month", R"({"year":2024,"month":3})")),
              (std::vector<std::int64_t>{3, 2, 1}));
}

// The same arguments go to the total and to the list by month, so a case also checks that both
// agree on what a month covers.
struct TotalCase {
    char const* label;
    char const* arguments;
    char const* total; // the get_income_total reply
    std::size_t listed;
};

class MonthTotals : public IncomeCommands, public ::testing::WithParamInterface<TotalCase> {};

TEST_P(MonthTotals, CountDatesWithinTheMonthBounds) {
    auto const source = add_source();
    // The outer dates lie one day outside December 2024 and the inner ones are its first and last
    // day. A bound off by one would add 100 or 400 to the 200 + 300 = 500, or lose one of the two.
    add_entry(source, 100, "2024-11-30");
    add_entry(source, 200, "2024-12-01");
    add_entry(source, 300, "2024-12-31");
    add_entry(source, 400, "2025-01-01");
    add_entry(source, 500, "0999-03-10");
    EXPECT_EQ(call("get_income_total", GetParam().arguments).text, GetParam().total);
    EXPECT_EQ(ok("get_income_entries_by_month", GetParam().arguments).size(), GetParam().listed);
}

// Months 0 and 13 are accepted and match nothing; in particular 13 does not run on into January
// 2025. The year is padded to four digits, so 999 finds "0999-03-10", while longer years and
// months are written in full. 2147483647 is the largest signed 32-bit year: the year after its
// December does not fit that type, and the reply must still be a plain zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonthTotals,
    ::testing::Values(
        TotalCase{"December", R"({"year":2024,"month":12})", R"({"total_cents":500,"month":"2024-12"})", 2},
        TotalCase{"NoEntries", R"({"year":2023,"month":6})", R"({"total_cents":0,"month":"2023-06"})", 0},
        TotalCase{"Month13", R"({"year":2024,"month":13})", R"({"total_cents":0,"month":"2024-13"})", 0},
        TotalCase{"Month0", R"({"year":2024,"month":0})", R"({"total_cents":0,"month":"2024-00"})", 0},
        TotalCase{"ShortYear", R"({"year":999,"month":3})", R"({"total_cents":500,"month":"0999-03"})", 1},
        TotalCase{"LastYearsDecember", R"({"year":2147483647,"month":12})",
                  R"({"total_cents":0,"month":"2147483647-12"})", 0},
        TotalCase{"LargestMonth", R"({"year":2024,"month":4294967295})",
                  R"({"total_cents":0,"month":"2024-4294967295"})", 0}),
    [](auto const& info) { return std::string(info.param.label); });

// Source A has entries on the first and last day of 2024, giving 100 + 200 = 300. C has amounts
// one day to either side, so it is missing from the reply instead of being listed with 0. The
// largest 32-bit year must give an empty list and not fail over a year that would follow it.
TEST_F(IncomeCommands, YearTotalsGroupBySourceWithinTheYear) {
    auto const a = add_source("A");
    auto const b = add_source("B");
    auto const c = add_source("C");
    add_entry(a, 100, "2024-01-01");
    add_entry(a, 200, "2024-12-31");
    add_entry(b, 50, "2024-06-15");
    add_entry(c, 900, "2023-12-31");
    add_entry(c, 900, "2025-01-01");
    EXPECT_EQ(call("get_income_source_year_totals", R"({"year":2024})").text,
              R"([{"source_id":1,"year":2024,"total_cents":300},{"source_id":2,"year":2024,"total_cents":50}])");
    EXPECT_EQ(call("get_income_source_year_totals", R"({"year":2147483647})").text, "[]");
}

// The same overflowing amounts give the same database error in every read.
TEST_F(IncomeCommands, SumsOutsideTheRangeAreTheDatabasesOverflow) {
    auto const source = add_source();
    // Each amount can be stored; their sum exceeds 64 bits by one. Both lie in the same month and
    // source, so the month total, the year total and the latest-month list all have to add them.
    // SQLite's SUM over integers reports an overflow instead of wrapping or turning to floating
    // point, and the commands pass its message on.
    add_entry(source, INT64_MAX, "2024-03-01");
    add_entry(source, 1, "2024-03-02");
    for (auto const& [command, args] : std::initializer_list<std::pair<char const*, char const*>>{
             {"get_income_total", R"({"year":2024,"month":3})"},
             {"get_income_source_year_totals", R"({"year":2024})"},
             {"get_income_sources", "{}"}}) {
        // Names the command in a failure message, since all three share the one check below.
        SCOPED_TRACE(command);
        EXPECT_EQ(call(command, args).text, error_text("database", "integer overflow"));
    }
}

// Uses no fixture, as that would open a profile. The functions are called directly on a state just
// constructed, and the create gets valid amounts and dates so that no validation error can come
// first.
TEST(IncomeCommandsState, NoOpenProfileIsNotConfigured) {
    storage::DbState state;
    EXPECT_EQ(income::get_income_sources(state).error(), AppError::not_configured());
    EXPECT_EQ(income::create_income_entry(state, 1, 1, "2024-03-01", std::nullopt).error(), AppError::not_configured());
}

} // namespace
} // namespace lodra::commands
