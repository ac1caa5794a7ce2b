// Accounts in the database: input validation, the rows as stored, the
// balance rules (credit-card magnitude, plain rule, checked arithmetic) and
// the two sums other domains read.
#include "db/account.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "core/money.hpp"
#include "db/projects.hpp"
#include "support/ledger_profile.hpp"

namespace lodra::db::account {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The magnitude of kMin is one more than kMax, so it has no positive counterpart in 64 bits.
// Several cases below rest on that.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// ------------------------------------------------------------- validation

struct InputCase {
    // The label becomes the last part of the GoogleTest name, so it must be unique in its group
    // and hold nothing but letters, digits and underscores.
    char const* label;
    AccountInput input;
    std::optional<AppError> error; // nothing: accepted
};

class AccountValidation : public ::testing::TestWithParam<InputCase> {};

// The order shows in the inputs with two faults: a blank name with a blank institution reports the
// name, and the type "cash" with the currency "EUR" reports the type. Swapping two checks in
// validate_account_input would change those errors.
TEST_P(AccountValidation, ChecksNameInstitutionTypeCurrencyInThatOrder) {
    auto const& c = GetParam();
    auto const outcome = validate_account_input(c.input);
    if (c.error) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), *c.error);
    } else {
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on an accepted input.
        ASSERT_TRUE(outcome) << outcome.error().message();
    }
}

// Aggregate initialisation goes by position, so the arguments must keep the field order of
// AccountInput: name, institution, type, currency.
AccountInput input(char const* name, char const* institution, char const* type, char const* currency) {
    return {name, institution, type, currency};
}

// Blank means empty after Unicode trimming, so U+00A0, U+3000, U+2028 and U+2003 count as blank.
// Type and currency are compared exactly, without trimming or case folding: " savings" is refused
// and its leading blank is repeated in the message, which therefore has two spaces after the
// colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountValidation,
    ::testing::Values(InputCase{"all_eight_types_shape", input("Main", "Bank", "non_registered", "USD"), std::nullopt},
                      InputCase{"blank_name", input(" \t\n", "Bank", "chequing", "CAD"),
                                AppError::validation("Account name is required", "name")},
                      InputCase{"no_break_and_ideographic_spaces_are_blank",
                                input("\u00a0\u3000\u2028", "Bank", "chequing", "CAD"),
                                AppError::validation("Account name is required", "name")},
                      InputCase{"blank_name_and_institution_reports_name", input("", "  ", "chequing", "CAD"),
                                AppError::validation("Account name is required", "name")},
                      InputCase{"blank_institution", input("Main", "\u2003", "chequing", "CAD"),
                                AppError::validation("Institution is required", "institution")},
                      InputCase{"blank_institution_and_bad_type_reports_institution",
                                input("Main", "", "Chequing", "CAD"),
                                AppError::validation("Institution is required", "institution")},
                      InputCase{"capital_type", input("Main", "Bank", "Chequing", "CAD"),
                                AppError::validation("Invalid account type: Chequing", "account_type")},
                      InputCase{"type_with_leading_blank", input("Main", "Bank", " savings", "CAD"),
                                AppError::validation("Invalid account type:  savings", "account_type")},
                      InputCase{"blank_instead_of_underscore", input("Main", "Bank", "credit card", "CAD"),
                                AppError::validation("Invalid account type: credit card", "account_type")},
                      InputCase{"bad_type_and_currency_reports_type", input("Main", "Bank", "cash", "EUR"),
                                AppError::validation("Invalid account type: cash", "account_type")},
                      InputCase{"lower_case_currency", input("Main", "Bank", "tfsa", "cad"),
                                AppError::validation("Invalid currency: cad", "currency")},
                      InputCase{"empty_currency", input("Main", "Bank", "tfsa", ""),
                                AppError::validation("Invalid currency: ", "currency")}),
    [](auto const& info) { return std::string(info.param.label); });

// The parameterised suite runs as Cases/AccountValidation, so this plain TEST forms a suite of its
// own under the bare name. It walks through every pair of type and currency, which means a word
// added to either list is covered without a new row.
TEST(AccountValidation, EveryTypeWordAndCurrencyIsAccepted) {
    for (auto type : kAccountTypes)
        for (auto currency : kCurrencies)
            EXPECT_TRUE(validate_account_input({"A", "B", std::string(type), std::string(currency)})) << type;
}

// ----------------------------------------------------------------- rows

