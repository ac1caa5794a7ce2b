/*
 * Registers four template commands and carries them out under the database lock: the changing ones
 * read the old JSON where a row already exists, make the change, then write an audit row. TRY
 * leaves at a failed change, so no audit row tells of something that did not happen. The backfill
 * takes another road: it is not registered as a command, gets an open connection instead of the
 * state, and gathers its records into one batch. Both roads end in a SideRecords that is filled
 * first and written once.
 */
#include "commands/recurring_income.hpp"

#include "commands/balance_changes.hpp"
#include "commands/income.hpp"
#include "commands/registry.hpp"
#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "db/audit.hpp"

namespace lodra::commands {

void register_recurring_income_commands(Registry& registry) {
    using storage::DbState;
    using namespace recurring_income;
    registry.sync("get_recurring_income_templates", &get_recurring_income_templates, State<DbState>{"state"});
    // Descriptors meet the body's parameters by position, and the key names the payload member.
    // source_id and amount_cents have the same type, so swapping their two descriptors would still
    // compile and pass each value as the other.
    registry.sync("create_recurring_income_template", &create_recurring_income_template, State<DbState>{"state"},
                  Arg<std::int64_t>{"source_id"}, Arg<std::int64_t>{"amount_cents"}, Arg<std::int32_t>{"day_of_month"},
                  Arg<std::optional<std::int64_t>>{"account_id"});
    registry.sync("update_recurring_income_template", &update_recurring_income_template, State<DbState>{"state"},
                  Arg<std::int64_t>{"id"}, Arg<std::int64_t>{"source_id"}, Arg<std::int64_t>{"amount_cents"},
                  Arg<std::int32_t>{"day_of_month"}, Arg<std::optional<std::int64_t>>{"account_id"},
                  Arg<bool>{"is_active"});
    registry.sync("delete_recurring_income_template", &delete_recurring_income_template, State<DbState>{"state"},
                  Arg<std::int64_t>{"id"});
}

} // namespace lodra::commands

namespace lodra::commands::recurring_income {

namespace {

constexpr char const* kTemplateEntity = "recurring_income_template";

// Used for the old and the new side of an audit row alike, so the two texts can be compared field
// by field.
std::optional<std::string> json_text(RecurringIncomeTemplate const& recurring) {
    return db::audit::json_value(recurring, db::audit::Unwritable::Null);
}

// One audit row, written at once (template changes write no other record).
void audit(db::Connection& connection, db::audit::Change change) {
    // Nothing comes back from here, so callers report the outcome of the change itself, whatever
    // becomes of its audit row.
    SideRecords records(connection, kLogTarget);
    records.audit(std::move(change));
    records.write();
}

} // namespace

// A failed read is folded into nullopt instead of being passed on. Update and delete therefore
// still go ahead, and their audit row merely lacks its old value.
std::optional<std::string> template_json(db::Connection& connection, std::int64_t id) {
    auto const stored = db::recurring_income::get_template(connection, id);
    if (!stored) return std::nullopt;
    return json_text(*stored);
}

Result<std::vector<RecurringIncomeTemplate>> get_recurring_income_templates(storage::DbState& state) {
    return state.with_database(
        [](db::Connection& connection) { return db::recurring_income::list_templates(connection); });
}

Result<RecurringIncomeTemplate> create_recurring_income_template(storage::DbState& state, std::int64_t source_id,
                                                                 std::int64_t amount_cents, std::int32_t day_of_month,
                                                                 std::optional<std::int64_t> account_id) {
    return state.with_database([&](db::Connection& connection) -> Result<RecurringIncomeTemplate> {
        auto created =
            TRY(db::recurring_income::create_template(connection, {source_id, amount_cents, day_of_month, account_id}));
        // The id exists only once the row is created, so both it and the JSON come from the
        // returned template, not from the arguments. A create has no old value.
        audit(connection, {kTemplateEntity, created.id, "create", std::nullopt, json_text(created)});
        return created;
    });
}

Result<RecurringIncomeTemplate> update_recurring_income_template(storage::DbState& state, std::int64_t id,
                                                                 std::int64_t source_id, std::int64_t amount_cents,
                                                                 std::int32_t day_of_month,
                                                                 std::optional<std::int64_t> account_id,
                                                                 bool is_active) {
    return state.with_database([&](db::Connection& connection) -> Result<RecurringIncomeTemplate> {
        // Must come before the update. With an amount going from 250000 to 260000, reading
        // afterwards would put 260000 on both sides of the audit row.
        auto old_value = template_json(connection, id);
        auto updated = TRY(db::recurring_income::update_template(
            connection, id, {source_id, amount_cents, day_of_month, account_id}, is_active));
        audit(connection, {kTemplateEntity, id, "update", std::move(old_value), json_text(updated)});
        return updated;
    });
}

Result<void> delete_recurring_income_template(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        // Read while the row still exists; after the delete the lookup would find nothing, and the
        // audit row would carry neither an old nor a new value.
        auto old_value = template_json(connection, id);
        TRY(db::recurring_income::delete_template(connection, id));
        audit(connection, {kTemplateEntity, id, "delete", std::move(old_value), std::nullopt});
        return {};
    });
}

Result<std::vector<db::income::IncomeEntry>> apply_recurring_income(db::Connection& connection) {
    // On an error this leaves before any record is queued, so a failed run writes no side records.
    auto applied = TRY(db::recurring_income::apply_due_templates(connection));
    // Every record of the run written together: a cold backfill of a
    // thousand entries then costs one commit of side records, not one each.
    SideRecords records(connection, kLogTarget);
    for (auto const& entry : applied.entries)
        records.audit({"income_entry", entry.id, "create", std::nullopt, income::entry_json(entry)});
    // Queued behind the entries in the same batch; anything added after the write below would miss
    // it.
    queue_balance_records(records, applied.balance_changes);
    records.write();
    // entries is a member of a local, which a plain return would copy; the move is fine here
    // because the loop above has finished reading it.
    return std::move(applied.entries);
}

} // namespace lodra::commands::recurring_income
