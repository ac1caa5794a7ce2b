/*
 * Writes and reads expense rows while keeping account balances in step with them. Create, update
 * and delete each open a transaction, move the balances and touch the row; a return through TRY or
 * fail before the commit leaves neither change behind. Reads share one column list and one row
 * mapping, so a row read back after a write has the same shape as a listed one. RecurringRows
 * relies on its caller's transaction and moves no balance.
 */
#include "db/expense.hpp"

#include "core/dates.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/budget.hpp"
#include "db/record_row.hpp"

namespace lodra::db::expense {

namespace {

using account::Flow;

AppError expense_not_found() { return AppError::database("Expense not found"); }

// The tail is pasted into the SQL as it is, so callers pass fixed text and leave the values to
// placeholders.
std::string select_expenses(std::string_view tail) {
    return std::string("SELECT ") + kExpenseColumns + " FROM expenses " + std::string(tail);
}

// Checks shared by create and update, in their fixed order.
Result<std::string> validated_merchant(std::string_view merchant) {
    // Create and update store this trimmed copy, not the raw input: "  Cafe " becomes "Cafe",
    // while a text of blanks alone trims to nothing and is refused.
    auto const trimmed = text::trim_white_space(merchant);
    if (trimmed.empty()) return fail(AppError::validation("Merchant name is required", "merchant"));
    return std::string(trimmed);
}

Result<void> validate_amount(std::int64_t amount_cents) {
    if (amount_cents <= 0) return fail(AppError::validation("Amount must be greater than 0", "amount_cents"));
    return {};
}

// An expense must land in the month its date names; any other text would
// charge its account and then appear in no month at all.
Result<void> validate_date(std::string_view date) {
    if (date.empty()) return fail(AppError::validation("Date is required", "date"));
    // The right shape is not enough: 2024-02-30 is refused because no such day exists.
    if (!dates::parse_iso_date(date)) return fail(AppError::validation("Date must be in YYYY-MM-DD format", "date"));
    return {};
}

Result<void> require_active_category(Connection& connection, std::int64_t category_id) {
    if (!TRY(budget::category_is_active(connection, category_id)))
        return fail(AppError::validation("Budget category not found", "budget_category_id"));
    return {};
}

// The balance moves of an edit, in the order they are made.
Result<std::vector<BalanceChange>> move_balances_for_edit(Connection& connection, Expense const& old_expense,
                                                          ExpenseUpdate const& input) {
    std::vector<BalanceChange> changes;
    // Comparing the optionals makes a removed account (old 7, new none) fall through to the refund
    // below. Raising 500 to 800 on one account is booked as a single change of 300, not as a
    // refund and a new charge.
    if (old_expense.account_id && old_expense.account_id == input.account_id) {
        auto const change = TRY(account::apply_amount_change(connection, *input.account_id, Flow::Outflow,
                                                             old_expense.amount_cents, input.amount_cents));
        if (change) changes.push_back(*change);
        return changes;
    }
    // Reached when the accounts differ or at least one is absent. Moving 500 cents on account 1 to
    // 800 on account 2 gives 1 an inflow of 500, then 2 an outflow of 800; with no account on
    // either side the list stays empty.
    if (old_expense.account_id)
        changes.push_back(TRY(
            account::apply_balance_delta(connection, *old_expense.account_id, Flow::Inflow, old_expense.amount_cents)));
    if (input.account_id)
        changes.push_back(
            TRY(account::apply_balance_delta(connection, *input.account_id, Flow::Outflow, input.amount_cents)));
    return changes;
}

Result<std::vector<Expense>> collect(Statement& statement) {
    std::vector<Expense> expenses;
    while (TRY(statement.step())) expenses.push_back(map_expense_row(statement));
    return expenses;
}

} // namespace

OrderedJson Expense::to_json() const { return record::to_json(*this); }

void Expense::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

Expense map_expense_row(Statement const& row) { return read_record<Expense>(row); }

Result<CreatedExpense> create_expense(Connection& connection, NewExpense const& input, std::string_view source) {
    auto const merchant = TRY(validated_merchant(input.merchant));
    TRY(validate_amount(input.amount_cents));
    TRY(validate_date(input.date));

    auto transaction = TRY(Transaction::begin(connection));
    TRY(require_active_category(connection, input.budget_category_id));
    TRY(account::account_exists(connection, input.account_id));
    TRY(connection.execute(
        "INSERT INTO expenses (merchant, amount_cents, budget_category_id, account_id, date, source) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        merchant, input.amount_cents, input.budget_category_id, input.account_id, input.date, source));
    // Taken right after the insert, because a later insert on this connection would replace the
    // value.
    auto const id = connection.last_insert_rowid();
    std::vector<BalanceChange> changes;
    if (input.account_id)
        changes.push_back(
            TRY(account::apply_balance_delta(connection, *input.account_id, Flow::Outflow, input.amount_cents)));
    // Read back rather than built from the input, because the database fills in id and created_at.
    // Doing it before the commit means a failed read also undoes the insert and the balance move.
    auto expense = TRY(get_expense(connection, id));
    TRY(transaction.commit());
    return CreatedExpense{std::move(expense), std::move(changes)};
}

Result<Expense> create_manual_expense(Connection& connection, NewExpense const& input) {
    auto created = TRY(create_expense(connection, input, kSourceManual));
    return std::move(created.expense);
}

Result<RecurringRows> RecurringRows::prepare(Connection& connection) {
    auto count = TRY(
        connection.prepare("SELECT COUNT(*) FROM expenses WHERE merchant = ?1 AND date = ?2 AND amount_cents = ?3"));
    // The account is a literal NULL, which is why insert has no balance to move and no balance
    // changes to give back.
    auto insert =
        TRY(connection.prepare("INSERT INTO expenses (merchant, amount_cents, budget_category_id, account_id, "
                               "date, source) VALUES (?1, ?2, ?3, NULL, ?4, ?5)"));
    return RecurringRows(connection, std::move(count), std::move(insert));
}

Result<bool> RecurringRows::exists(std::string_view merchant, std::string_view date, std::int64_t amount_cents) {
    // SQLite refuses to bind a statement that was stepped and not reset, and an earlier call may
    // have left on an error before reaching the reset below.
    count_.reset();
    TRY(count_.bind_all(merchant, date, amount_cents));
    if (!TRY(count_.step())) return fail(AppError::database("Query returned no rows"));
    bool const found = count_.column_int64(0) > 0;
    // Ends the read now, so it does not stay open while the caller goes on to insert.
    count_.reset();
    return found;
}

Result<Expense> RecurringRows::insert(std::string_view merchant, std::int64_t amount_cents,
                                      std::int64_t budget_category_id, std::string_view date) {
    auto const trimmed = text::trim_white_space(merchant);
    if (trimmed.empty()) return fail(AppError::validation("Merchant name is required", "merchant"));
    if (amount_cents <= 0) return fail(AppError::validation("Amount must be greater than 0", "amount_cents"));
    TRY(require_active_category(*connection_, budget_category_id));
    insert_.reset();
    TRY(insert_.bind_all(trimmed, amount_cents, budget_category_id, date, kSourceRecurring));
    TRY(insert_.run());
    return get_expense(*connection_, connection_->last_insert_rowid());
}

// Turns a missing row into an error, which suits reading back a row just written; find_expense is
// for callers to whom absence is a normal answer.
Result<Expense> get_expense(Connection& connection, std::int64_t id) {
    auto found = TRY(find_expense(connection, id));
    if (!found) return fail(AppError::database("Query returned no rows"));
    return std::move(*found);
}

Result<std::optional<Expense>> find_expense(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(select_expenses("WHERE id = ?1")));
    TRY(statement.bind(1, id));
    // Absence is a success holding nothing; a failure means the query itself went wrong.
    if (!TRY(statement.step())) return std::optional<Expense>{};
    return std::optional<Expense>{map_expense_row(statement)};
}

Result<ChangedExpense> update_expense(Connection& connection, std::int64_t id, ExpenseUpdate const& input) {
    auto const merchant = TRY(validated_merchant(input.merchant));
    TRY(validate_amount(input.amount_cents));
    TRY(validate_date(input.date));

    auto transaction = TRY(Transaction::begin(connection));
    // Read before the UPDATE overwrites it: the old account and amount decide what is refunded,
    // and the old row is returned beside the new one.
    auto old_expense = TRY(find_expense(connection, id));
    if (!old_expense) return fail(expense_not_found());
    TRY(require_active_category(connection, input.budget_category_id));
    TRY(account::account_exists(connection, input.account_id));
    auto changes = TRY(move_balances_for_edit(connection, *old_expense, input));
    auto const changed = TRY(connection.execute(
        "UPDATE expenses SET merchant = ?1, amount_cents = ?2, budget_category_id = ?3, account_id = ?4, date = ?5 "
        "WHERE id = ?6",
        merchant, input.amount_cents, input.budget_category_id, input.account_id, input.date, id));
    // The balances have already moved at this point, so leaving without the commit is what takes
    // them back.
    if (changed == 0) return fail(expense_not_found());
    auto new_expense = TRY(get_expense(connection, id));
    TRY(transaction.commit());
    return ChangedExpense{std::move(*old_expense), std::move(new_expense), std::move(changes)};
}

Result<std::vector<BalanceChange>> delete_expense(Connection& connection, std::int64_t id) {
    auto transaction = TRY(Transaction::begin(connection));
    auto const expense = TRY(find_expense(connection, id));
    if (!expense) return fail(expense_not_found());
    std::vector<BalanceChange> changes;
    if (expense->account_id)
        changes.push_back(
            TRY(account::apply_balance_delta(connection, *expense->account_id, Flow::Inflow, expense->amount_cents)));
    auto const deleted = TRY(connection.execute("DELETE FROM expenses WHERE id = ?1", id));
    if (deleted == 0) return fail(expense_not_found());
    TRY(transaction.commit());
    return changes;
}

Result<std::vector<Expense>> list_expenses_between(Connection& connection, std::string_view from_date,
                                                   std::string_view to_date) {
    // Dates written YYYY-MM-DD sort as text in calendar order. From 2024-03-01 to 2024-04-01 takes
    // in 2024-03-31 and leaves out 2024-04-01.
    auto statement =
        TRY(connection.prepare(select_expenses("WHERE date >= ?1 AND date < ?2 ORDER BY date DESC, created_at DESC")));
    TRY(statement.bind_all(from_date, to_date));
    return collect(statement);
}

Result<std::vector<Expense>> list_expenses_for_month(Connection& connection, std::int32_t year, std::uint32_t month) {
    auto const bounds = dates::month_bounds(year, month);
    return list_expenses_between(connection, bounds.first, bounds.next);
}

Result<std::optional<Expense>> latest_expense(Connection& connection) {
    // Latest by date, not by entry: a backdated expense added last is passed over. Within one day
    // the higher id wins.
    auto statement = TRY(connection.prepare(select_expenses("ORDER BY date DESC, id DESC LIMIT 1")));
    if (!TRY(statement.step())) return std::optional<Expense>{};
    return std::optional<Expense>{map_expense_row(statement)};
}

} // namespace lodra::db::expense
