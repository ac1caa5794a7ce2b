/*
 * Serves the expense commands and keeps the audit trail and balance snapshot in step with each
 * change. A write command runs inside one with_database call: it reads the old row if there is one
 * to replace or remove, changes the expense, then queues the side records and writes them last.
 * The database layer reports which account balances moved, and these are merged per account before
 * they are recorded. The two read commands skip the side records and return what the query gives.
 */
#include "commands/expense.hpp"

#include <algorithm>

#include "commands/registry.hpp"
#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "core/dates.hpp"
#include "db/audit.hpp"

namespace lodra::commands {

void register_expense_commands(Registry& registry) {
    using storage::DbState;
    registry.sync("get_expenses", &expense::get_expenses, State<DbState>{"state"}, Arg<std::int32_t>{"year"},
                  Arg<std::uint32_t>{"month"});
    registry.sync("create_expense", &expense::create_expense, State<DbState>{"state"}, Arg<std::string>{"merchant"},
                  Arg<std::int64_t>{"amount_cents"}, Arg<std::int64_t>{"budget_category_id"}, Arg<std::string>{"date"},
                  Arg<std::optional<std::int64_t>>{"account_id"});
    registry.sync("update_expense", &expense::update_expense, State<DbState>{"state"}, Arg<std::int64_t>{"id"},
                  Arg<std::string>{"merchant"}, Arg<std::int64_t>{"amount_cents"},
                  Arg<std::int64_t>{"budget_category_id"}, Arg<std::string>{"date"},
                  Arg<std::optional<std::int64_t>>{"account_id"});
    registry.sync("delete_expense", &expense::delete_expense, State<DbState>{"state"}, Arg<std::int64_t>{"id"});
    registry.sync("get_latest_expense", &expense::get_latest_expense, State<DbState>{"state"});
}

} // namespace lodra::commands

namespace lodra::commands::expense {

namespace {

constexpr char const* kEntity = "expense";

// The audit text of an expense; nothing (NULL) when it cannot be written.
std::optional<std::string> audit_json(Expense const& expense) {
    return db::audit::json_value(expense, db::audit::Unwritable::Null);
}

// The balance audit rows and the snapshot refresh; nothing at all when no
// account's balance moved.
void queue_balance_records(SideRecords& records, std::vector<BalanceChange> const& merged) {
    if (merged.empty()) return;
    for (auto const& entry : merged) {
        records.audit({"account", entry.account_id, "balance_update",
                       db::account::decimal_text(entry.old_balance_cents),
                       db::account::decimal_text(entry.new_balance_cents)});
    }
    // Asked for once after the loop, however many accounts moved: an expense shifted from one
    // account to another gives two audit rows and one snapshot request.
    records.snapshot();
}

} // namespace

// The expense as audit text, for use as the old value. A failed query, an unknown id and a row
// that cannot be written as text all give nullopt, so a caller cannot tell them apart and goes on
// with an empty old value.
std::optional<std::string> load_expense(db::Connection& connection, std::int64_t id) {
    auto const expense = db::expense::find_expense(connection, id);
    if (!expense || !*expense) return std::nullopt;
    return audit_json(**expense);
}

// Folds the changes into one entry per account, in order of first appearance. The first old
// balance and the last new balance are kept, so the input must be in the order the changes were
// applied. For one account, 10000 to 12500 followed by 12500 to 9000 becomes 10000 to 9000. Items
// that change nothing are dropped, and empty input gives an empty list.
std::vector<BalanceChange> merge_balance_changes(std::span<BalanceChange const> changes) {
    // One or two items per command: a linear search beats a map here.
    std::vector<BalanceChange> merged;
    for (auto const& change : changes) {
        if (change.old_balance_cents == change.new_balance_cents) continue;
        auto entry = std::ranges::find(merged, change.account_id, &BalanceChange::account_id);
        if (entry != merged.end()) {
            entry->new_balance_cents = change.new_balance_cents;
        } else {
            merged.push_back(change);
        }
    }
    return merged;
}

// Records balance changes without an expense audit row, using the same merging as the commands
// below. It returns nothing, so a caller learns of no outcome.
void record_balance_changes(db::Connection& connection, std::span<BalanceChange const> changes) {
    SideRecords records(connection, kLogTarget);
    queue_balance_records(records, merge_balance_changes(changes));
    records.write();
}

Result<std::vector<Expense>> get_expenses(storage::DbState& state, std::int32_t year, std::uint32_t month) {
    return state.with_database([&](db::Connection& connection) -> Result<std::vector<Expense>> {
        // A month outside the calendar names no expenses; say so instead of
        // answering with an empty list the page would show as "no spending".
        TRY(dates::validate_year_month(year, month));
        return db::expense::list_expenses_for_month(connection, year, month);
    });
}

Result<Expense> create_expense(storage::DbState& state, std::string merchant, std::int64_t amount_cents,
                               std::int64_t budget_category_id, std::string date,
                               std::optional<std::int64_t> account_id) {
    return state.with_database([&](db::Connection& connection) -> Result<Expense> {
        // The strings are moved out of the captured parameters, so this lambda can do its work
        // only once.
        db::expense::NewExpense const input{std::move(merchant), amount_cents, budget_category_id, std::move(date),
                                            account_id};
        auto created = TRY(db::expense::create_expense(connection, input, db::expense::kSourceManual));
        // Reached only after the insert succeeded: TRY leaves earlier on an error, and a failed
        // create therefore queues no audit row.
        SideRecords records(connection, kLogTarget);
        records.audit({kEntity, created.expense.id, "create", std::nullopt, audit_json(created.expense)});
        queue_balance_records(records, merge_balance_changes(created.balance_changes));
        records.write();
        // The expense is moved out last because the audit row above still needs its id and
        // contents.
        return std::move(created.expense);
    });
}

Result<Expense> update_expense(storage::DbState& state, std::int64_t id, std::string merchant,
                               std::int64_t amount_cents, std::int64_t budget_category_id, std::string date,
                               std::optional<std::int64_t> account_id) {
    return state.with_database([&](db::Connection& connection) -> Result<Expense> {
        // This must come before the update, which replaces the values the audit row has to show as
        // old. Both happen in the same with_database call, so no other command holding the DbState
        // lock can change the row in between.
        auto old_value = load_expense(connection, id);
        db::expense::ExpenseUpdate const input{std::move(merchant), amount_cents, budget_category_id, std::move(date),
                                               account_id};
        auto changed = TRY(db::expense::update_expense(connection, id, input));
        SideRecords records(connection, kLogTarget);
        records.audit({kEntity, id, "update", std::move(old_value), audit_json(changed.new_expense)});
        queue_balance_records(records, merge_balance_changes(changed.balance_changes));
        records.write();
        return std::move(changed.new_expense);
    });
}

Result<void> delete_expense(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        auto old_value = load_expense(connection, id);
        auto const changes = TRY(db::expense::delete_expense(connection, id));
        SideRecords records(connection, kLogTarget);
        // A deletion has an old value and no new one, the mirror image of a creation. The text was
        // loaded before the delete, since the row can no longer be read here.
        records.audit({kEntity, id, "delete", std::move(old_value), std::nullopt});
        queue_balance_records(records, merge_balance_changes(changes));
        records.write();
        return {};
    });
}

Result<std::optional<Expense>> get_latest_expense(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::expense::latest_expense(connection); });
}

} // namespace lodra::commands::expense