class AccountRows : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for every test, so each one starts with its own
    // profile. The unqualified testing:: is the project's support namespace, which is why
    // GoogleTest itself is written ::testing:: in this namespace.
    testing::LedgerProfile profile_;
    Connection& db() { return profile_.db(); }
};

TEST_F(AccountRows, CreateStoresTrimmedTextAndZeroBalance) {
    auto const account = create_account(db(), {"\u00a0 Everyday \t", " Big Bank\u3000", "chequing", "CAD"}).value();
    EXPECT_EQ(account.name, "Everyday");
    EXPECT_EQ(account.institution, "Big Bank");
    EXPECT_EQ(account.account_type, "chequing");
    EXPECT_EQ(account.currency, "CAD");
    EXPECT_EQ(account.balance_cents, 0);
    EXPECT_EQ(account.created_at, account.updated_at);
    // Reading the row back compares the whole record, so a field that create_account returned but
    // did not store would show here.
    EXPECT_EQ(get_account(db(), account.id).value(), account);
}

TEST_F(AccountRows, InvalidInputWritesNothing) {
    EXPECT_FALSE(create_account(db(), {"", "Bank", "chequing", "CAD"}));
    // Zero is the right count because no account was added to this test's profile before.
    EXPECT_EQ(profile_.scalar("SELECT COUNT(*) FROM accounts"), 0);
}

TEST_F(AccountRows, JsonKeysFollowTheRecordOrder) {
    Account const account{7, "Main", "Bank", "savings", "USD", -5, "2026-03-14 09:00:00", "2026-03-14 10:00:00"};
    // The text is compared as a whole, so the order of the keys counts as well as their values.
    // The two raw literals are joined into one string.
    EXPECT_EQ(json::to_compact(account.to_json()).value(),
              R"({"id":7,"name":"Main","institution":"Bank","account_type":"savings","currency":"USD",)"
              R"("balance_cents":-5,"created_at":"2026-03-14 09:00:00","updated_at":"2026-03-14 10:00:00"})");
}

