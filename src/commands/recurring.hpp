// The recurring expense commands: listing, creating, changing and deleting
// templates, and applying the active ones to a month; plus the audit of the
// expenses an application created, which the start-up backfill uses too.
//
// Every body takes the DbState lock first and holds it to its end, audit
// rows included. A change and its audit row are separate statements: the
// change stands even when its audit row cannot be written, which is logged
// at ERROR under lodra_lib::commands::recurring as "Failed to write audit
// log: <display text>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "core/error.hpp"
#include "db/connection.hpp"
#include "db/expense.hpp"
#include "db/recurring.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands::recurring {

using db::recurring::RecurringExpenseTemplate;

inline constexpr std::string_view kLogTarget = "lodra_lib::commands::recurring";

Result<std::vector<RecurringExpenseTemplate>> get_recurring_templates(storage::DbState& state);

Result<RecurringExpenseTemplate> create_recurring_template(storage::DbState& state, std::string merchant,
                                                           std::int64_t amount_cents, std::int64_t budget_category_id,
                                                           std::int32_t day_of_month);

Result<RecurringExpenseTemplate> update_recurring_template(storage::DbState& state, std::int64_t id,
                                                           std::string merchant, std::int64_t amount_cents,
                                                           std::int64_t budget_category_id, std::int32_t day_of_month,
                                                           bool is_active);

Result<void> delete_recurring_template(storage::DbState& state, std::int64_t id);

// Applies every active template to one month and audits each expense
// created; the reply lists them in creation order (empty when none was
// missing). A year outside 1..9999 or a month outside 1..12 is refused.
// When a template fails, the others are still applied and audited, and the
// reply is the first failure's error: the expenses that were created are
// then announced to the page with "recurring:applied" and their number,
// after the lock is released, so nothing created goes unseen.
Result<std::vector<db::expense::Expense>> apply_recurring_expenses(Host& host, storage::DbState& state,
                                                                   std::int32_t year, std::uint32_t month);

// The event that tells the page how many recurring expenses were created
// outside a command's own reply.
inline constexpr std::string_view kAppliedEvent = "recurring:applied";

// One audit row ("expense", "create", new value the expense's JSON) per
// expense, in list order, all in one transaction. Never fails: when any row
// cannot be written the batch is rolled back and the rows are written one at
// a time instead, each failure logged, so every row that can be written is.
void audit_created_expenses(db::Connection& connection, std::vector<db::expense::Expense> const& expenses);

// The stored template as JSON text, or nothing on any failure (no row, a
// database error, text the JSON writer refuses): the old value of an audit row.
std::optional<std::string> load_template(db::Connection& connection, std::int64_t id);

} // namespace lodra::commands::recurring

namespace lodra::commands {

// The rows of get_recurring_templates, create_recurring_template,
// update_recurring_template, delete_recurring_template and
// apply_recurring_expenses.
void register_recurring_commands(Registry& registry);

} // namespace lodra::commands
