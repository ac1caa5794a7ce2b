/*
 * Reads and writes the accounts table and computes how a flow of money changes a stored balance.
 * Account commands open a transaction, check the input or the current row, write, re-read where
 * they return an account, and commit last, so a failure on the way returns before the commit.
 * Flows go from apply_amount_change to apply_balance_delta, which reads the account, has
 * balance_after_flow compute the new balance without the database, and stores it inside the
 * caller's transaction. The sums at the end leave the adding to SQLite.
 */
#include "db/account.hpp"

#include <algorithm>

#include "core/money.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/projects.hpp"
#include "db/record_row.hpp"

namespace lodra::db::account {

namespace {

// Passed to the checked money functions, so an out-of-range result is reported against the amount
// the user entered, not against the balance.
constexpr char const* kAmountField = "amount_cents";

// Shared by update, delete and set balance. Plain reads report a missing row with a different
// text, and the functions that take an account id from another record use a validation error
// instead.
AppError account_not_found_database() { return AppError::database("Account not found"); }

// Compares whole words exactly, so "cad" does not match "CAD".
template <std::size_t N>
bool is_one_of(std::array<std::string_view, N> const& words, std::string_view text) {
    return std::ranges::find(words, text) != words.end();
}

Result<Account> select_one(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?1"));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return map_account_row(statement);
}

// The number of changed rows is dropped, so an unknown id would pass as success. Both callers read
// the account first and stop when it is missing.
Result<void> store_balance(Connection& connection, std::int64_t id, std::int64_t balance_cents) {
    TRY(connection.execute("UPDATE accounts SET balance_cents = ?1, updated_at = datetime('now') WHERE id = ?2",
                           balance_cents, id));
    return {};
}

std::string earmark_refusal(std::vector<std::string> const& names) {
    std::string joined;
    for (auto const& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return "This account still holds money set aside for: " + joined + ". Delete those contributions first.";
}

// For aggregate queries without GROUP BY, which give one row even when no account matches. SUM is
// then NULL, so the callers wrap it in COALESCE to read 0.
Result<std::int64_t> single_sum(Connection& connection, std::string_view sql) {
    auto statement = TRY(connection.prepare(sql));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_int64(0);
}

} // namespace

OrderedJson Account::to_json() const { return record::to_json(*this); }

Account map_account_row(Statement const& row) { return read_record<Account>(row); }

Result<AccountInput> validate_account_input(AccountInput const& input) {
    // The trimmed name and institution are views into the input; they are copied into strings only
    // when the result is built, after the checks have passed.
    auto const name = text::trim_white_space(input.name);
    if (name.empty()) return fail(AppError::validation("Account name is required", "name"));
    auto const institution = text::trim_white_space(input.institution);
    if (institution.empty()) return fail(AppError::validation("Institution is required", "institution"));
    if (!is_one_of(kAccountTypes, input.account_type))
        return fail(AppError::validation("Invalid account type: " + input.account_type, "account_type"));
    if (!is_one_of(kCurrencies, input.currency))
        return fail(AppError::validation("Invalid currency: " + input.currency, "currency"));
    return AccountInput{std::string(name), std::string(institution), input.account_type, input.currency};
}

Result<void> account_exists(Connection& connection, std::optional<std::int64_t> account_id) {
    if (!account_id) return {};
    auto statement = TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)"));
    TRY(statement.bind(1, *account_id));
    // EXISTS gives a row whether or not the account is there, so the answer is in the column
    // value, 0 or 1, and not in the presence of a row.
    if (!TRY(statement.step()) || statement.column_int64(0) == 0)
        return fail(AppError::validation("Account not found", "account_id"));
    return {};
}

Result<std::vector<Account>> list_accounts(Connection& connection) {
    auto statement = TRY(connection.prepare(std::string("SELECT ") + kAccountColumns + " FROM accounts ORDER BY name"));
    std::vector<Account> accounts;
    while (TRY(statement.step())) accounts.push_back(map_account_row(statement));
    return accounts;
}

Result<Account> get_account(Connection& connection, std::int64_t id) { return select_one(connection, id); }

Result<Account> create_account(Connection& connection, AccountInput const& input) {
    auto transaction = TRY(Transaction::begin(connection));
    auto const valid = TRY(validate_account_input(input));
    // The balance and timestamps are not in the column list, so the table's own defaults fill
    // them. The row is read back below to return those values along with the generated id.
    TRY(connection.execute("INSERT INTO accounts (name, institution, account_type, currency) VALUES (?1, ?2, ?3, ?4)",
                           valid.name, valid.institution, valid.account_type, valid.currency));
    // last_insert_rowid belongs to the connection, so no other insert may run on it between the
    // INSERT and this read.
    auto account = TRY(select_one(connection, connection.last_insert_rowid()));
    TRY(transaction.commit());
    return account;
}

Result<Account> update_account(Connection& connection, std::int64_t id, AccountInput const& input) {
    auto transaction = TRY(Transaction::begin(connection));
    auto const valid = TRY(validate_account_input(input));
    auto const changed =
        TRY(connection.execute("UPDATE accounts SET name = ?1, institution = ?2, account_type = ?3, currency = ?4, "
                               "updated_at = datetime('now') WHERE id = ?5",
                               valid.name, valid.institution, valid.account_type, valid.currency, id));
    // SQLite counts matched rows even when the new values equal the old ones, so zero means the id
    // does not exist, not that nothing was edited.
    if (changed == 0) return fail(account_not_found_database());
    auto account = TRY(get_account(connection, id));
    TRY(transaction.commit());
    return account;
}

Result<void> delete_account(Connection& connection, std::int64_t id) {
    auto transaction = TRY(Transaction::begin(connection));
    // The check and the DELETE share one transaction, so the list of contributions is the one in
    // force when the row is removed.
    auto const earmarks = TRY(projects::earmarked_project_names(connection, id));
    if (!earmarks.empty()) return fail(AppError::validation(earmark_refusal(earmarks), "id"));
    auto const changed = TRY(connection.execute("DELETE FROM accounts WHERE id = ?1", id));
    if (changed == 0) return fail(account_not_found_database());
    TRY(transaction.commit());
    return {};
}

Result<SetBalanceOutcome> set_account_balance(Connection& connection, std::int64_t id, std::int64_t balance_cents) {
    auto transaction = TRY(Transaction::begin(connection));
    // Any failure of the read means the same to the user: there is no such
    // account to set.
    auto const read_balance = [&]() -> Result<std::int64_t> {
        auto statement = TRY(connection.prepare("SELECT balance_cents FROM accounts WHERE id = ?1"));
        TRY(statement.bind(1, id));
        if (!TRY(statement.step())) return fail(account_not_found_database());
        return statement.column_int64(0);
    }();
    // This must come before the store: it captures the balance about to be overwritten and stops
    // on a missing account, which the UPDATE alone would not report.
    if (!read_balance) return fail(account_not_found_database());
    TRY(store_balance(connection, id, balance_cents));
    // The account is read after the store, so it carries the new balance and update time, while
    // the old balance comes from the earlier read.
    SetBalanceOutcome outcome{*read_balance, TRY(get_account(connection, id))};
    TRY(transaction.commit());
    return outcome;
}

Result<std::int64_t> balance_after_flow(std::string_view account_type, std::int64_t old_balance, Flow flow,
                                        std::int64_t amount_cents) {
    if (account_type != kCreditCard) {
        return flow == Flow::Inflow ? money::add(old_balance, amount_cents, kAmountField)
                                    : money::subtract(old_balance, amount_cents, kAmountField);
    }
    // A card's balance is the magnitude owed; the stored sign is kept (0
    // counts as non-negative), so an inflow beyond the magnitude flips it.
    auto const owed = TRY(money::absolute(old_balance, kAmountField));
    // An inflow pays the debt down and an outflow adds to it. With a stored balance of -500, an
    // outflow of 200 gives magnitude 700 and result -700; an inflow of 600 gives magnitude -100,
    // which is negated to 100.
    auto const magnitude = flow == Flow::Inflow ? TRY(money::subtract(owed, amount_cents, kAmountField))
                                                : TRY(money::add(owed, amount_cents, kAmountField));
    // The sign comes from the old balance, not from the magnitude, which may itself be negative
    // after an overpayment. The negation is checked because the lowest 64-bit value has no
    // positive counterpart.
    if (old_balance < 0) return money::negate(magnitude, kAmountField);
    return magnitude;
}

Result<BalanceChange> apply_balance_delta(Connection& connection, std::int64_t account_id, Flow flow,
                                          std::int64_t amount_cents) {
    // The result is tested by hand instead of with TRY, so that a failed read becomes a validation
    // error on account_id and not a database error.
    auto const account = get_account(connection, account_id);
    if (!account) return fail(AppError::validation("Account not found", "account_id"));
    auto const new_balance = TRY(balance_after_flow(account->account_type, account->balance_cents, flow, amount_cents));
    // The new balance depends on the one just read, so the read and this write must stay in the
    // same transaction of the caller.
    TRY(store_balance(connection, account_id, new_balance));
    return BalanceChange{account_id, account->balance_cents, new_balance};
}

Result<std::optional<BalanceChange>> apply_amount_change(Connection& connection, std::int64_t account_id, Flow flow,
                                                         std::int64_t old_amount_cents, std::int64_t new_amount_cents) {
    // Positive when the record grew. For an expense edited from 3000 to 5000 it is 2000, applied
    // as an outflow; from 5000 to 3000 it is -2000, applied as an inflow of 2000.
    auto const grown = TRY(money::subtract(new_amount_cents, old_amount_cents, kAmountField));
    // Returns before the account is looked up, so an unchanged amount succeeds even if the account
    // no longer exists.
    if (grown == 0) return std::optional<BalanceChange>{};
    Flow const opposite = flow == Flow::Inflow ? Flow::Outflow : Flow::Inflow;
    auto const change =
        grown > 0 ? TRY(apply_balance_delta(connection, account_id, flow, grown))
                  : TRY(apply_balance_delta(connection, account_id, opposite, TRY(money::negate(grown, kAmountField))));
    return std::optional<BalanceChange>{change};
}

Result<std::vector<TypedBalance>> type_balances(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT account_type, balance_cents FROM accounts"));
    std::vector<TypedBalance> balances;
    while (TRY(statement.step())) balances.push_back({statement.column_text(0), statement.column_int64(1)});
    return balances;
}

Result<std::int64_t> sum_tfsa_cad_balances(Connection& connection) {
    // The words in the SQL must match those in kAccountTypes and kCurrencies; a renamed type would
    // make the sum 0 without an error.
    return single_sum(connection, "SELECT COALESCE(SUM(balance_cents), 0) FROM accounts "
                                  "WHERE account_type = 'tfsa' AND currency = 'CAD'");
}

Result<std::int64_t> sum_liquid_balances(Connection& connection) {
    return single_sum(connection, "SELECT COALESCE(SUM(balance_cents), 0) FROM accounts "
                                  "WHERE account_type IN ('chequing', 'savings')");
}

Result<std::int64_t> sum_abs_balance_by_type(Connection& connection) {
    // SQLite refuses ABS(INT64_MIN) and an overflowing SUM with "integer
    // overflow", which reaches the caller as a database error.
    auto statement = TRY(connection.prepare("SELECT COALESCE(SUM(ABS(balance_cents)), 0) FROM accounts "
                                            "WHERE account_type = ?1 AND balance_cents != 0"));
    // The type is bound as a parameter, which single_sum has no way to take, so this query runs
    // its own statement.
    TRY(statement.bind(1, kCreditCard));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_int64(0);
}

// Cents are not converted to a decimal amount: 1234 gives "1234", not "12.34".
std::string decimal_text(std::int64_t cents) { return std::to_string(cents); }

} // namespace lodra::db::account