// Capitals sort before small letters by byte value (Z is 5A, a is 61), which puts alpha last. A
// case-insensitive order would put it first, and the order of insertion (alpha, Zeta, Beta)
// differs from both.
TEST_F(AccountRows, ListIsByteOrderedByName) {
    profile_.add_account("chequing", 0, "CAD", "alpha");
    profile_.add_account("chequing", 0, "CAD", "Zeta");
    profile_.add_account("chequing", 0, "CAD", "Beta");
    std::vector<std::string> names;
    auto const accounts = list_accounts(db()).value();
    for (auto const& account : accounts) names.push_back(account.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
}

TEST_F(AccountRows, MissingRowsAreReportedByEachOperation) {
    EXPECT_EQ(get_account(db(), 42).error(), AppError::database("Query returned no rows"));
    EXPECT_EQ(update_account(db(), 42, {"A", "B", "chequing", "CAD"}).error(), AppError::database("Account not found"));
    // The same missing id with a blank name gives the validation error, so the input is checked
    // before the row is looked for.
    EXPECT_EQ(update_account(db(), 42, {" ", "B", "chequing", "CAD"}).error(),
              AppError::validation("Account name is required", "name"));
    EXPECT_EQ(delete_account(db(), 42).error(), AppError::database("Account not found"));
    EXPECT_EQ(set_account_balance(db(), 42, 100).error(), AppError::database("Account not found"));
}

TEST_F(AccountRows, UpdateKeepsBalanceAndCreationTime) {
    auto const id = profile_.add_account("chequing", 1234);
    // The times are texts in whole seconds. Without setting them back, an update in the same
    // second as the insert could leave updated_at unchanged, and the last check could not tell
    // that from a missing update.
    profile_.exec("UPDATE accounts SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'");
    auto const account = update_account(db(), id, {" New ", " Other ", "savings", "USD"}).value();
    EXPECT_EQ(account.name, "New");
    EXPECT_EQ(account.institution, "Other");
    EXPECT_EQ(account.account_type, "savings");
    EXPECT_EQ(account.currency, "USD");
    EXPECT_EQ(account.balance_cents, 1234);
    EXPECT_EQ(account.created_at, "2020-01-01 00:00:00");
    EXPECT_NE(account.updated_at, "2020-01-01 00:00:00");
}

TEST_F(AccountRows, SetBalanceStoresAnyValueAndGivesTheOldOne) {
    auto const id = profile_.add_account("credit_card", 500);
    // The account is a credit card, yet no sign rule is applied: the value is stored as given. The
    // old balances are 500, -5, 0 and kMax in turn, each one the value stored by the round before.
    // The explicit types let the list have a single element type.
    for (std::int64_t const value : {std::int64_t{-5}, std::int64_t{0}, kMax, kMin}) {
        auto const before = profile_.balance(id);
        auto const outcome = set_account_balance(db(), id, value).value();
        EXPECT_EQ(outcome.old_balance_cents, before);
        EXPECT_EQ(outcome.account.balance_cents, value);
        EXPECT_EQ(profile_.balance(id), value);
    }
}

TEST_F(AccountRows, DecimalTextHasSignAndNoGrouping) {
    EXPECT_EQ(decimal_text(-5), "-5");
    EXPECT_EQ(decimal_text(0), "0");
    EXPECT_EQ(decimal_text(1234567), "1234567");
    // Negating kMin overflows, so its digits cannot be had by printing a minus sign and then the
    // negated value in 64 bits.
    EXPECT_EQ(decimal_text(kMin), "-9223372036854775808");
}

// ------------------------------------------------------- balance rules

struct FlowCase {
    char const* label;
    char const* account_type;
    std::int64_t stored;
    Flow flow;
    // The direction comes from the flow; the cases give the amount itself without a sign.
    std::int64_t amount;
    std::int64_t expected;
};

class BalanceFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(BalanceFlow, MovesTheStoredBalance) {
    auto const& c = GetParam();
    testing::LedgerProfile profile;
    auto const id = profile.add_account(c.account_type, c.stored);
    // The result names the account with its balance before and after the change. The row is then
    // read separately, so a correct return value without a write, or a write of another value,
    // fails.
    auto const change = apply_balance_delta(profile.db(), id, c.flow, c.amount).value();
    EXPECT_EQ(change, (BalanceChange{id, c.stored, c.expected}));
    EXPECT_EQ(profile.balance(id), c.expected);
}

// A card is moved by its magnitude: an outflow adds to it, an inflow takes from it, and the old
// sign is put back. From -500 an outflow of 20 gives -(500 + 20) = -520, and an inflow of 600
// gives -(500 - 600) = 100. Zero counts as positive, so an inflow of 20 gives -20.
INSTANTIATE_TEST_SUITE_P(
    CreditCardWorkedValues, BalanceFlow,
    ::testing::Values(FlowCase{"positive_outflow", "credit_card", 500, Flow::Outflow, 20, 520},
                      FlowCase{"positive_inflow", "credit_card", 500, Flow::Inflow, 100, 400},
                      FlowCase{"positive_inflow_crossing_zero", "credit_card", 500, Flow::Inflow, 600, -100},
                      FlowCase{"negative_outflow", "credit_card", -500, Flow::Outflow, 20, -520},
                      FlowCase{"negative_inflow", "credit_card", -500, Flow::Inflow, 100, -400},
                      FlowCase{"negative_inflow_crossing_zero", "credit_card", -500, Flow::Inflow, 600, 100},
                      FlowCase{"zero_outflow", "credit_card", 0, Flow::Outflow, 20, 20},
                      FlowCase{"zero_inflow", "credit_card", 0, Flow::Inflow, 20, -20}),
    [](auto const& info) { return std::string(info.param.label); });

// Other types simply add an inflow and subtract an outflow, whatever the sign: -100 less 30 is
// -130. The last row is a card at the edge: the magnitude of kMin + 1 is kMax, an inflow of 1
// leaves kMax - 1, and the sign makes that kMin + 2. An amount of zero still yields a change
// record, 70 to 70.
INSTANTIATE_TEST_SUITE_P(PlainRule, BalanceFlow,
                         ::testing::Values(FlowCase{"savings_below_zero", "savings", 1000, Flow::Outflow, 1500, -500},
                                           FlowCase{"chequing_inflow", "chequing", -200, Flow::Inflow, 500, 300},
                                           FlowCase{"tfsa", "tfsa", 100, Flow::Outflow, 30, 70},
                                           FlowCase{"rrsp", "rrsp", -100, Flow::Outflow, 30, -130},
                                           FlowCase{"fhsa", "fhsa", 0, Flow::Inflow, 30, 30},
                                           FlowCase{"crypto", "crypto", 5, Flow::Outflow, 10, -5},
                                           FlowCase{"non_registered", "non_registered", -5, Flow::Inflow, 10, 5},
                                           FlowCase{"zero_amount_still_a_change", "chequing", 70, Flow::Outflow, 0, 70},
                                           FlowCase{"near_the_top", "chequing", kMax - 1, Flow::Inflow, 1, kMax},
                                           FlowCase{"near_the_bottom", "chequing", kMin + 1, Flow::Outflow, 1, kMin},
                                           FlowCase{"card_at_most_negative_plus_one", "credit_card", kMin + 1,
                                                    Flow::Inflow, 1, kMin + 2}),
                         [](auto const& info) { return std::string(info.param.label); });

struct OverflowCase {
    char const* label;
    char const* account_type;
    std::int64_t stored;
    Flow flow;
    std::int64_t amount;
};

class BalanceOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(BalanceOverflow, IsRefusedOnTheAmountAndWritesNothing) {
    auto const& c = GetParam();
    testing::LedgerProfile profile;
    auto const id = profile.add_account(c.account_type, c.stored);
    // A marker no clock would write. If the refused call had updated the row, even with the same
    // balance, a new time stamp would replace it and the count below would be zero.
    profile.exec("UPDATE accounts SET updated_at = 'before'");
    auto const outcome = apply_balance_delta(profile.db(), id, c.flow, c.amount);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), AppError::validation(money::kOutOfRangeMessage, "amount_cents"));
    EXPECT_EQ(profile.balance(id), c.stored);
    EXPECT_EQ(profile.scalar("SELECT COUNT(*) FROM accounts WHERE updated_at = 'before'"), 1);
}

