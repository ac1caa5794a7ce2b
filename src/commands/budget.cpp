/*
 * Binds the page's budget command names to functions that each pass their work to db::budget. A
 * call arrives through the registry with its State and Arg values filled in, runs one lambda
 * inside DbState::with_database, and returns that lambda's Result, errors included. The functions
 * keep nothing between calls; the database behind DbState is what they share. No input is checked
 * at this level, which leaves any rules on names, ids, targets and months to db::budget.
 */
#include "commands/budget.hpp"

#include <utility>

#include "commands/budget_template.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_budget_commands(Registry& registry) {
    using namespace commands::budget;
    using storage::DbState;
    // The descriptors follow the order of the function's parameters: State fills the DbState
    // reference, then each Arg fills the next one. Changing a signature means changing its row
    // here too.
    registry.sync("get_budget_groups", &get_budget_groups, State<DbState>{"state"});
    registry.sync("get_budget_groups_for_month", &get_budget_groups_for_month, State<DbState>{"state"},
                  Arg<std::int32_t>{"year"}, Arg<std::int32_t>{"month"});
    registry.sync("create_budget_group", &create_budget_group, State<DbState>{"state"}, Arg<std::string>{"name"});
    registry.sync("update_budget_group", &update_budget_group, State<DbState>{"state"}, Arg<std::int64_t>{"id"},
                  Arg<std::string>{"name"});
    registry.sync("delete_budget_group", &delete_budget_group, State<DbState>{"state"}, Arg<std::int64_t>{"id"});
    registry.sync("get_budget_categories", &get_budget_categories, State<DbState>{"state"},
                  Arg<std::int64_t>{"group_id"});
    registry.sync("get_all_budget_categories", &get_all_budget_categories, State<DbState>{"state"});
    registry.sync("create_budget_category", &create_budget_category, State<DbState>{"state"},
                  Arg<std::int64_t>{"group_id"}, Arg<std::string>{"name"}, Arg<std::int64_t>{"target_cents"});
    // Both fields are optional, so the page can send a new name without a target, or a target
    // without a name.
    registry.sync("update_budget_category", &update_budget_category, State<DbState>{"state"}, Arg<std::int64_t>{"id"},
                  Arg<std::optional<std::string>>{"name"}, Arg<std::optional<std::int64_t>>{"target_cents"});
    registry.sync("delete_budget_category", &delete_budget_category, State<DbState>{"state"}, Arg<std::int64_t>{"id"});
    registry.sync("reorder_budget_categories", &reorder_budget_categories, State<DbState>{"state"},
                  Arg<std::int64_t>{"group_id"}, Arg<std::vector<std::int64_t>>{"category_ids"});
    registry.sync("get_budget_status", &get_budget_status, State<DbState>{"state"}, Arg<std::int32_t>{"year"},
                  Arg<std::int32_t>{"month"});
    // The template commands are registered from here, so the caller needs no second call for them.
    register_budget_template_commands(registry);
}

} // namespace lodra::commands

namespace lodra::commands::budget {

Result<std::vector<BudgetGroup>> get_budget_groups(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::budget::list_groups(connection); });
}

Result<BudgetGroup> create_budget_group(storage::DbState& state, std::string name) {
    // The lambda may capture by reference because it has run by the time with_database returns its
    // result, while name is still alive as this call's parameter.
    return state.with_database([&](db::Connection& connection) { return db::budget::create_group(connection, name); });
}

Result<BudgetGroup> update_budget_group(storage::DbState& state, std::int64_t id, std::string name) {
    return state.with_database(
        [&](db::Connection& connection) { return db::budget::rename_group(connection, id, name); });
}

Result<void> delete_budget_group(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) { return db::budget::delete_group(connection, id); });
}

Result<std::vector<BudgetCategory>> get_budget_categories(storage::DbState& state, std::int64_t group_id) {
    return state.with_database(
        [&](db::Connection& connection) { return db::budget::list_group_categories(connection, group_id); });
}

Result<std::vector<BudgetCategory>> get_all_budget_categories(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::budget::list_all_categories(connection); });
}

Result<BudgetCategory> create_budget_category(storage::DbState& state, std::int64_t group_id, std::string name,
                                              std::int64_t target_cents) {
    return state.with_database([&](db::Connection& connection) {
        return db::budget::create_category(connection, group_id, name, target_cents);
    });
}

Result<BudgetCategory> update_budget_category(storage::DbState& state, std::int64_t id, std::optional<std::string> name,
                                              std::optional<std::int64_t> target_cents) {
    return state.with_database([&](db::Connection& connection) {
        // An absent name stays distinct from an empty one: nullopt goes down as nullopt, while an
        // empty string becomes a present view of length 0. The view points into name, which this
        // call owns, so it stays valid while update_category runs. A call with only target_cents
        // 5000 passes nullopt and 5000.
        std::optional<std::string_view> const new_name = name ? std::optional<std::string_view>(*name) : std::nullopt;
        return db::budget::update_category(connection, id, new_name, target_cents);
    });
}

Result<void> delete_budget_category(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) { return db::budget::delete_category(connection, id); });
}

Result<std::vector<BudgetCategory>> reorder_budget_categories(storage::DbState& state, std::int64_t group_id,
                                                              std::vector<std::int64_t> category_ids) {
    // The return type is spelled out because TRY can leave the lambda early with an error, while
    // the last line returns the list; deduction would have to reconcile the two.
    return state.with_database([&](db::Connection& connection) -> Result<std::vector<BudgetCategory>> {
        // Reorder and re-read run inside one with_database call, so no other command can change
        // the group between them, and a failed reorder returns its error without reading the list.
        TRY(db::budget::reorder_categories(connection, group_id, category_ids));
        return db::budget::list_group_categories(connection, group_id);
    });
}

Result<std::vector<BudgetCategoryStatus>> get_budget_status(storage::DbState& state, std::int32_t year,
                                                            std::int32_t month) {
    return state.with_database(
        [&](db::Connection& connection) { return db::budget::category_status_for_month(connection, year, month); });
}

Result<std::vector<BudgetGroup>> get_budget_groups_for_month(storage::DbState& state, std::int32_t year,
                                                             std::int32_t month) {
    return state.with_database(
        [&](db::Connection& connection) { return db::budget::list_groups_for_month(connection, year, month); });
}

} // namespace lodra::commands::budget
