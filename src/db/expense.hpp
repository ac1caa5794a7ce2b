// The `expenses` table: money spent at a merchant on a date, filed under one
// budget category and optionally drawn from one account.
//
// This module owns the `expenses` table: every row is written here. The
// creation path create_expense is shared by the `create_expense` command
// (source "manual") and the assistant's chat action (create_manual_expense);
// the recurring application writes its batches through RecurringRows, which
// makes the same checks inside the application's transaction. Categories
// and accounts are checked through their owners (db::budget, db::account).
//
// Guarantees of the creation path:
//   1. merchant (trimmed of Unicode White_Space), amount and date are checked
//      before anything is read or written;
//   2. category check, account check, insert, balance outflow and read-back
//      run in one transaction of their own: on any error none of them stays;
//   3. no audit row is written here; the caller audits and records the
//      returned balance changes (commands::expense::record_balance_changes).
// Because it begins its own transaction, it must not be called while a
// transaction is open on the same connection. No function here takes the
// DbState lock: callers hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/account.hpp"
#include "db/connection.hpp"

namespace lodra::db::expense {

// The `source` words: who produced the row. Set on insert, never changed.
inline constexpr std::string_view kSourceManual = "manual";
inline constexpr std::string_view kSourceRecurring = "recurring";
inline constexpr std::string_view kSourceImport = "import";

using BalanceChange = account::BalanceChange;

// One row of `expenses`, as sent to the page and written into audit rows.
struct Expense {
    std::int64_t id = 0;
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::int64_t budget_category_id = 0;
    std::optional<std::int64_t> account_id; // null in JSON when absent; the key is always there
    std::string date;                       // "%Y-%m-%d"
    std::string source;                     // kSourceManual, kSourceRecurring or kSourceImport
    std::string created_at;                 // the database's UTC datetime('now') text

    // The fields of RecordTraits<Expense> below, in order.
    OrderedJson to_json() const;
    // The same object, streamed (replies with hundreds of expenses).
    void write_json(json::Writer& writer) const;
    friend bool operator==(Expense const&, Expense const&) = default;
};

} // namespace lodra::db::expense

// The one field list of Expense: JSON keys and columns, in order.
namespace lodra {
template <>
struct RecordTraits<db::expense::Expense> {
    using Expense = db::expense::Expense;
    static constexpr std::string_view name = "Expense";
    static constexpr auto fields = std::make_tuple(
        field("id", &Expense::id), field("merchant", &Expense::merchant), field("amount_cents", &Expense::amount_cents),
        field("budget_category_id", &Expense::budget_category_id), field("account_id", &Expense::account_id),
        field("date", &Expense::date), field("source", &Expense::source), field("created_at", &Expense::created_at));
};
} // namespace lodra

namespace lodra::db::expense {

// The input of the creation path.
struct NewExpense {
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::int64_t budget_category_id = 0;
    std::string date; // must be a calendar date written "%Y-%m-%d"
    std::optional<std::int64_t> account_id;
};

// What the creation path gives back: the stored row and the balance changes
// it made (empty without an account), for the caller to record.
struct CreatedExpense {
    Expense expense;
    std::vector<BalanceChange> balance_changes;
};

// The columns every expense read selects, in the order map_expense_row reads.
inline constexpr char const* kExpenseColumns = record::column_list<Expense>.data();

Expense map_expense_row(Statement const& row);

// The shared creation path (see the guarantees above). Validation errors, in
// order: field `merchant` "Merchant name is required"; `amount_cents`
// "Amount must be greater than 0"; `date` "Date is required" (empty) or
// "Date must be in YYYY-MM-DD format" (not a calendar date); then, inside the
// transaction, `budget_category_id` "Budget category not found" (missing or
// soft-deleted) and `account_id` "Account not found".
Result<CreatedExpense> create_expense(Connection& connection, NewExpense const& input, std::string_view source);

// create_expense with source "manual", dropping the balance changes (the
// assistant's chat action passes no account, so there are none).
Result<Expense> create_manual_expense(Connection& connection, NewExpense const& input);

// The rows of recurring occurrences, written inside the caller's
// transaction with statements prepared once for a whole batch.
//
// Each row gets the checks and the row of create_expense with source
// "recurring" and no account (merchant, amount, active category; the caller
// builds the date, always a calendar date). It does not call create_expense
// because that opens a transaction of its own, and a cold backfill of years
// of months would then pay one synchronous commit per expense instead of one
// per batch.
class RecurringRows {
public:
    static Result<RecurringRows> prepare(Connection& connection);

    // True when an expense with exactly this merchant, date and amount exists
    // (whatever its category or source): the occurrence is then booked.
    Result<bool> exists(std::string_view merchant, std::string_view date, std::int64_t amount_cents);

    // Checks, in order, merchant (trimmed) "Merchant name is required",
    // amount "Amount must be greater than 0" and an active category "Budget
    // category not found"; inserts and gives back the stored row.
    Result<Expense> insert(std::string_view merchant, std::int64_t amount_cents, std::int64_t budget_category_id,
                           std::string_view date);

private:
    RecurringRows(Connection& connection, Statement count, Statement insert)
        : connection_(&connection), count_(std::move(count)), insert_(std::move(insert)) {}

    Connection* connection_;
    Statement count_;
    Statement insert_;
};

// The expense; a missing row is an AppError::Database.
Result<Expense> get_expense(Connection& connection, std::int64_t id);
// Nothing when no expense has the id.
Result<std::optional<Expense>> find_expense(Connection& connection, std::int64_t id);

// The validated fields of an edit (merchant trimmed).
struct ExpenseUpdate {
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::int64_t budget_category_id = 0;
    std::string date;
    std::optional<std::int64_t> account_id;
};

struct ChangedExpense {
    Expense old_expense;
    Expense new_expense;
    std::vector<BalanceChange> balance_changes;
};

// Edits an expense in one transaction of its own: checks, balance moves,
// update and read-back. Merchant, amount and date are checked as in
// create_expense (before the transaction), then "Expense not found"
// (AppError::Database) when no row has the id, then category and account. When old and new name the same account one
// net change (new amount minus old) is applied; otherwise the old account gets an inflow of the old amount and the new
// account an outflow of the new one.
Result<ChangedExpense> update_expense(Connection& connection, std::int64_t id, ExpenseUpdate const& input);

// Deletes an expense in one transaction of its own, refunding its account.
// "Expense not found" (AppError::Database) when no row has the id.
Result<std::vector<BalanceChange>> delete_expense(Connection& connection, std::int64_t id);

// Expenses dated within [from, to) as text, ORDER BY date DESC, created_at DESC.
Result<std::vector<Expense>> list_expenses_between(Connection& connection, std::string_view from_date,
                                                   std::string_view to_date);
// Expenses of one calendar month, newest first (dates::month_bounds). A
// month outside 1..12 names no "%Y-%m-%d" date and gives an empty list.
Result<std::vector<Expense>> list_expenses_for_month(Connection& connection, std::int32_t year, std::uint32_t month);
// The newest expense (ORDER BY date DESC, id DESC), or nothing.
Result<std::optional<Expense>> latest_expense(Connection& connection);

} // namespace lodra::db::expense
