// "confirm_import" through the dispatcher on a real profile: refusals before
// any write and in their order, the stored expenses and the audit row, the
// merchant hints learned over successive confirmations, and a batch whose
// rows were committed before a kill or a full disk: confirmed, and stored
// once when it is sent again.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "commands/import.hpp"
#include "commands/registry.hpp"
#include "db/database.hpp"
#include "support/full_disk_vfs.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands {
namespace {

using testing::AuditRow;

struct Hint {
    std::string merchant;
    std::int64_t category = 0;
    double score = 0;
    std::int64_t usage = 0;
};

class ConfirmImport : public ::testing::Test {
protected:
    ConfirmImport() {
        register_import_commands(registry_);
        groceries_ = profile_.add_category("Groceries");
        dining_ = profile_.add_category("Dining");
    }

    testing::CommandAnswer confirm(std::string const& rows) {
        return profile_.call(registry_, "confirm_import", (R"({"transactions":)" + rows + "}").c_str());
    }

    static std::string row(std::string const& merchant, std::int64_t amount, std::int64_t category,
                           std::string const& date = "2026-03-01", std::string suggested = "null") {
        return R"({"merchant":")" + merchant + R"(","amount_cents":)" + std::to_string(amount) +
               R"(,"budget_category_id":)" + std::to_string(category) + R"(,"date":")" + date +
               R"(","original_suggested_category_id":)" + suggested + "}";
    }

    std::optional<Hint> hint(std::string const& key, std::int64_t category) {
        auto statement = profile_.db()
                             .prepare("SELECT confidence_score, usage_count FROM merchant_category_hints "
                                      "WHERE merchant = ?1 AND budget_category_id = ?2")
                             .value();
        EXPECT_TRUE(statement.bind_all(key, category));
        if (!statement.step().value()) return std::nullopt;
        return Hint{key, category, statement.column_double(0), statement.column_int64(1)};
    }

    std::int64_t count(char const* table) { return profile_.scalar(std::string("SELECT COUNT(*) FROM ") + table); }

    // The ERROR lines written so far, from their log target on.
    std::vector<std::string> error_lines() const {
        std::vector<std::string> found;
        for (auto const& line : log_.lines())
            if (line.find(" ERROR ") != std::string::npos) found.push_back(line.substr(line.find("lodra_lib::")));
        return found;
    }

    testing::LogCapture log_;
    Registry registry_;
    testing::LedgerProfile profile_;
    std::int64_t groceries_ = 0;
    std::int64_t dining_ = 0;
};

TEST_F(ConfirmImport, StoresRowsWithNormalisedDatesAndOneAuditRow) {
    auto const answer = confirm("[" + row("  Corner Store ", 1250, groceries_, "15 JAN 2026") + "," +
                                row("Bistro", 4000, dining_, "Jan 16, 2026") + "]");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(answer.text, R"({"imported_count":2})");

    auto statement =
        profile_.db()
            .prepare("SELECT merchant, amount_cents, budget_category_id, date, source, account_id FROM expenses "
                     "ORDER BY id")
            .value();
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_text(0), "Corner Store");
    EXPECT_EQ(statement.column_int64(1), 1250);
    EXPECT_EQ(statement.column_int64(2), groceries_);
    EXPECT_EQ(statement.column_text(3), "2026-01-15");
    EXPECT_EQ(statement.column_text(4), "import");
    EXPECT_EQ(statement.column_optional_text(5), std::nullopt);
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_text(3), "2026-01-16");

    auto const audit = profile_.audit_rows();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].entity_type, "import");
    EXPECT_EQ(audit[0].action, "create");
    EXPECT_EQ(audit[0].old_value, std::nullopt);
    EXPECT_EQ(audit[0].new_value, R"({"transaction_count":2,"source":"cc_import"})");
    EXPECT_EQ(audit[0].entity_id, 0);
    EXPECT_EQ(log_.messages().back(), "Confirmed import: 2 transactions saved");
}