// The huge outflow ends just one below the range: -2 - kMax is kMin - 1. In the last row the
// signed result, kMin, would fit, but the card rule works on the magnitude, and kMax + 1 does not.
// The row with kMin fails before any adding, since its magnitude cannot be held.
INSTANTIATE_TEST_SUITE_P(
    Cases, BalanceOverflow,
    ::testing::Values(OverflowCase{"chequing_above_the_top", "chequing", kMax, Flow::Inflow, 1},
                      OverflowCase{"savings_below_the_bottom", "savings", kMin, Flow::Outflow, 1},
                      OverflowCase{"huge_outflow", "chequing", -2, Flow::Outflow, kMax},
                      OverflowCase{"card_magnitude_of_most_negative", "credit_card", kMin, Flow::Outflow, 1},
                      OverflowCase{"card_magnitude_above_the_top", "credit_card", kMax, Flow::Outflow, 1},
                      OverflowCase{"card_negative_magnitude_above_the_top", "credit_card", -kMax, Flow::Outflow, 1}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(BalanceFlowErrors, MissingAccountIsAValidationErrorOnTheAccount) {
    testing::LedgerProfile profile;
    auto const other = profile.add_account("chequing", 100);
    // Only one account exists, so the next id is free. The error here is a validation error on
    // account_id, whereas set_account_balance reports a missing row as a database error; callers
    // that compare errors depend on the difference.
    EXPECT_EQ(apply_balance_delta(profile.db(), other + 1, Flow::Outflow, 10).error(),
              AppError::validation("Account not found", "account_id"));
    EXPECT_EQ(profile.balance(other), 100);
}

struct AmountChangeCase {
    char const* label;
    char const* account_type;
    std::int64_t stored;
    Flow flow;
    std::int64_t old_amount;
    std::int64_t new_amount;
    std::optional<std::int64_t> expected; // nothing: no change made
};

class BalanceAmountChange : public ::testing::TestWithParam<AmountChangeCase> {};

TEST_P(BalanceAmountChange, AppliesOneFlowOfTheDifference) {
    auto const& c = GetParam();
    testing::LedgerProfile profile;
    auto const id = profile.add_account(c.account_type, c.stored);
    // The outcome has two layers: value() gives the successful result, and that result is an
    // optional which is empty when the amount did not change.
    auto const change = apply_amount_change(profile.db(), id, c.flow, c.old_amount, c.new_amount).value();
    if (c.expected) {
        ASSERT_TRUE(change);
        EXPECT_EQ(*change, (BalanceChange{id, c.stored, *c.expected}));
    } else {
        EXPECT_FALSE(change);
    }
    EXPECT_EQ(profile.balance(id), c.expected.value_or(c.stored));
}

// Only the difference is applied, in the direction it calls for: an expense going from 1500 to
// 1000 is an inflow of 500, so 5000 becomes 5500. Undoing the old amount and applying the new one
// would break the first row: a card at 10 would go to -10 and then, by its new sign, to -30,
// although the expense stayed at 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, BalanceAmountChange,
    ::testing::Values(
        AmountChangeCase{"unchanged_card_expense_stays", "credit_card", 10, Flow::Outflow, 20, 20, std::nullopt},
        AmountChangeCase{"unchanged_chequing_expense_stays", "chequing", -300, Flow::Outflow, 20, 20, std::nullopt},
        AmountChangeCase{"bigger_expense_takes_the_extra", "chequing", 5000, Flow::Outflow, 1000, 1500, 4500},
        AmountChangeCase{"smaller_expense_gives_back", "chequing", 5000, Flow::Outflow, 1500, 1000, 5500},
        AmountChangeCase{"bigger_card_expense_owes_more", "credit_card", 500, Flow::Outflow, 100, 120, 520},
        AmountChangeCase{"smaller_card_expense_keeps_the_sign_rule", "credit_card", 500, Flow::Outflow, 1000, 400,
                         -100},
        AmountChangeCase{"bigger_income_adds", "savings", 100, Flow::Inflow, 50, 80, 130},
        AmountChangeCase{"smaller_income_takes_back", "savings", 100, Flow::Inflow, 80, 50, 70}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(BalanceAmountChangeErrors, DifferenceOutOfRangeIsRefused) {
    testing::LedgerProfile profile;
    auto const id = profile.add_account("chequing", 0);
    // The difference between kMin and 1 needs more than 64 bits, so the refusal comes from the
    // subtraction, before the balance of 0 is touched.
    EXPECT_EQ(apply_amount_change(profile.db(), id, Flow::Outflow, kMin, 1).error(),
              AppError::validation(money::kOutOfRangeMessage, "amount_cents"));
    EXPECT_EQ(profile.balance(id), 0);
}

// ------------------------------------------------------------------ sums

TEST(BalanceSums, CreditCardDebtAddsEveryMagnitude) {
    testing::LedgerProfile profile;
    EXPECT_EQ(sum_abs_balance_by_type(profile.db()).value(), 0);
    profile.add_account("credit_card", 300);
    // Currencies are added without conversion, so 300 and -200 in USD count as 500. The chequing
    // row stays out of the sum. With no cards at all the sum is 0, not an error.
    profile.add_account("credit_card", -200, "USD");
    profile.add_account("credit_card", 0);
    profile.add_account("chequing", -1000);
    EXPECT_EQ(sum_abs_balance_by_type(profile.db()).value(), 500);
}

TEST(BalanceSums, CreditCardDebtBeyondRangeIsADatabaseError) {
    testing::LedgerProfile profile;
    // One card is enough: the magnitude of kMin is already out of range, so no second row is
    // needed to overflow.
    profile.add_account("credit_card", kMin);
    EXPECT_EQ(sum_abs_balance_by_type(profile.db()).error(), AppError::database("integer overflow"));
}

TEST(BalanceSums, TaxFreeSavingsCountsCanadianDollarsOnly) {
    testing::LedgerProfile profile;
    EXPECT_EQ(sum_tfsa_cad_balances(profile.db()).value(), 0);
    profile.add_account("tfsa", 700, "CAD");
    // Unlike card debt, these balances are added with their signs: 700 - 200 = 500. The USD row
    // and the rrsp row are large enough to show at once if either filter were dropped.
    profile.add_account("tfsa", -200, "CAD");
    profile.add_account("tfsa", 10000, "USD");
    profile.add_account("rrsp", 5000, "CAD");
    EXPECT_EQ(sum_tfsa_cad_balances(profile.db()).value(), 500);
}

TEST(AccountEarmarks, NamesEachProjectOnceInNameOrder) {
    testing::LedgerProfile profile;
    auto const account = profile.add_account("savings", 0);
    profile.exec("INSERT INTO projects (name, target_cents) VALUES ('Trip', 100), ('Car', 100)");
    // An archived project still counts as holding money in the account, and its name comes first
    // although it was inserted second.
    profile.exec("UPDATE projects SET archived_at = '2026-01-01' WHERE name = 'Car'");
    // Three contributions to the same project must still give its name once.
    for (int i = 0; i < 3; ++i)
        profile.exec("INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date) "
                     "VALUES ((SELECT id FROM projects WHERE name = 'Trip'), ?1, 10, 'manual', '2026-01-01')",
                     account);
    profile.exec("INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date) "
                 "VALUES ((SELECT id FROM projects WHERE name = 'Car'), ?1, 10, 'manual', '2026-01-01')",
                 account);
    EXPECT_EQ(projects::earmarked_project_names(profile.db(), account).value(),
              (std::vector<std::string>{"Car", "Trip"}));
    // An id without contributions gives an empty list rather than an error, even though no such
    // account exists.
    EXPECT_TRUE(projects::earmarked_project_names(profile.db(), account + 1).value().empty());
}

} // namespace
} // namespace lodra::db::account
