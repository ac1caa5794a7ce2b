// Expenses in the database: the shared creation path, edits and deletions
// with their balance moves, each in one transaction that leaves nothing
// behind on failure, and the month and latest queries.
#include "db/expense.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "core/money.hpp"
#include "db/budget.hpp"
#include "support/ledger_profile.hpp"

namespace lodra::db::expense {
namespace {

// Follows an expense through its life on a real ledger: creation, edit, deletion and the read
// queries, checking the stored row and the account balances after each step. The functions under
// test report the balance moves they made, and the tests compare that report with the balances
// read back. Refused calls are followed by a check that rows and balances are as before. The
// direction of a move depends on the account type: spending raises a credit card's balance and
// lowers a chequing account's. This lowest balance is what the tests use to provoke the money
// range error.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Starts each test with a live category, a soft-deleted one and a credit card at 1000, and with no
// expenses, so a count of 0 or 1 is conclusive.
class ExpenseCreate : public ::testing::Test {
protected:
    void SetUp() override {
        category_ = profile_.add_category("Groceries");
        deleted_category_ = profile_.add_category("Old", true);
        card_ = profile_.add_account("credit_card", 1000);
    }

    std::int64_t expense_count() { return profile_.scalar("SELECT COUNT(*) FROM expenses"); }