TEST_F(ConfirmImport, AnEmptyListStoresNothingButIsAudited) {
    auto const answer = confirm("[]");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(answer.text, R"({"imported_count":0})");
    EXPECT_EQ(profile_.audit_rows().at(0).new_value, R"({"transaction_count":0,"source":"cc_import"})");
}

TEST_F(ConfirmImport, RefusesBeforeAnyWriteInTheOrderOfItsChecks) {
    auto const gone = profile_.add_category("Old", /*soft_deleted=*/true);
    auto const ok = row("Shop", 100, groceries_);
    struct Case {
        std::string rows;
        std::string reply;
    };
    for (
        auto const& each : std::initializer_list<Case>{
            {"[" + row(" ", 100, groceries_) + "," + row("Shop", 100, groceries_, "yesterday") + "]",
             R"({"field":"date","message":"Cannot parse date: 'yesterday'","type":"validation"})"},
            {"[" + ok + "," + ok + "," + row("Shop", 0, groceries_) + "]",
             R"({"field":"amount_cents","message":"Row 3: amount must be greater than 0","type":"validation"})"},
            {"[" + ok + "," + row(" \\t", 100, groceries_) + "," + row("Shop", -1, groceries_) + "]",
             R"({"field":"merchant","message":"Row 2: merchant name is required","type":"validation"})"},
            {"[" + ok + "," + row("Shop", 100, gone) + "]",
             R"x({"field":"budget_category_id","message":"Row 2: budget category not found (id=)x" +
                 std::to_string(gone) + R"x()","type":"validation"})x"},
            {"[" + row("Shop", 100, 9999) + "]",
             R"x({"field":"budget_category_id","message":"Row 1: budget category not found (id=9999)","type":"validation"})x"},
            {R"([["Shop",100,1,"2026-03-01"]])",
             R"("invalid args `transactions` for command `confirm_import`: invalid length 4, expected struct ConfirmTransaction with 5 elements")"},
            {R"([{"merchant":"Shop","amount_cents":100,"budget_category_id":1}])",
             R"("invalid args `transactions` for command `confirm_import`: missing field `date`")"},
        }) {
        auto const answer = confirm(each.rows);
        EXPECT_FALSE(answer.resolved()) << each.rows;
        EXPECT_EQ(answer.text, each.reply) << each.rows;
    }
    EXPECT_EQ(count("expenses"), 0);
    EXPECT_EQ(count("merchant_category_hints"), 0);
    EXPECT_EQ(count("audit_log"), 0);
}

TEST_F(ConfirmImport, AcceptsTheArrayFormOfAllFiveValues) {
    auto const answer = confirm(R"([["Shop",100,)" + std::to_string(groceries_) + R"(,"2026-03-01",null]])");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(count("expenses"), 1);
}

