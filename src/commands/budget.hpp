// The budget commands of the page: groups, categories, their order and the
// month views. Each body holds the DbState lock for its whole run and calls
// one operation of db::budget. None writes an audit row or refreshes the
// net-worth snapshot: the budget's structure is not money.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/budget.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
// The budget's structure and the template commands (commands/budget_template).
void register_budget_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::budget {

using db::budget::BudgetCategory;
using db::budget::BudgetCategoryStatus;
using db::budget::BudgetGroup;

Result<std::vector<BudgetGroup>> get_budget_groups(storage::DbState& state);
Result<BudgetGroup> create_budget_group(storage::DbState& state, std::string name);
Result<BudgetGroup> update_budget_group(storage::DbState& state, std::int64_t id, std::string name);
Result<void> delete_budget_group(storage::DbState& state, std::int64_t id);

Result<std::vector<BudgetCategory>> get_budget_categories(storage::DbState& state, std::int64_t group_id);
Result<std::vector<BudgetCategory>> get_all_budget_categories(storage::DbState& state);
Result<BudgetCategory> create_budget_category(storage::DbState& state, std::int64_t group_id, std::string name,
                                              std::int64_t target_cents);
Result<BudgetCategory> update_budget_category(storage::DbState& state, std::int64_t id, std::optional<std::string> name,
                                              std::optional<std::int64_t> target_cents);
Result<void> delete_budget_category(storage::DbState& state, std::int64_t id);

// The group's live categories in their new order.
Result<std::vector<BudgetCategory>> reorder_budget_categories(storage::DbState& state, std::int64_t group_id,
                                                              std::vector<std::int64_t> category_ids);
Result<std::vector<BudgetCategoryStatus>> get_budget_status(storage::DbState& state, std::int32_t year,
                                                            std::int32_t month);
Result<std::vector<BudgetGroup>> get_budget_groups_for_month(storage::DbState& state, std::int32_t year,
                                                             std::int32_t month);

} // namespace lodra::commands::budget
