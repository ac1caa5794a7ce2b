// The recurring income commands of the page (list, create, change, pause and
// resume, delete templates) and the command half of the start-up backfill:
// the audit rows of the entries it created and the recording of their
// balance changes.
//
// Every body takes the DbState lock first and holds it to its end, audit
// rows included. A change and its audit row are separate statements: the
// change stands even when its audit row cannot be written, which is logged
// at ERROR under lodra_lib::commands::recurring_income as "Failed to write
// audit log: <display text>". No command creates entries: a new or changed
// template takes effect at the next start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"
#include "db/income.hpp"
#include "db/recurring_income.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_recurring_income_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::recurring_income {

inline constexpr char const* kLogTarget = "lodra_lib::commands::recurring_income";

using db::recurring_income::RecurringIncomeTemplate;

Result<std::vector<RecurringIncomeTemplate>> get_recurring_income_templates(storage::DbState& state);
Result<RecurringIncomeTemplate> create_recurring_income_template(storage::DbState& state, std::int64_t source_id,
                                                                 std::int64_t amount_cents, std::int32_t day_of_month,
                                                                 std::optional<std::int64_t> account_id);
Result<RecurringIncomeTemplate> update_recurring_income_template(storage::DbState& state, std::int64_t id,
                                                                 std::int64_t source_id, std::int64_t amount_cents,
                                                                 std::int32_t day_of_month,
                                                                 std::optional<std::int64_t> account_id,
                                                                 bool is_active);
Result<void> delete_recurring_income_template(storage::DbState& state, std::int64_t id);

// The compact JSON of the stored template, or nothing on any failure.
std::optional<std::string> template_json(db::Connection& connection, std::int64_t id);

// The start-up backfill on the open connection (the caller holds the
// DbState lock): db::recurring_income::apply_due_templates, then one
// "income_entry"/"create" audit row per created entry in creation order,
// then the balance records of all their credits at once. Gives the created
// entries, or the error of reading the templates (nothing created then).
Result<std::vector<db::income::IncomeEntry>> apply_recurring_income(db::Connection& connection);

} // namespace lodra::commands::recurring_income
