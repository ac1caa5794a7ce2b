// The expense commands of the page, and the recording of balance changes
// that every expense (and income) change hands over after its commit.
//
// Each body holds the DbState lock to its end. The change itself (checks,
// row, balance moves, read-back) is one transaction in db::expense; after the
// commit come, in order, the side records (commands/side_records.hpp): the
// "expense" audit row, the balance audit rows and the snapshot refresh.
// Each stands or falls on its own and none can fail the command: failures
// are logged at ERROR under "lodra_lib::commands::expense".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/expense.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_expense_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::expense {

inline constexpr char const* kLogTarget = "lodra_lib::commands::expense";

using db::account::BalanceChange;
using db::expense::Expense;

Result<std::vector<Expense>> get_expenses(storage::DbState& state, std::int32_t year, std::uint32_t month);
Result<Expense> create_expense(storage::DbState& state, std::string merchant, std::int64_t amount_cents,
                               std::int64_t budget_category_id, std::string date,
                               std::optional<std::int64_t> account_id);
Result<Expense> update_expense(storage::DbState& state, std::int64_t id, std::string merchant,
                               std::int64_t amount_cents, std::int64_t budget_category_id, std::string date,
                               std::optional<std::int64_t> account_id);
Result<void> delete_expense(storage::DbState& state, std::int64_t id);
Result<std::optional<Expense>> get_latest_expense(storage::DbState& state);

// The compact JSON of the stored expense, or nothing on any failure; the old
// value of the update and delete audit rows.
std::optional<std::string> load_expense(db::Connection& connection, std::int64_t id);

// The per-account net of a list of changes, in the order of each account's
// first appearance: the first old balance and the last new one. Items that
// moved nothing are skipped; an account whose moves cancel out stays.
std::vector<BalanceChange> merge_balance_changes(std::span<BalanceChange const> changes);

// After a commit: one "account"/"balance_update" audit row per merged entry
// (old and new balance as decimal text), then one refresh of today's
// net-worth snapshot; nothing at all when no entry is left. Never fails:
// each failed audit row and a failed refresh are logged at ERROR.
void record_balance_changes(db::Connection& connection, std::span<BalanceChange const> changes);

} // namespace lodra::commands::expense
