/*
 * Stores and reads rows of the `projects` table: create, update, archive, list and reorder. Reads
 * of a project go through one column list and one row reader, so the range check on priority
 * applies to them all. The writing calls validate first, then write, then read the row back, so
 * callers receive what the database holds. Archiving only sets a timestamp, and most of the
 * ordering logic looks just at rows where that timestamp is null. Reordering checks the submitted
 * ids against the active list before it opens its transaction.
 */
#include "db/projects.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/money.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/aggregates.hpp"
#include "db/audit.hpp"
#include "db/record_row.hpp"

namespace lodra::db::projects {

namespace {

// Built from the record's field list, so the SELECT order matches the positions that read_record
// uses.
constexpr std::string_view kProjectColumns = record::column_list<Project>;

// `rest` goes into the SQL text as it is, so values belong in placeholders bound afterwards.
std::string project_select(std::string_view rest) {
    return fmt::format("SELECT {} FROM projects {}", kProjectColumns, rest);
}

AppError project_not_found() { return AppError::database("Project not found"); }

AppError priority_out_of_range() { return AppError::database("Project priority is out of the 32-bit range"); }

bool fits_in_32_bits(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// A row selected with kProjectColumns; a priority that does not fit in 32
// bits fails the read instead of wrapping.
Result<Project> read_project_row(Statement const& row) {
    // Zero-based position in the field list: id 0, name 1, target_cents 2, target_date 3, priority
    // 4. It must change whenever a field is added or moved ahead of priority.
    constexpr int kPriorityColumn = 4;
    // Has to come before read_record, which narrows with a plain cast: a stored 4294967296 would
    // come back as 0, the front of the list.
    if (!fits_in_32_bits(row.column_int64(kPriorityColumn))) return fail(priority_out_of_range());
    return read_record<Project>(row);
}

// One more than the highest active priority, 0 without active projects.
Result<std::int32_t> next_priority(Connection& connection) {
    // MAX over no rows is NULL, which COALESCE turns into -1. Priorities 0, 1 and 5 give 6; gaps
    // are not filled.
    auto statement =
        TRY(connection.prepare("SELECT COALESCE(MAX(priority), -1) + 1 FROM projects WHERE archived_at IS NULL"));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    auto const next = statement.column_int64(0);
    // A highest priority of 2147483647 gives 2147483648 here and is refused.
    if (!fits_in_32_bits(next)) return fail(priority_out_of_range());
    return static_cast<std::int32_t>(next);
}

// Trims before validating, so a name made only of white space counts as empty, and returns an
// owned copy for binding.
Result<std::string> validated_name(std::string_view name, std::int64_t target_cents) {
    auto const trimmed = text::trim_white_space(name);
    TRY(validate_project_fields(trimmed, target_cents));
    return std::string(trimmed);
}

} // namespace

OrderedJson Project::to_json() const { return record::to_json(*this); }
void Project::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

Result<void> validate_project_fields(std::string_view trimmed_name, std::int64_t target_cents) {
    if (trimmed_name.empty()) return fail(AppError::validation("Project name is required", "name"));
    if (target_cents <= 0) return fail(AppError::validation("Target amount must be greater than zero", "target_cents"));
    return {};
}

Result<Project> get_project(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(project_select("WHERE id = ?1")));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return read_project_row(statement);
}

Result<std::vector<Project>> list_active_projects(Connection& connection) {
    auto statement = TRY(connection.prepare(project_select("WHERE archived_at IS NULL ORDER BY priority, id")));
    // One row with an unreadable priority fails the whole list, and with it reorder_projects.
    std::vector<Project> projects;
    while (TRY(statement.step())) projects.push_back(TRY(read_project_row(statement)));
    return projects;
}

Result<Project> create_project(Connection& connection, ProjectInput const& input) {
    auto const name = TRY(validated_name(input.name, input.target_cents));
    // A given priority is stored without a check for duplicates; list_active_projects breaks such
    // ties by id.
    auto const priority = input.priority ? *input.priority : TRY(next_priority(connection));
    TRY(connection.execute("INSERT INTO projects (name, target_cents, target_date, priority, icon, color, created_at, "
                           "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime(?7, 'unixepoch'), "
                           "datetime(?7, 'unixepoch'))",
                           name, input.target_cents, input.target_date, priority, input.icon, input.color,
                           aggregates::now_unix_seconds()));
    // The rowid is that of the connection's latest insert, so no other insert may come between.
    return get_project(connection, connection.last_insert_rowid());
}

Result<Project> update_project(Connection& connection, std::int64_t id, ProjectInput const& input) {
    auto const name = TRY(validated_name(input.name, input.target_cents));
    // The parameters are numbered, so ?8 may stand before ?7 in the text; the arguments follow the
    // numbers, id seventh and clock eighth.
    auto const changed = TRY(connection.execute(
        "UPDATE projects SET name = ?1, target_cents = ?2, target_date = ?3, priority = ?4, icon = ?5, color = ?6, "
        "updated_at = datetime(?8, 'unixepoch') WHERE id = ?7",
        name, input.target_cents, input.target_date, input.priority.value_or(0), input.icon, input.color, id,
        aggregates::now_unix_seconds()));
    if (changed == 0) return fail(project_not_found());
    return get_project(connection, id);
}

Result<Project> archive_project(Connection& connection, std::int64_t id) {
    // The null test keeps the first archive time: archiving twice changes no row and is refused.
    // Priority stays untouched, so archiving the middle of 0, 1, 2 leaves 0 and 2.
    auto const changed = TRY(connection.execute("UPDATE projects SET archived_at = datetime(?2, 'unixepoch'), "
                                                "updated_at = datetime(?2, 'unixepoch') "
                                                "WHERE id = ?1 AND archived_at IS NULL",
                                                id, aggregates::now_unix_seconds()));
    if (changed == 0) return fail(project_not_found());
    return get_project(connection, id);
}

namespace {

AppError order_refusal(std::string message) { return AppError::validation(std::move(message), "project_ids"); }

// Every refusal of a submitted order, before anything is written.
Result<void> check_submitted_order(std::vector<std::int64_t> const& project_ids, std::vector<Project> const& active) {
    // Equal sizes, no repeats and only active ids together prove that the list is a permutation of
    // the active projects. With 1, 2, 3 active, 1, 2, 2 passes here but fails as a repeat, and 1,
    // 2, 9 fails as not active.
    if (project_ids.size() != active.size())
        return fail(order_refusal("The submitted order must contain every active project exactly once"));
    std::unordered_set<std::int64_t> active_ids;
    for (auto const& project : active) active_ids.insert(project.id);
    std::unordered_set<std::int64_t> seen;
    for (std::size_t position = 0; position < project_ids.size(); ++position) {
        auto const id = project_ids[position];
        if (!seen.insert(id).second)
            return fail(order_refusal(fmt::format("Project {} appears more than once in the submitted order", id)));
        if (!active_ids.contains(id))
            return fail(order_refusal(fmt::format("Project {} is not an active project", id)));
        // Positions become 32-bit priorities, so this bound is what keeps the cast in
        // reorder_projects exact.
        if (position > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return fail(order_refusal("The submitted order contains more projects than supported"));
    }
    return {};
}

} // namespace

Result<std::vector<PriorityChange>> reorder_projects(Connection& connection,
                                                     std::vector<std::int64_t> const& project_ids) {
    // Without this, an empty list would pass the size check when no project is active.
    if (project_ids.empty()) return fail(order_refusal("At least one project is required"));
    // Serves both as the set to check against and as the old values for the change list.
    auto const active = TRY(list_active_projects(connection));
    TRY(check_submitted_order(project_ids, active));

    auto transaction = TRY(Transaction::begin(connection));
    // Read once, so all rows of one reorder share the same updated_at.
    auto const now = aggregates::now_unix_seconds();
    std::vector<PriorityChange> changes;
    for (std::size_t position = 0; position < project_ids.size(); ++position) {
        auto const id = project_ids[position];
        auto const priority = static_cast<std::int32_t>(position);
        // Runs for unmoved projects too, so their updated_at advances although they are not
        // reported.
        TRY(connection.execute("UPDATE projects SET priority = ?1, updated_at = datetime(?3, 'unixepoch') "
                               "WHERE id = ?2 AND archived_at IS NULL",
                               priority, id, now));
        // The search cannot miss, since check_submitted_order has proved each id active; without
        // that check the dereference below would be invalid.
        auto const before = std::ranges::find(active, id, &Project::id);
        // With 7, 8, 9 at 0, 1, 2, submitting 8, 7, 9 reports 8 and 7 only. An unchanged order can
        // still report moves when it closes a gap, as 0, 2 becoming 0, 1.
        if (before->priority == priority) continue;
        auto const after = TRY(get_project(connection, id));
        changes.push_back({id, audit::json_value(*before, audit::Unwritable::Null),
                           audit::json_value(after, audit::Unwritable::Null)});
    }
    TRY(transaction.commit());
    return changes;
}

} // namespace lodra::db::projects
