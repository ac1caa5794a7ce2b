/*
 * Carries out the recurring expense commands and registers them. Template changes share one
 * pattern: load the old state where there is one, make the change, then write one audit row with
 * both sides as JSON. Applying a month differs: it can succeed for some templates and fail for
 * others, so its outcome carries both the created expenses and a possible failure, and the reply
 * is chosen after the database work is over.
 */
#include "commands/recurring.hpp"

#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "db/audit.hpp"

namespace lodra::commands::recurring {

namespace {

// Template changes are audited under the first name, the expenses made from templates under the
// second, so equal ids in the two tables are not confused.
constexpr std::string_view kTemplateEntity = "recurring_template";
constexpr std::string_view kExpenseEntity = "expense";

// The compact JSON of a record, or nothing when the writer refuses it (text
// that is not valid UTF-8): the audit value is then NULL.
template <typename Record>
std::optional<std::string> json_text(Record const& record) {
    return db::audit::json_value(record, db::audit::Unwritable::Null);
}

// One audit row, written at once (template changes write no other record).
void audit(db::Connection& connection, std::string_view entity, std::int64_t id, std::string_view action,
           std::optional<std::string> old_value, std::optional<std::string> new_value) {
    SideRecords records(connection, kLogTarget);
    records.audit({entity, id, action, std::move(old_value), std::move(new_value)});
    records.write();
}

} // namespace

// The callers use this only for the audit, so a failed read does not stop them: the update or
// delete still runs and its own result decides the reply.
std::optional<std::string> load_template(db::Connection& connection, std::int64_t id) {
    auto const stored = db::recurring::get_template(connection, id);
    if (!stored) return std::nullopt;
    return json_text(*stored);
}

Result<std::vector<RecurringExpenseTemplate>> get_recurring_templates(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::recurring::list_templates(connection); });
}

Result<RecurringExpenseTemplate> create_recurring_template(storage::DbState& state, std::string merchant,
                                                           std::int64_t amount_cents, std::int64_t budget_category_id,
                                                           std::int32_t day_of_month) {
    return state.with_database([&](db::Connection& connection) -> Result<RecurringExpenseTemplate> {
        // The fields are named because amount_cents and budget_category_id have the same type and
        // could be swapped unnoticed. merchant is moved out of the captured parameter, so this
        // body must not run twice.
        auto created = TRY(db::recurring::create_template(connection, {.merchant = std::move(merchant),
                                                                       .amount_cents = amount_cents,
                                                                       .budget_category_id = budget_category_id,
                                                                       .day_of_month = day_of_month}));
        audit(connection, kTemplateEntity, created.id, "create", std::nullopt, json_text(created));
        return created;
    });
}

Result<RecurringExpenseTemplate> update_recurring_template(storage::DbState& state, std::int64_t id,
                                                           std::string merchant, std::int64_t amount_cents,
                                                           std::int64_t budget_category_id, std::int32_t day_of_month,
                                                           bool is_active) {
    return state.with_database([&](db::Connection& connection) -> Result<RecurringExpenseTemplate> {
        // Has to come before the update, which replaces the values the audit row should keep as
        // the old ones.
        auto old_value = load_template(connection, id);
        auto updated = TRY(db::recurring::update_template(connection, id,
                                                          {.merchant = std::move(merchant),
                                                           .amount_cents = amount_cents,
                                                           .budget_category_id = budget_category_id,
                                                           .day_of_month = day_of_month},
                                                          is_active));
        audit(connection, kTemplateEntity, id, "update", std::move(old_value), json_text(updated));
        return updated;
    });
}

Result<void> delete_recurring_template(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        // The last chance to capture the template: after the delete there is no row left to
        // describe, and the audit row's new value stays empty.
        auto old_value = load_template(connection, id);
        TRY(db::recurring::delete_template(connection, id));
        audit(connection, kTemplateEntity, id, "delete", std::move(old_value), std::nullopt);
        return {};
    });
}

Result<std::vector<db::expense::Expense>> apply_recurring_expenses(Host& host, storage::DbState& state,
                                                                   std::int32_t year, std::uint32_t month) {
    // Two kinds of error part ways here. One returned by apply_for_month itself leaves through
    // TRY, with nothing audited or announced. A failing template instead travels inside the
    // Application, next to the expenses that were created.
    auto applied = TRY(state.with_database([&](db::Connection& connection) -> Result<db::recurring::Application> {
        auto applied = TRY(db::recurring::apply_for_month(connection, year, month));
        // Runs before the failure is looked at, so expenses created in a partly failed run get
        // their audit rows as well.
        audit_created_expenses(connection, applied.created);
        return applied;
    }));
    // Without a failure the reply itself carries the created expenses, so no event is needed. The
    // explicit move matters because a member of a local variable is otherwise copied on return.
    if (!applied.failure) return std::move(applied.created);
    // An error reply has no room for the list, so the page learns the number this way. If three
    // templates are due and one fails, the event carries 2 and the command then returns the error;
    // if none was created, only the error is sent.
    if (!applied.created.empty()) host.emit(kAppliedEvent, OrderedJson(applied.created.size()));
    return fail(std::move(*applied.failure));
}

void audit_created_expenses(db::Connection& connection, std::vector<db::expense::Expense> const& expenses) {
    SideRecords records(connection, kLogTarget);
    // An expense whose JSON cannot be written still gets its row, with an empty new value.
    for (auto const& expense : expenses)
        records.audit({kExpenseEntity, expense.id, "create", std::nullopt, json_text(expense)});
    records.write();
}

} // namespace lodra::commands::recurring

namespace lodra::commands {

// The descriptors stand in the order of each handler's parameters. App comes first for
// apply_recurring_expenses because that function takes the Host ahead of the state; it is the only
// one here that emits an event.
void register_recurring_commands(Registry& registry) {
    using storage::DbState;
    registry.sync("get_recurring_templates", &recurring::get_recurring_templates, State<DbState>{"state"});
    registry.sync("create_recurring_template", &recurring::create_recurring_template, State<DbState>{"state"},
                  Arg<std::string>{"merchant"}, Arg<std::int64_t>{"amount_cents"},
                  Arg<std::int64_t>{"budget_category_id"}, Arg<std::int32_t>{"day_of_month"});
    registry.sync("update_recurring_template", &recurring::update_recurring_template, State<DbState>{"state"},
                  Arg<std::int64_t>{"id"}, Arg<std::string>{"merchant"}, Arg<std::int64_t>{"amount_cents"},
                  Arg<std::int64_t>{"budget_category_id"}, Arg<std::int32_t>{"day_of_month"}, Arg<bool>{"is_active"});
    registry.sync("delete_recurring_template", &recurring::delete_recurring_template, State<DbState>{"state"},
                  Arg<std::int64_t>{"id"});
    registry.sync("apply_recurring_expenses", &recurring::apply_recurring_expenses, App{"app"}, State<DbState>{"state"},
                  Arg<std::int32_t>{"year"}, Arg<std::uint32_t>{"month"});
}

} // namespace lodra::commands