    testing::LedgerProfile profile_;
    std::int64_t category_ = 0;
    std::int64_t deleted_category_ = 0;
    std::int64_t card_ = 0;
};

TEST_F(ExpenseCreate, StoresTheTrimmedMerchantAndChargesTheAccount) {
    // The merchant is wrapped in a no-break space, a plain space and a tab, so trimming has to
    // know Unicode blanks as well as ASCII ones.
    auto const created =
        create_expense(profile_.db(), {"\u00a0 Corner Shop\t", 2500, category_, "2026-03-14", card_}, kSourceManual)
            .value();
    EXPECT_EQ(created.expense.merchant, "Corner Shop");
    EXPECT_EQ(created.expense.amount_cents, 2500);
    EXPECT_EQ(created.expense.budget_category_id, category_);
    EXPECT_EQ(created.expense.account_id, card_);
    EXPECT_EQ(created.expense.date, "2026-03-14");
    EXPECT_EQ(created.expense.source, "manual");
    EXPECT_FALSE(created.expense.created_at.empty());
    // Each change lists the account, the balance before and the balance after. On a credit card
    // the expense is added: 1000 + 2500 = 3500.
    EXPECT_EQ(created.balance_changes, (std::vector<BalanceChange>{{card_, 1000, 3500}}));
    EXPECT_EQ(profile_.balance(card_), 3500);
    // Reading the row back and comparing whole records proves that the returned expense is what
    // was stored, including created_at.
    EXPECT_EQ(get_expense(profile_.db(), created.expense.id).value(), created.expense);
    EXPECT_TRUE(profile_.audit_rows().empty()) << "the creation path leaves auditing to its caller";
}

TEST_F(ExpenseCreate, WithoutAnAccountMovesNoBalance) {
    // One cent is the smallest amount that passes validation, and the source is taken from the
    // caller's argument.
    auto const created =
        create_expense(profile_.db(), {"Rent", 1, category_, "2026-03-01", std::nullopt}, kSourceRecurring).value();
    EXPECT_EQ(created.expense.source, "recurring");
    EXPECT_EQ(created.expense.account_id, std::nullopt);
    EXPECT_TRUE(created.balance_changes.empty());
    EXPECT_EQ(profile_.balance(card_), 1000);
}

TEST_F(ExpenseCreate, ManualPathDropsTheChanges) {
    // This wrapper returns the expense itself rather than a record with balance changes, and sets
    // the manual source on its own.
    auto const expense =
        create_manual_expense(profile_.db(), {"Cafe", 450, category_, "2026-03-02", std::nullopt}).value();
    EXPECT_EQ(expense.source, "manual");
    EXPECT_EQ(expense_count(), 1);
}

// Case tables are built before any fixture has opened a database, so real ids are not known yet.
// The two int codes say which kind of id the test should fill in.
struct RefusalCase {
    char const* label;
    NewExpense input; // category and account ids are patched in by the test
    int category;     // 0 active, 1 soft-deleted, 2 missing
    int account;      // 0 none, 1 the card, 2 missing
    AppError error;
};

class ExpenseCreateRefusal : public ExpenseCreate, public ::testing::WithParamInterface<RefusalCase> {};

// Fills in the ids and calls the shared creation path. Because nearly all cases attach the card,
// an unchanged balance of 1000 shows that the refusal came without a lasting charge.
TEST_P(ExpenseCreateRefusal, StoresNothingAndMovesNoBalance) {
    auto const& c = GetParam();
    NewExpense input = c.input;
    // The profile has just a handful of rows, so 999 names no category and, below, no account.
    // Account code 0 keeps the empty account that with() set.
    input.budget_category_id = c.category == 0 ? category_ : c.category == 1 ? deleted_category_ : 999;
    if (c.account == 1) input.account_id = card_;
    if (c.account == 2) input.account_id = 999;
    auto const outcome = create_expense(profile_.db(), input, kSourceManual);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    EXPECT_EQ(expense_count(), 0);
    EXPECT_EQ(profile_.balance(card_), 1000);
}

// Builds an input with category 0 and no account, both meant to be replaced or kept by the refusal
// test according to its codes.
NewExpense with(char const* merchant, std::int64_t amount, char const* date) {
    return {merchant, amount, 0, date, std::nullopt};
}

// Each of the first twelve cases breaks one rule. The last two break several at once to fix the
// order of the checks: merchant, then amount, then date, so the caller sees the first problem.
// 2026-02-30 has the right shape but is no calendar day, and 2026-3-1 is a real day in the wrong
// shape; both get the same message. An empty date has a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpenseCreateRefusal,
    ::testing::Values(RefusalCase{"blank_merchant", with("   ", 100, "2026-03-01"), 0, 1,
                                  AppError::validation("Merchant name is required", "merchant")},
                      RefusalCase{"unicode_blank_merchant", with("\u2002\u205f\u00a0", 100, "2026-03-01"), 0, 1,
                                  AppError::validation("Merchant name is required", "merchant")},
                      RefusalCase{"zero_amount", with("Shop", 0, "2026-03-01"), 0, 1,
                                  AppError::validation("Amount must be greater than 0", "amount_cents")},
                      RefusalCase{"negative_amount", with("Shop", -5, "2026-03-01"), 0, 1,
                                  AppError::validation("Amount must be greater than 0", "amount_cents")},
                      RefusalCase{"empty_date", with("Shop", 100, ""), 0, 1,
                                  AppError::validation("Date is required", "date")},
                      RefusalCase{"impossible_date", with("Shop", 100, "2026-02-30"), 0, 1,
                                  AppError::validation("Date must be in YYYY-MM-DD format", "date")},
                      RefusalCase{"unpadded_date", with("Shop", 100, "2026-3-1"), 0, 1,
                                  AppError::validation("Date must be in YYYY-MM-DD format", "date")},
                      RefusalCase{"words_for_a_date", with("Shop", 100, "yesterday"), 0, 1,
                                  AppError::validation("Date must be in YYYY-MM-DD format", "date")},
                      RefusalCase{"date_with_blank", with("Shop", 100, " 2026-03-01"), 0, 1,
                                  AppError::validation("Date must be in YYYY-MM-DD format", "date")},
                      RefusalCase{"soft_deleted_category", with("Shop", 100, "2026-03-01"), 1, 1,
                                  AppError::validation("Budget category not found", "budget_category_id")},
                      RefusalCase{"missing_category", with("Shop", 100, "2026-03-01"), 2, 1,
                                  AppError::validation("Budget category not found", "budget_category_id")},
                      RefusalCase{"missing_account", with("Shop", 100, "2026-03-01"), 0, 2,
                                  AppError::validation("Account not found", "account_id")},
                      RefusalCase{"merchant_checked_before_amount", with("", -1, ""), 0, 1,
                                  AppError::validation("Merchant name is required", "merchant")},
                      RefusalCase{"amount_checked_before_date", with("Shop", 0, ""), 0, 1,
                                  AppError::validation("Amount must be greater than 0", "amount_cents")}),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(ExpenseCreate, BalanceOverflowRollsTheRowBack) {
    // Replaces the fixture's 1000, so the range error arises on the account side even though the
    // expense itself passes validation.
    profile_.set_balance(card_, kMin);
    auto const outcome = create_expense(profile_.db(), {"Shop", 100, category_, "2026-03-01", card_}, kSourceManual);
    // The range error is tied to the amount field, the one the user can change.
    EXPECT_EQ(outcome.error(), AppError::validation(money::kOutOfRangeMessage, "amount_cents"));
    // The insert and the balance move share one fate: with the charge refused, no expense may
    // remain.
    EXPECT_EQ(expense_count(), 0);
    EXPECT_EQ(profile_.balance(card_), kMin);
}

TEST_F(ExpenseCreate, JsonKeysFollowTheRecordOrderWithNullAccount) {
    // Built by hand, since the conversion needs no stored row. The comparison is on text, so it
    // fixes the order of the keys as well as their values.
    Expense expense{3, "Shop", 250, 4, std::nullopt, "2026-03-01", "import", "2026-03-01 10:00:00"};
    EXPECT_EQ(json::to_compact(expense.to_json()).value(),
              R"({"id":3,"merchant":"Shop","amount_cents":250,"budget_category_id":4,"account_id":null,)"
              R"("date":"2026-03-01","source":"import","created_at":"2026-03-01 10:00:00"})");
    expense.account_id = 9;
    // A set account appears as a plain number without quotes; without one the key stays present
    // and holds null.
    EXPECT_NE(json::to_compact(expense.to_json()).value().find(R"("account_id":9,)"), std::string::npos);
}

TEST_F(ExpenseCreate, CategoryIsActiveOnlyForLiveRows) {
    EXPECT_TRUE(budget::category_is_active(profile_.db(), category_).value());
    EXPECT_FALSE(budget::category_is_active(profile_.db(), deleted_category_).value());
    // An unknown id is an ordinary false, not an error, so the caller cannot tell missing from
    // soft-deleted and answers both alike.
    EXPECT_FALSE(budget::category_is_active(profile_.db(), 999).value());
    // No account counts as acceptable, which is what lets an expense be stored without one.
    EXPECT_TRUE(account::account_exists(profile_.db(), std::nullopt));
    EXPECT_TRUE(account::account_exists(profile_.db(), card_));
}

// ------------------------------------------------------------------ edits

enum class Side { None, A, B };

// Describes one edit: both accounts' balances before it, where the expense sat and for how much,
// where it goes, and the balances expected afterwards. Both accounts have type_a, so no case mixes
// types. change_count is the number of balance changes reported.
struct EditCase {
    char const* label;
    char const* type_a;
    std::int64_t start_a;
    std::int64_t start_b;
    Side old_side;
    std::int64_t old_amount;
    Side new_side;
    std::int64_t new_amount;
    std::int64_t end_a;
    std::int64_t end_b;
    std::size_t change_count;
};

class ExpenseEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(ExpenseEdit, MovesBalancesByTheEditRules) {
    auto const& c = GetParam();
    testing::LedgerProfile profile;
    auto const category = profile.add_category();
    auto const a = profile.add_account(c.type_a, c.start_a);
    auto const b = profile.add_account(c.type_a, c.start_b);
    // Turns the symbolic side into a real id, which exists only after the accounts above have been
    // added.
    auto const side = [&](Side s) -> std::optional<std::int64_t> {
        if (s == Side::None) return std::nullopt;
        return s == Side::A ? a : b;
    };
    // This helper stores the row without touching the balance, so start_a and start_b are the
    // balances the edit really meets.
    auto const id = profile.add_expense(category, c.old_amount, side(c.old_side));

