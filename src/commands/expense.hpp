// The expense commands of the page.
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

} // namespace lodra::commands::expense
