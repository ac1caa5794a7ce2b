// "confirm_import" through the dispatcher on a real profile: refusals before
// any write and in their order, the stored expenses and the audit row, and
// the merchant hints learned over successive confirmations.
#include <cmath>

#include <gtest/gtest.h>

#include "commands/import.hpp"
#include "commands/registry.hpp"
#include "support/ledger_profile.hpp"
#include "support/log_capture.hpp"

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

TEST_F(ConfirmImport, AFailedAuditInsertIsReportedButTheExpensesStay) {
    profile_.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log "
                  "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    auto const answer = confirm("[" + row("Shop", 100, groceries_) + "]");
    EXPECT_FALSE(answer.resolved());
    EXPECT_EQ(answer.text, R"({"message":"audit refused","type":"database"})");
    EXPECT_EQ(count("expenses"), 1);
    EXPECT_EQ(count("merchant_category_hints"), 1);
}

TEST_F(ConfirmImport, LearnsAcceptedCategoriesAndCorrections) {
    // First sight, no suggestion: inserted, then raised once.
    ASSERT_TRUE(confirm("[" + row("Shop", 100, groceries_) + "]").resolved());
    auto first = hint("shop", groceries_).value();
    EXPECT_DOUBLE_EQ(first.score, 1.0);
    EXPECT_EQ(first.usage, 2);

    // Corrected from groceries to dining, again and again: dining at 1.0, the
    // others multiplied by 0.7 down to 0.1.
    auto const corrected = row(" SHOP ", 100, dining_, "2026-03-01", std::to_string(groceries_));
    std::vector<double> const expected_scores = {0.7, 0.49, 0.343, 0.2401, 0.16807, 0.117649, 0.1, 0.1};
    for (std::size_t step = 0; step < expected_scores.size(); ++step) {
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

TEST_F(ConfirmImport, AFailedHintIsLoggedAndTheCallSucceeds) {
    profile_.exec("CREATE TRIGGER refuse_hint BEFORE INSERT ON merchant_category_hints WHEN NEW.merchant = 'boom' "
                  "BEGIN SELECT RAISE(ABORT, 'hint refused'); END");
    auto const answer = confirm("[" + row("Boom", 100, groceries_) + "," + row("Calm", 100, groceries_) + "]");
    ASSERT_TRUE(answer.resolved()) << answer.text;
    EXPECT_EQ(count("expenses"), 2);
    EXPECT_FALSE(hint("boom", groceries_));
    EXPECT_EQ(hint("calm", groceries_)->usage, 2);
    auto const lines = log_.lines();
    auto const warning = std::find_if(lines.begin(), lines.end(),
                                      [](auto const& line) { return line.find(" WARN ") != std::string::npos; });
    ASSERT_NE(warning, lines.end());
    EXPECT_NE(
        warning->find("lodra_lib::commands::import: Failed to record merchant hint: Database error: hint refused"),
        std::string::npos)
        << *warning;
}

} // namespace
} // namespace lodra::commands