    auto const changed =
        update_expense(profile.db(), id, {"Shop", c.new_amount, category, "2026-03-10", side(c.new_side)});
    ASSERT_TRUE(changed) << changed.error().message();
    // Compares the stored balances, while the next checks look at the reported changes, so a
    // report that differs from the database fails.
    EXPECT_EQ(profile.balance(a), c.end_a);
    EXPECT_EQ(profile.balance(b), c.end_b);
    EXPECT_EQ(changed->balance_changes.size(), c.change_count);
    EXPECT_EQ(changed->old_expense.amount_cents, c.old_amount);
    EXPECT_EQ(changed->new_expense.amount_cents, c.new_amount);
    EXPECT_EQ(changed->new_expense.account_id, side(c.new_side));
}

// An edit takes the old amount back and applies the new one. Chequing 5000 with 1000 raised to
// 1500 ends at 5000 + 1000 - 1500 = 4500; a card at 500 with 1000 cut to 400 ends at 500 - 1000 +
// 400 = -100. On one account this is reported as a single change, across two accounts as two, and
// an edit with the same account and amount reports none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpenseEdit,
    ::testing::Values(
        EditCase{"unchanged_on_card_moves_nothing", "credit_card", 10, 0, Side::A, 20, Side::A, 20, 10, 0, 0},
        EditCase{"unchanged_on_chequing_moves_nothing", "chequing", 100, 0, Side::A, 20, Side::A, 20, 100, 0, 0},
        EditCase{"amount_up_on_same_account", "chequing", 5000, 0, Side::A, 1000, Side::A, 1500, 4500, 0, 1},
        EditCase{"amount_down_on_same_card", "credit_card", 500, 0, Side::A, 1000, Side::A, 400, -100, 0, 1},
        EditCase{"moved_between_accounts", "chequing", 0, 0, Side::A, 1000, Side::B, 1200, 1000, -1200, 2},
        EditCase{"moved_between_cards", "credit_card", 500, 0, Side::A, 20, Side::B, 20, 480, 20, 2},
        EditCase{"account_removed_refunds", "chequing", 0, 0, Side::A, 1000, Side::None, 1000, 1000, 0, 1},
        EditCase{"account_added_charges", "chequing", 0, 0, Side::None, 1000, Side::B, 1000, 0, -1000, 1},
        EditCase{"no_account_either_side", "chequing", 0, 0, Side::None, 1000, Side::None, 900, 0, 0, 0}),
    [](auto const& info) { return std::string(info.param.label); });

// Sets up an expense of 50 on the first of two chequing accounts and a single check that nothing
// has moved. The tests try to shift it to the second account, so a partial edit would leave traces
// on either side.
class ExpenseEditFailure : public ::testing::Test {
protected:
    void SetUp() override {
        category_ = profile_.add_category();
        a_ = profile_.add_account("chequing", 100);
        b_ = profile_.add_account("chequing", 200);
        id_ = profile_.add_expense(category_, 50, a_, "2026-03-10", "Shop");
        // A marker no real timestamp can equal. If an account is written and its time stamped, the
        // marker is lost, even when the balance happens to come out the same.
        profile_.exec("UPDATE accounts SET updated_at = 'before'");
    }