TEST_F(ConfirmImport, AFailedInsertRollsBackEveryRow) {
    profile_.exec("CREATE TRIGGER refuse_third BEFORE INSERT ON expenses WHEN NEW.merchant = 'Third' "
                  "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    auto const answer = confirm("[" + row("First", 100, groceries_) + "," + row("Second", 100, groceries_) + "," +
                                row("Third", 100, groceries_) + "]");
    EXPECT_FALSE(answer.resolved());
    EXPECT_EQ(answer.text, R"({"message":"refused by test","type":"database"})");
    EXPECT_EQ(count("expenses"), 0);
    EXPECT_EQ(count("merchant_category_hints"), 0);
    EXPECT_EQ(count("audit_log"), 0);
}

TEST_F(ConfirmImport, AFailedAuditInsertIsLoggedAndTheCallSucceeds) {
    profile_.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log "
                  "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    auto const answer = confirm("[" + row("Shop", 100, groceries_) + "]");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(answer.text, R"({"imported_count":1})");
    EXPECT_EQ(count("expenses"), 1);
    EXPECT_EQ(count("merchant_category_hints"), 1);
    EXPECT_EQ(error_lines(), std::vector<std::string>{"lodra_lib::commands::import: Failed to write audit log: "
                                                      "Database error: audit refused"});
}

// Only the batch confirmed last, sent again whole, is recognised: identical
// purchases within a batch, and rows equal to stored ones in another batch,
// are stored as the person ticked them.
TEST_F(ConfirmImport, OnlyTheLastBatchSentAgainIsNotStoredTwice) {
    auto const twice = "[" + row("Shop", 100, groceries_) + "," + row("Shop", 100, groceries_) + "]";
    auto const longer = "[" + row("Shop", 100, groceries_) + "," + row("Shop", 100, groceries_) + "," +
                        row("Shop", 100, groceries_) + "]";
    auto const suggested = "[" + row("Shop", 100, groceries_, "2026-03-01", std::to_string(dining_)) + "," +
                           row("Shop", 100, groceries_) + "]";
    struct Step {
        std::string rows;
        std::int64_t expenses_after;
        std::int64_t audit_rows_after;
    };
    std::vector<Step> const steps = {
        {twice, 2, 1},     // identical purchases in one batch: both kept
        {twice, 2, 1},     // the same batch again: its answer was lost, nothing stored
        {longer, 5, 2},    // another batch with the same rows in it: stored whole
        {twice, 7, 3},     // no longer the last batch: stored again
        {suggested, 9, 4}, // the same rows with another suggestion are another batch
        {"[]", 9, 5},      // nothing to store twice: always audited
        {"[]", 9, 6},
    };
    for (std::size_t index = 0; index < steps.size(); ++index) {
        SCOPED_TRACE(index);
        auto const answer = confirm(steps[index].rows);
        ASSERT_TRUE(answer.resolved()) << answer.text;
        auto const sent = Json::parse(steps[index].rows).size();
        EXPECT_EQ(answer.text, R"({"imported_count":)" + std::to_string(sent) + "}");
        EXPECT_EQ(count("expenses"), steps[index].expenses_after);
        EXPECT_EQ(count("audit_log"), steps[index].audit_rows_after);
    }
    auto const messages = log_.messages();
    EXPECT_EQ(std::ranges::count(messages, "Confirmed import: 2 transactions were already saved"), 1);

    // The person deleted the stored rows (or all data) and imports the same
    // statement again: it is stored.
    profile_.exec("DELETE FROM expenses");
    ASSERT_TRUE(confirm(suggested).resolved());
    EXPECT_EQ(count("expenses"), 2);
}

TEST_F(ConfirmImport, LearnsAcceptedCategoriesAndCorrections) {
    // First sight, no suggestion: inserted, then raised once.
    ASSERT_TRUE(confirm("[" + row("Shop", 100, groceries_) + "]").resolved());
    auto first = hint("shop", groceries_).value();
    EXPECT_DOUBLE_EQ(first.score, 1.0);
    EXPECT_EQ(first.usage, 2);

    // Corrected from groceries to dining, again and again (one statement a
    // day: the same batch again would be a resend), dining at 1.0, the
    // others multiplied by 0.7 down to 0.1.
    std::vector<double> const expected_scores = {0.7, 0.49, 0.343, 0.2401, 0.16807, 0.117649, 0.1, 0.1};
    for (std::size_t step = 0; step < expected_scores.size(); ++step) {
        auto const corrected =
            row(" SHOP ", 100, dining_, "2026-03-1" + std::to_string(step), std::to_string(groceries_));
        ASSERT_TRUE(confirm("[" + corrected + "]").resolved());
        auto const weakened = hint("shop", groceries_).value();
        EXPECT_NEAR(weakened.score, expected_scores[step], 1e-9) << "correction " << step + 1;
        EXPECT_EQ(weakened.usage, 2);
        auto const strengthened = hint("shop", dining_).value();
        EXPECT_DOUBLE_EQ(strengthened.score, 1.0);
        EXPECT_EQ(strengthened.usage, static_cast<std::int64_t>(step) + 2);
    }

    // Accepting the suggestion raises by 0.1 and touches nothing else.
    auto const accepted = row("shop", 100, groceries_, "2026-03-01", std::to_string(groceries_));
    ASSERT_TRUE(confirm("[" + accepted + "]").resolved());
    EXPECT_NEAR(hint("shop", groceries_)->score, 0.2, 1e-9);
    EXPECT_EQ(hint("shop", groceries_)->usage, 3);
    EXPECT_DOUBLE_EQ(hint("shop", dining_)->score, 1.0);
}

TEST_F(ConfirmImport, KeysAreTrimmedFullLowerCaseOfThreeBytesOrMore) {
    ASSERT_TRUE(confirm("[" + row("ab", 100, groceries_) + "," + row(" abc ", 100, groceries_) + "," +
                        row("ÉPICERIE", 100, groceries_) + "," + row("Épicerie", 100, groceries_) + "," +
                        row("é", 100, groceries_) + "]")
                    .resolved());
    EXPECT_EQ(count("expenses"), 5);
    EXPECT_EQ(count("merchant_category_hints"), 2);
    EXPECT_EQ(hint("abc", groceries_)->usage, 2);
    // Three rows of one merchant in one call raise it three times.
    EXPECT_EQ(hint("épicerie", groceries_)->usage, 3);
    EXPECT_NEAR(hint("épicerie", groceries_)->score, 1.0, 1e-9);
}

// The learning runs in one transaction with a savepoint per row: the row
// whose update fails leaves nothing (not even its inserted hint), and the
// rows before and after it are learned.
TEST_F(ConfirmImport, AFailedHintSkipsOnlyItsOwnRowAndTheCallSucceeds) {
    profile_.exec("CREATE TRIGGER refuse_hint BEFORE UPDATE ON merchant_category_hints WHEN NEW.merchant = 'boom' "
                  "BEGIN SELECT RAISE(ABORT, 'hint refused'); END");
    auto const answer = confirm("[" + row("Alpha", 100, groceries_) + "," + row("Boom", 100, groceries_) + "," +
                                row("Calm", 100, groceries_) + "]");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(count("expenses"), 3);
    EXPECT_FALSE(hint("boom", groceries_));
    EXPECT_EQ(hint("alpha", groceries_)->usage, 2);
    EXPECT_EQ(hint("calm", groceries_)->usage, 2);
    std::vector<std::string> warnings;
    for (auto const& line : log_.lines())
        if (line.find(" WARN ") != std::string::npos) warnings.push_back(line.substr(line.find("lodra_lib::")));
    EXPECT_EQ(warnings, std::vector<std::string>{"lodra_lib::commands::import: Failed to record merchant hint: "
                                                 "Database error: hint refused"});
    EXPECT_EQ(count("audit_log"), 1);
}

// A profile file in a temp folder with one category, closed again; each
// trial opens it as the program would.
class ConfirmImportFile : public ::testing::Test {
protected:
    ConfirmImportFile() {
        auto connection = db::open_database(file_).value();
        connection.execute("INSERT INTO budget_groups (name) VALUES ('Home')").value();
        connection
            .execute("INSERT INTO budget_categories (group_id, name, target_cents) VALUES (?1, 'Groceries', 100)",
                     connection.last_insert_rowid())
            .value();
        category_ = connection.last_insert_rowid();
    }

    // Two identical purchases and a corrected row, on the given day.
    std::vector<import::ConfirmTransaction> batch(std::string const& date = "2026-03-01") const {
        return {{"Corner Store", 1250, category_, date, std::nullopt},
                {"Corner Store", 1250, category_, date, std::nullopt},
                {"Bistro", 4000, category_, date, category_ + 1}};
    }

    std::int64_t count(char const* table) const {
        auto connection = db::Connection::open(file_).value();
        auto statement = connection.prepare(std::string("SELECT COUNT(*) FROM ") + table).value();
        EXPECT_TRUE(statement.step().value());
        return statement.column_int64(0);
    }

    testing::TempDir dir_;
    std::filesystem::path const file_ = dir_ / "lodra.db";
    std::int64_t category_ = 0;
};

// Calls `act` from inside the connection's own statements when a row is
// inserted into `table`: a temporary trigger (it lives with the connection,
// never in the file) calling a function of the test.
void on_insert(db::Connection& connection, std::string const& table, void (*act)()) {
    auto const call = [](sqlite3_context* context, int, sqlite3_value**) {
        reinterpret_cast<void (*)()>(sqlite3_user_data(context))();
        sqlite3_result_null(context);
    };
    ASSERT_EQ(sqlite3_create_function_v2(connection.handle(), "test_act", 0, SQLITE_UTF8, reinterpret_cast<void*>(act),
                                         call, nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(connection.execute_batch("CREATE TEMP TRIGGER test_act_on_insert AFTER INSERT ON " + table +
                                         " BEGIN SELECT test_act(); END"));
}

// The program is killed after the rows' commit, while it learns or at the
// audit row; after the restart the page sends its kept draft again: the rows
// are there once.
TEST_F(ConfirmImportFile, ABatchSentAgainAfterAKillIsNotStoredTwice) {
    struct Trial {
        char const* table; // the insert that kills the process
        char const* date;  // each trial's own batch
    };
    for (auto const& [table, date] :
         {Trial{"merchant_category_hints", "2026-03-01"}, Trial{"audit_log", "2026-03-02"}}) {
        SCOPED_TRACE(table);
        auto const before = count("expenses");
        pid_t const child = ::fork();
        if (child == 0) {
            storage::DbState state;
            state.lock().value()->connection = db::open_database(file_).value();
            on_insert(*state.lock().value()->connection, table, [] { ::raise(SIGKILL); });
            (void)import::confirm_import(state, batch(date));
            ::_exit(0); // not reached: the insert above kills the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(count("expenses"), before + 3);

        storage::DbState state;
        state.lock().value()->connection = db::open_database(file_).value();
        auto const again = import::confirm_import(state, batch(date));
        ASSERT_TRUE(again) << again.error().display();
        EXPECT_EQ(again->imported_count, 3u);
        EXPECT_EQ(count("expenses"), before + 3);
    }
}

// The disk fills up right after the rows' commit: the learning and the audit
// row fail, the call succeeds (an error would invite saving the rows again),
// and the failures are logged.
TEST_F(ConfirmImportFile, ADiskThatFillsAfterTheCommitStillConfirms) {
    testing::FullDiskVfs::install();
    testing::LogCapture log;
    storage::DbState state;
    {
        auto connection = db::Connection::open_uri(testing::FullDiskVfs::uri(file_)).value();
        ASSERT_TRUE(connection.execute_batch("PRAGMA foreign_keys=ON;"));
        on_insert(connection, "merchant_category_hints", [] { testing::FullDiskVfs::fill(); });
        state.lock().value()->connection = std::move(connection);
    }
    auto const answer = import::confirm_import(state, batch());
    testing::FullDiskVfs::empty();
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->imported_count, 3u);
    EXPECT_EQ(count("expenses"), 3);
    EXPECT_EQ(count("merchant_category_hints"), 0);
    EXPECT_EQ(count("audit_log"), 0);
    std::vector<std::string> levels;
    for (auto const& line : log.lines()) {
        if (line.find(" ERROR ") != std::string::npos || line.find(" WARN ") != std::string::npos)
            levels.push_back(line.substr(line.find("lodra_lib::")));
    }
    EXPECT_EQ(levels, (std::vector<std::string>{
                          "lodra_lib::commands::import: Failed to record merchant hint: Database error: database or "
                          "disk is full",
                          "lodra_lib::commands::import: Failed to write audit log: Database error: database or disk "
                          "is full",
                      }));
    // Sent again once the disk has room: the rows are there once.
    ASSERT_EQ(import::confirm_import(state, batch()).value().imported_count, 3u);
    EXPECT_EQ(count("expenses"), 3);
}

} // namespace
} // namespace lodra::commands
