// Service logs: the log rows themselves and what they move, the task's last
// service and the vehicle's odometer (raised only, never lowered).
#include <algorithm>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "db/maintenance.hpp"
#include "db/record_row.hpp"

namespace lodra::db::maintenance {

namespace {

// These names are joined to std::string in select_log, so they have to match what
// read_service_log_row reads from a row. service_history writes the same eight columns out by hand
// because it needs the "l." prefix, so a column added to ServiceLog has to be added to that query
// too.
constexpr char const* kLogColumns = record::column_list<ServiceLog>.data();
// Bounds for recent_service_logs: no limit given means 20 entries, and a given limit is clamped to
// 1..50, so 0 becomes 1 and 200 becomes 50.
constexpr std::int64_t kRecentDefault = 20;
constexpr std::int64_t kRecentMost = 50;

// Shared by select_log and get_service_log so that both report a missing log with the same
// message.
AppError log_not_found() { return AppError::database("Service log not found"); }

// Zero passes, in line with the table's CHECK(odometer_km >= 0). Checking here lets the caller get
// a validation error tied to the odometer_km field instead of a constraint failure from SQLite.
Result<void> check_reading(std::int64_t odometer_km) {
    if (odometer_km < 0) return fail(AppError::validation("Odometer must be zero or greater", "odometer_km"));
    return {};
}

// Absent, null or blank notes are stored as NULL; others trimmed.
std::optional<std::string> normalised_notes(std::optional<std::string> const& notes) {
    if (!notes) return std::nullopt;
    auto const trimmed = text::trim_white_space(*notes);
    // A note of spaces alone ends up here, so "   " and an absent note are stored alike and
    // readers have one empty case to handle.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The reading the vehicle is raised from, when the log's is strictly higher.
std::optional<std::int64_t> raise_from(Vehicle const& vehicle, std::int64_t log_reading) {
    // The result is the vehicle's old reading, not the new one, and its presence doubles as the
    // signal to raise. With the vehicle at 50000, a log at 52000 gives 50000, while a log at 50000
    // or 48000 gives nothing and the vehicle row is left untouched.
    if (log_reading > vehicle.odometer_km) return vehicle.odometer_km;
    return std::nullopt;
}

// Writes the reading without comparing it to the stored one. The rule that an odometer never goes
// down rests on the callers, which call this only when raise_from returned a value.
Result<void> raise_odometer(Connection& connection, std::int64_t vehicle_id, std::int64_t odometer_km) {
    TRY(connection.execute("UPDATE vehicles SET odometer_km = ?1, updated_at = datetime('now') WHERE id = ?2",
                           odometer_km, vehicle_id));
    return {};
}

// Date and reading are always written as a pair, so they come from the same log. Passing nullopt
// for both clears the task's last service, which refresh_task_last_service does when no log is
// left.
Result<void> set_last_service(Connection& connection, std::int64_t task_id, std::optional<std::string> const& date,
                              std::optional<std::int64_t> odometer_km) {
    TRY(connection.execute("UPDATE maintenance_tasks SET last_service_date = ?1, last_service_odometer_km = ?2, "
                           "updated_at = datetime('now') WHERE id = ?3",
                           date, odometer_km, task_id));
    return {};
}

Result<ServiceLog> select_log(Connection& connection, std::int64_t id) {
    auto statement =
        TRY(connection.prepare(std::string("SELECT ") + kLogColumns + " FROM maintenance_service_logs WHERE id = ?1"));
    TRY(statement.bind(1, id));
    // A failing step is passed on by TRY as a database error; a step that succeeds without a row
    // means that no log has this id.
    if (!TRY(statement.step())) return fail(log_not_found());
    return read_service_log_row(statement);
}

// Reads the task and its vehicle afresh instead of taking them from the caller. Called after a
// commit, it therefore computes the status from the new last service and the new odometer, not
// from the copies loaded before the write.
Result<MaintenanceTaskStatus> status_of_task(Connection& connection, std::int64_t task_id) {
    auto const task = TRY(get_task(connection, task_id));
    auto const vehicle = TRY(get_vehicle(connection, task.vehicle_id));
    return task_status(task, vehicle);
}

// Sets both readings or neither, so the JSON of an outcome shows the old and new odometer together
// or leaves both out. The previous value has to be the one taken before the update, since the
// vehicle row no longer holds it.
void mark_raise(ServiceLogOutcome& outcome, std::optional<std::int64_t> previous, std::int64_t reading) {
    if (!previous) return;
    outcome.previous_odometer_km = previous;
    outcome.new_odometer_km = reading;
}

} // namespace

ServiceLog read_service_log_row(Statement const& row) { return read_record<ServiceLog>(row); }

OrderedJson service_log_json(ServiceLog const& log) {
    OrderedJson json = OrderedJson::object();
    json["id"] = log.id;
    json["vehicle_id"] = log.vehicle_id;
    // An absent task_id or note is written as an explicit null, whereas custom_service_name is
    // left out altogether when absent. A reader can rely on the first two keys being there but has
    // to test for the third.
    json["task_id"] = log.task_id ? OrderedJson(*log.task_id) : OrderedJson(nullptr);
    if (log.custom_service_name) json["custom_service_name"] = *log.custom_service_name;
    json["service_date"] = log.service_date;
    json["odometer_km"] = log.odometer_km;
    json["notes"] = log.notes ? OrderedJson(*log.notes) : OrderedJson(nullptr);
    json["created_at"] = log.created_at;
    return json;
}

OrderedJson ServiceLogOutcome::to_json() const {
    OrderedJson json = OrderedJson::object();
    json["log"] = service_log_json(log);
    // A log of a custom service has no task, so the key is omitted rather than set to null.
    if (task) json["task"] = task->to_json();
    json["odometer_updated"] = odometer_updated();
    if (previous_odometer_km) json["previous_odometer_km"] = *previous_odometer_km;
    if (new_odometer_km) json["new_odometer_km"] = *new_odometer_km;
    return json;
}

// The log row is gone by the time this is built, so only its id and vehicle remain, plus the
// recalculated status of the task it belonged to, if there was one.
OrderedJson DeletedServiceLog::to_json() const {
    OrderedJson json = OrderedJson::object();
    json["deleted_log_id"] = deleted_log_id;
    json["vehicle_id"] = vehicle_id;
    if (task) json["task"] = task->to_json();
    return json;
}

// Produces the same keys, in the same order and with the same omissions, as write_json below. A
// field added to one has to be added to the other, or the two forms of a history entry drift
// apart.
OrderedJson ServiceHistoryEntry::to_json() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = log.id;
    json["vehicle_id"] = log.vehicle_id;
    json["task_id"] = log.task_id ? OrderedJson(*log.task_id) : OrderedJson(nullptr);
    // Absent for custom services, which have no task row for the join in service_history to find.
    if (task_type_key) json["task_type_key"] = *task_type_key;
    if (log.custom_service_name) json["custom_service_name"] = *log.custom_service_name;
    json["service_date"] = log.service_date;
    json["odometer_km"] = log.odometer_km;
    json["notes"] = log.notes ? OrderedJson(*log.notes) : OrderedJson(nullptr);
    json["created_at"] = log.created_at;
    return json;
}

// Streams the entry straight to the writer without building a JSON tree first. Each value has to
// follow its key, so an optional field that is omitted skips both calls together.
void ServiceHistoryEntry::write_json(json::Writer& writer) const {
    writer.begin_object();
    writer.key("id");
    writer.value(log.id);
    writer.key("vehicle_id");
    writer.value(log.vehicle_id);
    writer.key("task_id");
    // The optional is passed whole, outside any condition, because the task_id key is written even
    // when the log has no task; notes is handled the same way further down.
    writer.value(log.task_id);
    if (task_type_key) {
        writer.key("task_type_key");
        writer.value(std::string_view(*task_type_key));
    }
    if (log.custom_service_name) {
        writer.key("custom_service_name");
        writer.value(std::string_view(*log.custom_service_name));
    }
    writer.key("service_date");
    writer.value(std::string_view(log.service_date));
    writer.key("odometer_km");
    writer.value(log.odometer_km);
    writer.key("notes");
    writer.value(log.notes);
    writer.key("created_at");
    writer.value(std::string_view(log.created_at));
    writer.end_object();
}

// Checks only and returns no date. Callers that go on to store the date trim the input again
// themselves, so the text that reaches the table is the trimmed text that was checked here.
Result<void> parse_service_date(std::string_view service_date) {
    constexpr char const* kField = "service_date";
    auto const trimmed = text::trim_white_space(service_date);
    // Tested before parsing so that an empty field is reported as missing rather than as badly
    // formatted.
    if (trimmed.empty()) return fail(AppError::validation("Service date is required", kField));
    auto const day = dates::parse_iso_date(trimmed);
    if (!day) return fail(AppError::validation("Invalid service date format", kField));
    // Both sides become day counts, which makes the comparison a plain one. Today is taken in
    // local time and is itself accepted: if today is 2024-05-10, that date passes and 2024-05-11
    // is refused.
    if (date::sys_days(*day) > date::sys_days(dates::today_local()))
        return fail(AppError::validation("Service date cannot be in the future", kField));
    return {};
}

Result<ServiceLog> get_service_log(Connection& connection, std::int64_t id) {
    auto log = select_log(connection, id);
    // Whatever made select_log fail, the caller receives the one not-found error.
    if (!log) return fail(log_not_found());
    return log;
}

// Records a service for a scheduled task. Input checks and look-ups come first, so bad input or an
// unknown task returns before a transaction is opened. The insert, the task's last service and the
// odometer are then written together, and the outcome is read back after the commit. The vehicle
// is found through the task, so the input cannot pair a task with another vehicle.
Result<ServiceLogOutcome> log_task_service(Connection& connection, LogMaintenanceServiceInput const& input) {
    TRY(parse_service_date(input.service_date));
    TRY(check_reading(input.odometer_km));
    auto const task = TRY(get_task(connection, input.task_id));
    auto const vehicle = TRY(get_vehicle(connection, task.vehicle_id));
    std::string const date(text::trim_white_space(input.service_date));
    auto const notes = normalised_notes(input.notes);
    // Decided before any write, while the loaded vehicle still has its old reading. The same value
    // later controls the update and fills previous_odometer_km in the outcome.
    auto const previous = raise_from(vehicle, input.odometer_km);

    // From here to the commit, a failing TRY returns early with nothing committed, so a log cannot
    // be stored without the matching change to its task.
    auto transaction = TRY(Transaction::begin(connection));
    // The name is a literal NULL because the table's CHECK allows a task or a custom name, never
    // both. created_at is left out so that SQLite fills in its default.
    TRY(connection.execute("INSERT INTO maintenance_service_logs (vehicle_id, task_id, custom_service_name, "
                           "service_date, odometer_km, notes) VALUES (?1, ?2, NULL, ?3, ?4, ?5)",
                           task.vehicle_id, task.id, date, input.odometer_km, notes));
    // Has to be read before another insert on this connection, since SQLite keeps only the latest
    // row id. The updates that follow do not change it.
    auto const log_id = connection.last_insert_rowid();
    // A new log is the task's last service even when dated before the
    // current one: the user says this is what was just done.
    TRY(set_last_service(connection, task.id, date, input.odometer_km));
    if (previous) TRY(raise_odometer(connection, vehicle.id, input.odometer_km));
    TRY(transaction.commit());

    // Read back instead of assembled from the input, because created_at is set by the database and
    // the task's status depends on the rows just written.
    ServiceLogOutcome outcome{
        TRY(get_service_log(connection, log_id)), TRY(status_of_task(connection, task.id)), {}, {}};
    mark_raise(outcome, previous, input.odometer_km);
    return outcome;
}

// Records a service that belongs to no task. It follows the same steps as log_task_service but
// touches no task row, so the outcome carries no task; the vehicle's odometer can still be raised.
Result<ServiceLogOutcome> log_custom_service(Connection& connection, LogCustomServiceInput const& input) {
    TRY(parse_service_date(input.service_date));
    std::string const name(text::trim_white_space(input.custom_service_name));
    // The table's CHECK also refuses a blank name; testing the trimmed name here turns that into a
    // validation error on the right field.
    if (name.empty()) return fail(AppError::validation("Service name is required", "custom_service_name"));
    TRY(check_reading(input.odometer_km));
    auto const vehicle = TRY(get_vehicle(connection, input.vehicle_id));
    std::string const date(text::trim_white_space(input.service_date));
    auto const notes = normalised_notes(input.notes);
    auto const previous = raise_from(vehicle, input.odometer_km);

    auto transaction = TRY(Transaction::begin(connection));
    // task_id is a literal NULL, the other half of the rule that a log has either a task or a
    // name.
    TRY(connection.execute("INSERT INTO maintenance_service_logs (vehicle_id, task_id, custom_service_name, "
                           "service_date, odometer_km, notes) VALUES (?1, NULL, ?2, ?3, ?4, ?5)",
                           vehicle.id, name, date, input.odometer_km, notes));
    auto const log_id = connection.last_insert_rowid();
    if (previous) TRY(raise_odometer(connection, vehicle.id, input.odometer_km));
    TRY(transaction.commit());

    ServiceLogOutcome outcome{TRY(get_service_log(connection, log_id)), std::nullopt, {}, {}};
    mark_raise(outcome, previous, input.odometer_km);
    return outcome;
}

// Replaces the date, reading, notes and name of a log. The log keeps its vehicle and its task, so
// a custom service cannot be turned into a scheduled one or the reverse. Date, reading and notes
// are overwritten in full: notes left out of the input are cleared, not kept.
Result<ServiceLogOutcome> update_service_log(Connection& connection, UpdateServiceLogInput const& input) {
    TRY(parse_service_date(input.service_date));
    TRY(check_reading(input.odometer_km));
    // The stored row, not the input, tells which kind of log this is and which vehicle and task it
    // affects.
    auto const before = TRY(get_service_log(connection, input.log_id));
    auto const vehicle = TRY(get_vehicle(connection, before.vehicle_id));

    std::optional<std::string> name;
    if (input.custom_service_name) {
        auto const trimmed = text::trim_white_space(*input.custom_service_name);
        // A blank name counts as no name. A task log sent with "" is therefore accepted, while a
        // custom log sent with "" is refused by the check further down.
        if (!trimmed.empty()) name = std::string(trimmed);
    }
    bool const task_log = before.task_id.has_value();
    // Together with the next check this leaves a name exactly when there is no task, which is what
    // the table's CHECK demands of the updated row.
    if (task_log && name)
        return fail(AppError::validation("A scheduled service cannot be renamed", "custom_service_name"));
    if (!task_log && !name) return fail(AppError::validation("Service name is required", "custom_service_name"));

    std::string const date(text::trim_white_space(input.service_date));
    auto const notes = normalised_notes(input.notes);
    // Compared with the vehicle, not with the log's earlier reading. Correcting a log from 52000
    // to 51000 while the vehicle stands at 52000 gives nothing here, and the vehicle stays at
    // 52000.
    auto const previous = raise_from(vehicle, input.odometer_km);

    auto transaction = TRY(Transaction::begin(connection));
    TRY(connection.execute("UPDATE maintenance_service_logs SET service_date = ?1, odometer_km = ?2, notes = ?3, "
                           "custom_service_name = ?4 WHERE id = ?5",
                           date, input.odometer_km, notes, name, input.log_id));
    // Has to run after the update, since it reads the logs again. An edit can change which log is
    // the latest: with services on 2024-03-01 and 2024-06-01, moving the second to 2024-02-01
    // makes 2024-03-01 the last service, with that log's reading.
    if (task_log) TRY(refresh_task_last_service(connection, *before.task_id));
    if (previous) TRY(raise_odometer(connection, vehicle.id, input.odometer_km));
    TRY(transaction.commit());

    ServiceLogOutcome outcome{TRY(get_service_log(connection, input.log_id)), std::nullopt, {}, {}};
    TRY(get_vehicle(connection, before.vehicle_id));
    // Computed after the odometer has been raised, as the status takes both the task and the
    // vehicle into account.
    if (task_log) outcome.task = TRY(status_of_task(connection, *before.task_id));
    mark_raise(outcome, previous, input.odometer_km);
    return outcome;
}

// Removes a log and works out the task's last service from those that remain. The vehicle's
// odometer is left alone, even when the deleted log was the one that raised it.
Result<DeletedServiceLog> delete_service_log(Connection& connection, std::int64_t log_id) {
    // Loaded before the delete because its vehicle and task are still needed once the row is gone.
    // It also makes an unknown id fail here, where the DELETE would simply match no rows.
    auto const log = TRY(get_service_log(connection, log_id));
    auto transaction = TRY(Transaction::begin(connection));
    TRY(connection.execute("DELETE FROM maintenance_service_logs WHERE id = ?1", log_id));
    // Runs inside the transaction and after the delete, so the removed log can no longer be picked
    // and the task never points at a service that has no row.
    if (log.task_id) TRY(refresh_task_last_service(connection, *log.task_id));
    TRY(transaction.commit());

    DeletedServiceLog deleted{log_id, log.vehicle_id, std::nullopt};
    TRY(get_vehicle(connection, log.vehicle_id));
    if (log.task_id) deleted.task = TRY(status_of_task(connection, *log.task_id));
    return deleted;
}

// Picks the last service purely by date, unlike log_task_service, which takes the newly entered
// log. If a service dated 2024-01-10 is logged after one dated 2024-05-01, the task shows
// 2024-01-10 until one of its logs is edited or deleted; then this picks 2024-05-01.
Result<void> refresh_task_last_service(Connection& connection, std::int64_t task_id) {
    // Dates are text in year-month-day form, so text order is date order. Two services on the same
    // day are told apart by when they were entered, and as created_at counts whole seconds, the id
    // settles what is still equal.
    auto statement = TRY(connection.prepare("SELECT service_date, odometer_km FROM maintenance_service_logs "
                                            "WHERE task_id = ?1 ORDER BY service_date DESC, created_at DESC, id DESC "
                                            "LIMIT 1"));
    TRY(statement.bind(1, task_id));
    // No log is left for this task, so the date and reading go back to NULL instead of keeping
    // those of a deleted log.
    if (!TRY(statement.step())) return set_last_service(connection, task_id, std::nullopt, std::nullopt);
    return set_last_service(connection, task_id, statement.column_text(0), statement.column_int64(1));
}

// Lists every log of a vehicle, newest service first, in the same order that
// refresh_task_last_service uses to choose the latest.
Result<std::vector<ServiceHistoryEntry>> service_history(Connection& connection, std::int64_t vehicle_id) {
    // Called only for its error: an unknown vehicle fails here, so an empty list means a vehicle
    // without services.
    TRY(get_vehicle(connection, vehicle_id));
    // The LEFT JOIN keeps custom services, whose task_id is NULL and matches no task; an inner
    // join would drop them. The task's key comes after the eight log columns, which puts it at
    // index 8, so a new log column shifts that index.
    auto statement = TRY(connection.prepare(
        "SELECT l.id, l.vehicle_id, l.task_id, l.custom_service_name, l.service_date, l.odometer_km, l.notes, "
        "l.created_at, t.task_type_key FROM maintenance_service_logs l "
        "LEFT JOIN maintenance_tasks t ON l.task_id = t.id WHERE l.vehicle_id = ?1 "
        "ORDER BY l.service_date DESC, l.created_at DESC, l.id DESC"));
    TRY(statement.bind(1, vehicle_id));
    std::vector<ServiceHistoryEntry> entries;
    while (TRY(statement.step()))
        entries.push_back({read_service_log_row(statement), statement.column_optional_text(8)});
    return entries;
}

// Condenses the history to its newest entries, optionally for one kind of task. The whole history
// is loaded and then filtered here, so the limit does not reduce what is read from the database.
Result<std::vector<RecentServiceLog>> recent_service_logs(Connection& connection, std::int64_t vehicle_id,
                                                          std::optional<std::string> const& task_type_key,
                                                          std::optional<std::int64_t> limit) {
    // A vehicle that cannot be loaded gives an empty list here, where service_history would return
    // the error.
    if (!get_vehicle(connection, vehicle_id)) return std::vector<RecentServiceLog>{};
    auto const history = TRY(service_history(connection, vehicle_id));
    // Clamped while still signed, before the cast. A limit of -5 becomes 1; cast first, it would
    // turn into a huge unsigned number and then be cut to 50.
    auto const most =
        static_cast<std::size_t>(std::clamp<std::int64_t>(limit.value_or(kRecentDefault), 1, kRecentMost));
    std::vector<RecentServiceLog> recent;
    for (auto const& entry : history) {
        // Counts the entries kept, not those looked at. With a limit of 2 and a filter on A, a
        // history of A, B, A, A gives the first and third entries.
        if (recent.size() == most) break;
        // Both sides are optionals. A custom service has no key, so it never equals a given filter
        // and appears only when no filter is set.
        if (task_type_key && entry.task_type_key != task_type_key) continue;
        // A custom service shows its own name and a scheduled one its task's key; "unknown" covers
        // an entry that has neither.
        auto name =
            entry.log.custom_service_name ? *entry.log.custom_service_name : entry.task_type_key.value_or("unknown");
        recent.push_back({entry.log.service_date, std::move(name), entry.log.odometer_km, entry.log.notes});
    }
    return recent;
}

} // namespace lodra::db::maintenance
