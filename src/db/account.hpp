// The `accounts` table: the user's money accounts, each with one balance in
// cents, and the rules by which those balances move.
//
// Balances change in exactly three ways:
//   1. set outright (set_account_balance): any 64-bit value is stored as sent;
//   2. moved by a flow (apply_balance_delta): an expense takes money out, an
//      income entry puts it in; credit cards keep their stored sign and move
//      the magnitude owed;
//   3. nothing else: update_account never touches the balance.
// Every sum or difference of amounts is checked: a result outside the 64-bit
// range is refused as a validation error on `amount_cents`, never wrapped.
//
// This module owns the `accounts` table: other domains call these functions
// instead of querying it. None of them takes the DbState lock: callers hold
// it. The writes of the account commands (create, update, set a balance,
// delete) each run in a transaction of their own, so they must not be called
// while one is open on the connection; the flows (apply_balance_delta,
// apply_amount_change) open none, because they are steps of another
// domain's write and run inside its transaction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db::account {

// The type words, exactly as stored and compared (case-sensitive, untrimmed).
inline constexpr std::array<std::string_view, 8> kAccountTypes = {
    "chequing", "savings", "credit_card", "tfsa", "rrsp", "fhsa", "crypto", "non_registered"};
inline constexpr std::array<std::string_view, 2> kCurrencies = {"CAD", "USD"};
inline constexpr std::string_view kCreditCard = "credit_card";

// One account row, as sent to the page and written into audit rows.
struct Account {
    std::int64_t id = 0;
    std::string name;
    std::string institution;
    std::string account_type;
    std::string currency;
    std::int64_t balance_cents = 0;
    std::string created_at;
    std::string updated_at;

    // The fields of RecordTraits<Account> below, in order.
    OrderedJson to_json() const;
    friend bool operator==(Account const&, Account const&) = default;
};

} // namespace lodra::db::account

// The one field list of Account: JSON keys and columns, in order.
namespace lodra {
template <>
struct RecordTraits<db::account::Account> {
    using Account = db::account::Account;
    static constexpr std::string_view name = "Account";
    static constexpr auto fields =
        std::make_tuple(field("id", &Account::id), field("name", &Account::name),
                        field("institution", &Account::institution), field("account_type", &Account::account_type),
                        field("currency", &Account::currency), field("balance_cents", &Account::balance_cents),
                        field("created_at", &Account::created_at), field("updated_at", &Account::updated_at));
};
} // namespace lodra

namespace lodra::db::account {

// What create and update take from the page.
struct AccountInput {
    std::string name;
    std::string institution;
    std::string account_type;
    std::string currency;
};

// One balance movement made by an inflow or outflow (never by setting a
// balance outright). Held in memory only.
struct BalanceChange {
    std::int64_t account_id = 0;
    std::int64_t old_balance_cents = 0;
    std::int64_t new_balance_cents = 0;

    friend bool operator==(BalanceChange const&, BalanceChange const&) = default;
};

// Direction of a flow: money into the account (income, refund of an
// expense) or out of it (an expense, withdrawal of an income entry).
enum class Flow { Inflow, Outflow };

// The columns every account read selects, in the order map_account_row reads.
inline constexpr char const* kAccountColumns = record::column_list<Account>.data();

Account map_account_row(Statement const& row);

// Validates page input in the fixed order name, institution, type, currency
// and gives it back with name and institution trimmed of Unicode White_Space.
Result<AccountInput> validate_account_input(AccountInput const& input);

// Absent passes without a query; an id without a row is AppError::Validation,
// field `account_id`, "Account not found".
Result<void> account_exists(Connection& connection, std::optional<std::int64_t> account_id);

// All accounts ORDER BY name (byte order).
Result<std::vector<Account>> list_accounts(Connection& connection);
// The account; a missing row is AppError::Database "Query returned no rows".
Result<Account> get_account(Connection& connection, std::int64_t id);
Result<Account> create_account(Connection& connection, AccountInput const& input);
// Details only; a missing row is AppError::Database "Account not found".
Result<Account> update_account(Connection& connection, std::int64_t id, AccountInput const& input);
// Refused first, with field `id`, while savings projects hold contributions
// drawn on the account ("This account still holds money set aside for: A, B.
// Delete those contributions first."); then a missing row is
// AppError::Database "Account not found".
Result<void> delete_account(Connection& connection, std::int64_t id);

struct SetBalanceOutcome {
    std::int64_t old_balance_cents = 0;
    Account account;
};
// Stores any 64-bit balance unchanged, whatever the type; gives the balance
// before the change and the stored account.
Result<SetBalanceOutcome> set_account_balance(Connection& connection, std::int64_t id, std::int64_t balance_cents);

// The balance `old` would have after the flow, without touching the
// database. Credit cards move their magnitude and keep the stored sign
// (500 inflow 600 gives -100); other types add or subtract. Refused with
// field `amount_cents` when the result leaves the 64-bit range.
Result<std::int64_t> balance_after_flow(std::string_view account_type, std::int64_t old_balance, Flow flow,
                                        std::int64_t amount_cents);

// Moves the account's balance by one flow and stores it. A missing or
// unreadable account is AppError::Validation, field `account_id`, "Account
// not found". Returns the change even when the balance did not move.
Result<BalanceChange> apply_balance_delta(Connection& connection, std::int64_t account_id, Flow flow,
                                          std::int64_t amount_cents);

// An edit of a record that keeps its account: the record's flow of
// `old_amount_cents` becomes a flow of `new_amount_cents` in the same
// direction. Applies one flow of the difference (an outflow record that grew
// takes the extra out; one that shrank gives the difference back) instead of
// undoing the old flow and applying the new one, because the credit-card
// rule is not reversible once an inflow crosses zero: re-saving an unchanged
// expense on a card at 10 would otherwise leave it at -30. Equal amounts
// write nothing and give no change.
Result<std::optional<BalanceChange>> apply_amount_change(Connection& connection, std::int64_t account_id, Flow flow,
                                                         std::int64_t old_amount_cents, std::int64_t new_amount_cents);

// Every account's type and stored balance, in table order, for the net-worth
// buckets.
struct TypedBalance {
    std::string account_type;
    std::int64_t balance_cents = 0;
};
Result<std::vector<TypedBalance>> type_balances(Connection& connection);

// Sum of the balances of "tfsa" accounts in "CAD" (signed; 0 when none).
Result<std::int64_t> sum_tfsa_cad_balances(Connection& connection);
// Sum of the balances of "chequing" and "savings" accounts, currencies added
// unconverted (signed; 0 when none).
Result<std::int64_t> sum_liquid_balances(Connection& connection);
// Sum of |balance| over non-zero "credit_card" balances (0 when none).
Result<std::int64_t> sum_abs_balance_by_type(Connection& connection);

// Base-10 text of a balance as written into audit rows ("-5", "0", "1200").
std::string decimal_text(std::int64_t cents);

} // namespace lodra::db::account
