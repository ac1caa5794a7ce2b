/*
 * Binds the savings-project commands to the registry and carries out those for projects,
 * contributions, earmarks and pace. A body works inside one with_database call, where the
 * db::projects functions do the reading and changing. A change follows a fixed path: TRY leaves at
 * the first error, so an audit row is written only after the change went through, and the changed
 * data is then the reply. Reads write no audit row and pass the db result on as it is; only the
 * pace is computed further, from a single date.
 */
#include "commands/projects.hpp"

#include "commands/registry.hpp"
#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "core/dates.hpp"
#include "db/audit.hpp"

namespace lodra::commands {

// The quoted names are the command and argument names the page uses, apart from the C++ parameter
// names. The descriptors follow each handler's parameters in order. project_id, account_id and
// amount_cents share one type, so swapping two of those names would still compile and put a value
// in the wrong place.
void register_project_commands(Registry& registry) {
    using storage::DbState;
    using namespace projects;
    State<DbState> const state{"state"};
    registry.sync("get_projects", &get_projects, state);
    registry.sync("create_project", &create_project, state, Arg<std::string>{"name"}, Arg<std::int64_t>{"target_cents"},
                  Arg<std::optional<std::string>>{"target_date"}, Arg<std::optional<std::int32_t>>{"priority"},
                  Arg<std::optional<std::string>>{"icon"}, Arg<std::optional<std::string>>{"color"});
    registry.sync("update_project", &update_project, state, Arg<std::int64_t>{"id"}, Arg<std::string>{"name"},
                  Arg<std::int64_t>{"target_cents"}, Arg<std::optional<std::string>>{"target_date"},
                  Arg<std::optional<std::int32_t>>{"priority"}, Arg<std::optional<std::string>>{"icon"},
                  Arg<std::optional<std::string>>{"color"});
    registry.sync("archive_project", &archive_project, state, Arg<std::int64_t>{"id"});
    registry.sync("reorder_projects", &reorder_projects, state, Arg<std::vector<std::int64_t>>{"project_ids"});
    registry.sync("get_project_contributions", &get_project_contributions, state, Arg<std::int64_t>{"project_id"});
    registry.sync("create_project_contribution", &create_project_contribution, state, Arg<std::int64_t>{"project_id"},
                  Arg<std::int64_t>{"account_id"}, Arg<std::int64_t>{"amount_cents"}, Arg<std::string>{"date"});
    registry.sync("delete_project_contribution", &delete_project_contribution, state, Arg<std::int64_t>{"id"});
    registry.sync("get_project_saved_totals", &get_project_saved_totals, state);
    registry.sync("get_savings_projects_summary", &get_savings_projects_summary, state);
    registry.sync("get_account_earmark_breakdown", &get_account_earmark_breakdown, state,
                  Arg<std::int64_t>{"account_id"});
    registry.sync("get_project_pace", &get_project_pace, state);
    registry.sync("get_suggested_allocation", &get_suggested_allocation, state);
    registry.sync("confirm_project_allocations", &confirm_project_allocations, state,
                  Arg<std::vector<db::projects::ProjectAllocationInput>>{"allocations"});
    registry.sync("skip_suggested_allocation_for_month", &skip_suggested_allocation_for_month, state);
    registry.sync("clear_suggested_allocation_skip", &clear_suggested_allocation_skip, state);
}

} // namespace lodra::commands

namespace lodra::commands::projects {

namespace {

// A record is identified in the audit by this text together with its id, so project 7 and
// contribution 7 stay apart.
constexpr char const* kProjectEntity = "project";
constexpr char const* kContributionEntity = "project_contribution";

// A record that cannot be written as JSON gives an empty value here instead of an error, so the
// audit row is still written, without that side of the change.
template <typename Record>
std::optional<std::string> audit_json(Record const& record) {
    return db::audit::json_value(record, db::audit::Unwritable::Null);
}

// For commands that change a single record. It returns nothing, so a caller's reply cannot depend
// on whether the row was stored; call it only once the change has succeeded.
void write_audit(db::Connection& connection, db::audit::Change change) {
    SideRecords records(connection, kLogTarget);
    records.audit(std::move(change));
    records.write();
}

// The values are matched to the fields of ProjectInput by position. target_date, icon and color
// have the same type, so a changed order would compile and store, say, the color as the icon.
db::projects::ProjectInput project_input(std::string name, std::int64_t target_cents,
                                         std::optional<std::string> target_date, std::optional<std::int32_t> priority,
                                         std::optional<std::string> icon, std::optional<std::string> color) {
    return {std::move(name), target_cents, std::move(target_date), priority, std::move(icon), std::move(color)};
}

} // namespace

Result<std::vector<Project>> get_projects(storage::DbState& state) {
    return state.with_database(db::projects::list_active_projects);
}

// The input is put together before the lock is taken, and the field checks are left to the db
// call, whose error becomes the reply.
Result<Project> create_project(storage::DbState& state, std::string name, std::int64_t target_cents,
                               std::optional<std::string> target_date, std::optional<std::int32_t> priority,
                               std::optional<std::string> icon, std::optional<std::string> color) {
    auto const input = project_input(std::move(name), target_cents, std::move(target_date), priority, std::move(icon),
                                     std::move(color));
    return state.with_database([&](db::Connection& connection) -> Result<Project> {
        auto created = TRY(db::projects::create_project(connection, input));
        // The id exists only once the row has been created, so it comes from the returned record.
        // The old value stays empty because there was nothing before.
        write_audit(connection, {kProjectEntity, created.id, "create", std::nullopt, audit_json(created)});
        return created;
    });
}

Result<Project> update_project(storage::DbState& state, std::int64_t id, std::string name, std::int64_t target_cents,
                               std::optional<std::string> target_date, std::optional<std::int32_t> priority,
                               std::optional<std::string> icon, std::optional<std::string> color) {
    auto const input = project_input(std::move(name), target_cents, std::move(target_date), priority, std::move(icon),
                                     std::move(color));
    return state.with_database([&](db::Connection& connection) -> Result<Project> {
        // Read first: a missing project is reported before any field check.
        auto const before = TRY(db::projects::get_project(connection, id));
        auto updated = TRY(db::projects::update_project(connection, id, input));
        // Both sides are needed here: before was read ahead of the update, since afterwards the
        // old field values could no longer be read from the row.
        write_audit(connection, {kProjectEntity, id, "update", audit_json(before), audit_json(updated)});
        return updated;
    });
}

Result<Project> archive_project(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<Project> {
        // Supplies the old value of the audit row and also ends the command early when the project
        // cannot be read, before anything is archived.
        auto const before = TRY(db::projects::get_project(connection, id));
        auto archived = TRY(db::projects::archive_project(connection, id));
        write_audit(connection, {kProjectEntity, id, "archive", audit_json(before), audit_json(archived)});
        return archived;
    });
}