    // Call it after each refused edit. It expects b_ at 200, so a test that changed that balance
    // must put it back first.
    void expect_untouched() {
        EXPECT_EQ(profile_.balance(a_), 100);
        EXPECT_EQ(profile_.balance(b_), 200);
        EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM accounts WHERE updated_at = 'before'"), 2);
        auto const expense = get_expense(profile_.db(), id_).value();
        EXPECT_EQ(expense.merchant, "Shop");
        EXPECT_EQ(expense.amount_cents, 50);
        EXPECT_EQ(expense.account_id, a_);
    }

    testing::LedgerProfile profile_;
    std::int64_t category_ = 0, a_ = 0, b_ = 0, id_ = 0;
};

TEST_F(ExpenseEditFailure, OverflowOnTheNewAccountUndoesTheRefund) {
    profile_.set_balance(b_, kMin);
    // The expense moves from a_ to b_. Giving 50 back to a_ would make it 150, and charging 60 to
    // b_ would go below the lowest 64-bit value, so the refund must not survive the failure.
    auto const outcome = update_expense(profile_.db(), id_, {"Other", 60, category_, "2026-03-11", b_});
    EXPECT_EQ(outcome.error(), AppError::validation(money::kOutOfRangeMessage, "amount_cents"));
    // Restores what the test itself changed. This helper leaves updated_at alone, so the marker
    // count of 2 still holds.
    profile_.set_balance(b_, 200);
    expect_untouched();
}

TEST_F(ExpenseEditFailure, FailingRowUpdateUndoesTheBalanceMoves) {
    // Lets validation and balances pass and fails just the write to expenses. RAISE(ABORT) undoes
    // the current statement but leaves the transaction open, so the balance moves vanish only if
    // update_expense rolls back.
    profile_.exec("CREATE TRIGGER block_edit BEFORE UPDATE ON expenses BEGIN SELECT RAISE(ABORT, 'edit blocked'); END");
    auto const outcome = update_expense(profile_.db(), id_, {"Other", 60, category_, "2026-03-11", b_});
    EXPECT_EQ(outcome.error(), AppError::database("edit blocked"));
    expect_untouched();
}

TEST_F(ExpenseEditFailure, RefusalsChangeNothing) {
    auto const deleted = profile_.add_category("Gone", true);
    // Kept local because the inputs need ids from SetUp, which a static case table could not hold.
    struct Refusal {
        ExpenseUpdate input;
        std::int64_t id;
        // Expected error, compared in full: kind, message and field. A missing expense is a
        // database error without a field, while bad input is a validation error naming one.
        AppError error;
    } const refusals[] = {
        {{" ", 60, category_, "2026-03-11", b_}, id_, AppError::validation("Merchant name is required", "merchant")},
        {{"Shop", 0, category_, "2026-03-11", b_},
         id_,
         AppError::validation("Amount must be greater than 0", "amount_cents")},
        {{"Shop", 60, category_, "", b_}, id_, AppError::validation("Date is required", "date")},
        {{"Shop", 60, category_, "2026-13-01", b_},
         id_,
         AppError::validation("Date must be in YYYY-MM-DD format", "date")},
        {{"Shop", 60, category_, "2026-03-11", b_}, id_ + 1, AppError::database("Expense not found")},
        {{"Shop", 60, deleted, "2026-03-11", b_},
         id_,
         AppError::validation("Budget category not found", "budget_category_id")},
        {{"Shop", 60, category_, "2026-03-11", b_ + 10}, id_, AppError::validation("Account not found", "account_id")},
    };
    // Runs against one profile in sequence, so the check inside the loop stops a trace of one
    // refusal from being blamed on the next.
    for (auto const& refusal : refusals) {
        EXPECT_EQ(update_expense(profile_.db(), refusal.id, refusal.input).error(), refusal.error)
            << refusal.error.message();
        expect_untouched();
    }
}

TEST_F(ExpenseEditFailure, SoftDeletedCategoryBlocksEditsButNotDeletion) {
    profile_.exec("UPDATE budget_categories SET deleted_at = '2026-03-12' WHERE id = ?1", category_);
    // The category is checked even though the edit keeps the one already stored, so such an
    // expense can be saved again only after moving it to a live category.
    EXPECT_EQ(update_expense(profile_.db(), id_, {"Shop", 50, category_, "2026-03-10", a_}).error(),
              AppError::validation("Budget category not found", "budget_category_id"));
    auto const moved = profile_.add_category("Fresh");
    EXPECT_TRUE(update_expense(profile_.db(), id_, {"Shop", 50, moved, "2026-03-10", a_}));
    profile_.exec("UPDATE budget_categories SET deleted_at = '2026-03-12' WHERE id = ?1", moved);
    // Deletion does not look at the category, so an expense in a retired one can still be removed.
    EXPECT_TRUE(delete_expense(profile_.db(), id_));
}

// --------------------------------------------------------------- deletion

TEST(ExpenseDelete, RefundsTheAccountAndRemovesTheRow) {
    testing::LedgerProfile profile;
    auto const category = profile.add_category();
    auto const account = profile.add_account("chequing", 0);
    auto const id = profile.add_expense(category, 700, account);
    // The balance was never charged, so the refund takes it from 0 to 700; on chequing, undoing an
    // expense adds.
    EXPECT_EQ(delete_expense(profile.db(), id).value(), (std::vector<BalanceChange>{{account, 0, 700}}));
    EXPECT_EQ(profile.balance(account), 700);
    EXPECT_EQ(profile.scalar("SELECT COUNT(*) FROM expenses"), 0);
    // A second deletion is an error rather than a silent success, so the refund cannot be applied
    // twice.
    EXPECT_EQ(delete_expense(profile.db(), id).error(), AppError::database("Expense not found"));
}

TEST(ExpenseDelete, AfterItsAccountWasDeletedMovesNothing) {
    testing::LedgerProfile profile;
    auto const category = profile.add_category();
    auto const account = profile.add_account("chequing", 0);
    auto const other = profile.add_account("chequing", 50);
    auto const id = profile.add_expense(category, 700, account);
    // Removing the account keeps the expense and empties its account_id, as the next check shows.
    profile.exec("DELETE FROM accounts WHERE id = ?1", account);
    EXPECT_EQ(get_expense(profile.db(), id).value().account_id, std::nullopt);
    // With no account left there is nothing to refund: the deletion succeeds and reports an empty
    // list.
    EXPECT_TRUE(delete_expense(profile.db(), id).value().empty());
    EXPECT_EQ(profile.balance(other), 50);
}

// ---------------------------------------------------------------- queries

TEST(ExpenseQueries, MonthListIsTheTextRangeNewestFirst) {
    testing::LedgerProfile profile;
    auto const category = profile.add_category();
    // The profile helper takes no creation time, so it is set afterwards, giving the two rows of
    // 31 December a known order.
    auto const add = [&](char const* date, char const* created_at) {
        auto const id = profile.add_expense(category, 100, std::nullopt, date);
        profile.exec("UPDATE expenses SET created_at = ?1 WHERE id = ?2", created_at, id);
        return id;
    };
    // This row and the one of 1 January lie one day outside the month on either side, so a bound
    // that is off by a day would pull one in.
    add("2024-11-30", "2024-11-30 10:00:00");
    auto const first = add("2024-12-01", "2024-12-01 10:00:00");
    auto const early = add("2024-12-31", "2024-12-31 08:00:00");
    auto const late = add("2024-12-31", "2024-12-31 09:00:00");
    add("2025-01-01", "2025-01-01 10:00:00");

    std::vector<std::int64_t> ids;
    auto const december = list_expenses_for_month(profile.db(), 2024, 12).value();
    for (auto const& expense : december) ids.push_back(expense.id);
    // Newest date first, and within 31 December the 09:00 row before the 08:00 one.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{late, early, first}));
    // A month that does not exist is not refused; no stored date falls in its range, so the list
    // is empty.
    EXPECT_TRUE(list_expenses_for_month(profile.db(), 2024, 13).value().empty());
    // These two calls use the largest month and the largest year. Adding one to either in 32 bits
    // would wrap or overflow, and the answer must still be an empty list.
    EXPECT_TRUE(list_expenses_for_month(profile.db(), 2024, std::numeric_limits<std::uint32_t>::max()).value().empty());
    EXPECT_TRUE(list_expenses_for_month(profile.db(), std::numeric_limits<std::int32_t>::max(), 12).value().empty());
}

TEST(ExpenseQueries, LatestIsTheNewestDateThenTheHighestId) {
    testing::LedgerProfile profile;
    // An empty table is a success holding no expense, not an error.
    EXPECT_EQ(latest_expense(profile.db()).value(), std::nullopt);
    auto const category = profile.add_category();
    profile.add_expense(category, 100, std::nullopt, "2026-03-09");
    profile.add_expense(category, 100, std::nullopt, "2026-03-10");
    auto const second = profile.add_expense(category, 100, std::nullopt, "2026-03-10");
    // Inserted last with an older date, so the highest id alone would pick the wrong row; the id
    // only decides between the two of 10 March.
    profile.add_expense(category, 100, std::nullopt, "2026-03-01");
    EXPECT_EQ(latest_expense(profile.db()).value()->id, second);
}

} // namespace
} // namespace lodra::db::expense