// The db call reports what it changed, with the old and new JSON already made, so no project is
// read beforehand. Each reported change becomes one audit row: if it reports two projects out of
// five, two rows are queued.
Result<std::vector<Project>> reorder_projects(storage::DbState& state, std::vector<std::int64_t> project_ids) {
    return state.with_database([&](db::Connection& connection) -> Result<std::vector<Project>> {
        auto changes = TRY(db::projects::reorder_projects(connection, project_ids));
        // One SideRecords gathers the rows of the whole reorder and writes them together after the
        // loop, where write_audit would make a separate write for each project.
        SideRecords records(connection, kLogTarget);
        for (auto& change : changes)
            records.audit(
                {kProjectEntity, change.project_id, "update", std::move(change.old_json), std::move(change.new_json)});
        records.write();
        // Read again after the change, so the page gets the active projects in their stored order
        // rather than an echo of the ids it sent.
        return db::projects::list_active_projects(connection);
    });
}

Result<std::vector<ProjectContribution>> get_project_contributions(storage::DbState& state, std::int64_t project_id) {
    return state.with_database(
        [&](db::Connection& connection) { return db::projects::list_contributions(connection, project_id); });
}

Result<ProjectContribution> create_project_contribution(storage::DbState& state, std::int64_t project_id,
                                                        std::int64_t account_id, std::int64_t amount_cents,
                                                        std::string date) {
    // Matched by position, and not in the order of this function's parameters: the date comes
    // second here but last there. The three numbers after it are all std::int64_t, so the compiler
    // would not notice a mix-up. The fixed "manual" marks a contribution entered through this
    // command.
    db::projects::ContributionInput const input{"manual", std::move(date), project_id, account_id, amount_cents};
    return state.with_database([&](db::Connection& connection) -> Result<ProjectContribution> {
        auto created = TRY(db::projects::create_contribution(connection, input));
        write_audit(connection, {kContributionEntity, created.id, "create", std::nullopt, audit_json(created)});
        return created;
    });
}

Result<ProjectContribution> delete_project_contribution(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<ProjectContribution> {
        // The delete returns the record it removed, which serves as both the old audit value and
        // the reply. That is why no read comes first, as it does when a project is archived.
        auto deleted = TRY(db::projects::delete_contribution(connection, id));
        write_audit(connection, {kContributionEntity, id, "delete", audit_json(deleted), std::nullopt});
        return deleted;
    });
}

Result<std::vector<ProjectSavedTotal>> get_project_saved_totals(storage::DbState& state) {
    return state.with_database(db::projects::get_saved_totals);
}

Result<SavingsProjectsSummary> get_savings_projects_summary(storage::DbState& state) {
    return state.with_database(db::projects::get_savings_summary);
}

Result<AccountEarmarkBreakdown> get_account_earmark_breakdown(storage::DbState& state, std::int64_t account_id) {
    return state.with_database([&](db::Connection& connection) {
        return db::projects::get_account_earmark_breakdown(connection, account_id);
    });
}

Result<std::vector<::lodra::projects::ProjectPace>> get_project_pace(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) -> Result<std::vector<::lodra::projects::ProjectPace>> {
        // Taken inside the body, after any wait for the lock, so a wait that runs past midnight
        // does not leave yesterday's date. The window start and today_text both derive from this
        // one value and cannot fall on different days.
        auto const today = dates::today_local();
        auto const window_start = dates::format_iso_date(::lodra::projects::pace_window_start(today));
        auto const rows = TRY(db::projects::list_pace_inputs(connection, window_start));
        auto const today_text = dates::format_iso_date(today);
        std::vector<::lodra::projects::ProjectPace> paces;
        paces.reserve(rows.size());
        // One pace for each row, in the order the query returned them; with no rows the reply is
        // an empty list, not an error.
        for (auto const& row : rows) paces.push_back(::lodra::projects::compute_pace(today_text, row));
        return paces;
    });
}

} // namespace lodra::commands::projects
