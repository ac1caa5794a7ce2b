/*
 * Stores vehicles and their maintenance tasks through bound SQL statements and turns the rows into
 * rated statuses, filtered lists and an alert summary. Writes check their arguments first, change
 * the table, then read the row back so the caller gets what is stored. Ratings pass through
 * task_status, which needs both the task and its vehicle, so the functions that return statuses
 * load the vehicle too. Creating a vehicle wraps its inserts in a transaction of its own; the
 * other writes here open none. The JSON builders and the streaming writers produce the same
 * members in the same order and have to be changed together.
 */
#include "db/maintenance.hpp"

#include <algorithm>
#include <set>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/record_row.hpp"
#include "maintenance/catalog.hpp"

namespace lodra::db::maintenance {

namespace catalog = lodra::maintenance::catalog;
namespace evaluator = lodra::maintenance::evaluator;

namespace {

// The pointer is appended to a std::string when a SELECT is built, so the generated column list
// must end in a null character.
constexpr char const* kVehicleColumns = record::column_list<Vehicle>.data();
constexpr char const* kTaskColumns = record::column_list<MaintenanceTask>.data();
// Shared by insert_template and insert_task, which both bind by position: a change to the column
// order here has to be made in both. The last-service columns are not named, so a new task starts
// with whatever the table gives them.
constexpr char const* kInsertTaskSql =
    "INSERT INTO maintenance_tasks (vehicle_id, task_type_key, interval_km, interval_months, custom_task_name) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// One wording for a missing row, whether a read finds nothing or an UPDATE or DELETE touches no
// row.
AppError vehicle_not_found() { return AppError::database("Vehicle not found"); }
AppError task_not_found() { return AppError::database("Maintenance task not found"); }

// Keeps the real error when the statement itself fails and uses the not-found error just for an
// empty result; get_vehicle then folds both into one.
Result<Vehicle> select_vehicle(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(std::string("SELECT ") + kVehicleColumns + " FROM vehicles WHERE id = ?1"));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(vehicle_not_found());
    return read_vehicle_row(statement);
}

// Works as select_vehicle does, with get_task as the wrapper that folds the errors.
Result<MaintenanceTask> select_task(Connection& connection, std::int64_t id) {
    auto statement =
        TRY(connection.prepare(std::string("SELECT ") + kTaskColumns + " FROM maintenance_tasks WHERE id = ?1"));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(task_not_found());
    return read_task_row(statement);
}

// The custom_tasks rules, element by element in the order sent.
Result<void> insert_custom_list(Connection& connection, std::int64_t vehicle_id,
                                std::vector<CreateMaintenanceTaskInput> const& tasks) {
    // Every refusal below names the whole list as its field, not the element at fault; the message
    // carries the key where one matters.
    constexpr char const* kField = "custom_tasks";
    // The views point into the strings of `tasks`, which outlive the set, so no key is copied.
    std::set<std::string_view> seen;
    for (auto const& task : tasks) {
        // Keys are compared exactly as sent, without trimming. Elements before a refused one have
        // already been inserted by then, so the caller must hold a transaction that it does not
        // commit on failure.
        if (!seen.insert(task.task_type_key).second)
            return fail(AppError::validation("Duplicate task type: " + task.task_type_key, kField));
        if (!catalog::baseline_for(task.task_type_key))
            return fail(AppError::validation("Unknown maintenance task type: " + task.task_type_key, kField));
        if (task.interval_km < 0 || task.interval_months < 0)
            return fail(AppError::validation("Maintenance intervals must be zero or greater", kField));
        // A single zero is allowed: 10000 km with 0 months passes, 0 with 0 is refused.
        if (task.interval_km == 0 && task.interval_months == 0)
            return fail(AppError::validation("At least one interval must be greater than zero", kField));
        TRY(insert_task(connection, vehicle_id, task.task_type_key, task.interval_km, task.interval_months,
                        std::nullopt));
    }
    return {};
}

// Prepares the insert once and runs it for each catalog entry, with the catalog's own intervals
// and no custom name.
Result<void> insert_template(Connection& connection, std::int64_t vehicle_id) {
    auto statement = TRY(connection.prepare(kInsertTaskSql));
    for (auto const& entry : catalog::kBaselines) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // comes before the bind; on the first pass it changes nothing.
        statement.reset();
        TRY(statement.bind_all(vehicle_id, entry.task_type_key, entry.interval_km, entry.interval_months,
                               std::nullopt));
        TRY(statement.run());
    }
    return {};
}

// Runs a count whose SQL takes the vehicle as ?1 and the text as ?2. COUNT(*) yields a row even
// when nothing matches, so the 0 for a missing row is a fallback.
Result<std::int64_t> count_of(Connection& connection, std::string_view sql, std::int64_t vehicle_id,
                              std::string_view text) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(vehicle_id, text));
    if (!TRY(statement.step())) return std::int64_t{0};
    return statement.column_int64(0);
}

// A member that is absent, null or blank after trimming counts as absent.
std::optional<std::string> trimmed_present(std::optional<std::string> const& value) {
    if (!value) return std::nullopt;
    auto const trimmed = text::trim_white_space(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Adds a service from the catalog. The key checks come first, then the duplicate check, then the
// intervals, so a service already scheduled is reported ahead of a bad interval.
Result<std::int64_t> add_catalog_task(Connection& connection, AddMaintenanceTaskInput const& input,
                                      std::string const& key) {
    constexpr char const* kField = "task_type_key";
    // Keys of the custom form are generated by custom_task_key and are not accepted from the
    // caller.
    if (catalog::is_custom_key(key)) return fail(AppError::validation("Invalid maintenance task type", kField));
    auto const baseline = catalog::baseline_for(key);
    if (!baseline) return fail(AppError::validation("Unknown maintenance task type: " + key, kField));
    auto const existing = TRY(count_of(connection,
                                       "SELECT COUNT(*) FROM maintenance_tasks "
                                       "WHERE vehicle_id = ?1 AND task_type_key = ?2",
                                       input.vehicle_id, key));
    if (existing > 0) return fail(AppError::validation("This service is already on the schedule", kField));
    // Each absent interval takes the catalog's value separately: sending 8000 km alone keeps the
    // catalog's months. A sent 0 is not absent and stays 0.
    auto const km = input.interval_km.value_or(baseline->interval_km);
    auto const months = input.interval_months.value_or(baseline->interval_months);
    // Checked after the defaults are filled in, so the rule applies to the pair that will be
    // stored.
    TRY(validate_intervals(km, months));
    TRY(insert_task(connection, input.vehicle_id, key, km, months, std::nullopt));
    // Has to be read straight after the insert, because the next insert on this connection would
    // replace it.
    return connection.last_insert_rowid();
}

// Adds a service under the caller's own name. There is no catalog entry to fall back on, so absent
// intervals become 0 and at least one positive interval must be sent: 5000 km alone is stored as
// 5000 and 0, nothing at all is refused.
Result<std::int64_t> add_custom_task(Connection& connection, AddMaintenanceTaskInput const& input,
                                     std::string const& name) {
    auto const km = input.interval_km.value_or(0);
    auto const months = input.interval_months.value_or(0);
    TRY(validate_intervals(km, months));
    // SQLite's own comparison: trim drops spaces, lower folds ASCII letters.
    auto const existing = TRY(count_of(connection,
                                       "SELECT COUNT(*) FROM maintenance_tasks WHERE vehicle_id = ?1 "
                                       "AND custom_task_name IS NOT NULL "
                                       "AND lower(trim(custom_task_name)) = lower(trim(?2))",
                                       input.vehicle_id, name));
    if (existing > 0)
        return fail(AppError::validation("A service with this name is already on the schedule", "custom_task_name"));
    // The name is stored with its letter case as typed; just the comparison above ignores case.
    TRY(insert_task(connection, input.vehicle_id, custom_task_key(clock::now()), km, months, name));
    return connection.last_insert_rowid();
}

// The measure an alert reports: distance unless the time rule alone is strictly worse.
UrgentTask urgent_task_of(MaintenanceTaskStatus const& status) {
    auto const& evaluation = status.evaluation;
    // Relies on Status values growing from better to worse. Distance Upcoming with time Overdue
    // reports days; both Due reports kilometres; a task with no distance rating reports days.
    bool const in_days = !evaluation.distance_status ||
                         (evaluation.time_status && *evaluation.time_status > *evaluation.distance_status);
    auto const remaining = in_days ? evaluation.days_remaining.value_or(0) : evaluation.km_remaining.value_or(0);
    // The status is the task's overall one, while the number belongs to the measure chosen above.
    return {status.task.task_type_key, evaluation.status, in_days, remaining};
}

// Ranks by status first, then by the smaller remaining number, whatever its unit: at equal status,
// 40 days left ranks ahead of 300 km left, and -200 ahead of both. Equal entries are not more
// urgent in either direction, which the stable sort and the keep-the-first choice in alert_summary
// depend on.
bool more_urgent(UrgentTask const& candidate, UrgentTask const& current) {
    if (candidate.status != current.status) return candidate.status > current.status;
    return candidate.remaining < current.remaining;
}

// Writes one of two member names for the number, so the name itself tells the reader the unit.
OrderedJson urgent_task_json(UrgentTask const& task) {
    OrderedJson json = OrderedJson::object();
    json["task_type_key"] = task.task_type_key;
    json["status"] = std::string(lodra::maintenance::status_text(task.status));
    json[task.measured_in_days ? "days_remaining" : "km_remaining"] = task.remaining;
    return json;
}

} // namespace

// ---------------------------------------------------------------- vehicles

OrderedJson Vehicle::to_json() const { return record::to_json(*this); }

void Vehicle::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

Vehicle read_vehicle_row(Statement const& row) { return read_record<Vehicle>(row); }

// Serves as both the check and the name builder, so a vehicle cannot get a nickname from refused
// values. 1900 and 2100 themselves pass, and an absent year skips the range check.
Result<std::string> nickname_for(std::int64_t odometer_km, std::optional<std::string> const& make,
                                 std::optional<std::string> const& model, std::optional<std::int32_t> year) {
    if (odometer_km < 0) return fail(AppError::validation("Odometer must be zero or greater", "odometer_km"));
    if (year && (*year < 1900 || *year > 2100))
        return fail(AppError::validation("Year must be between 1900 and 2100", "year"));
    return catalog::vehicle_display_name(make, model, year);
}

// Vehicles that share a created_at come in no promised order.
Result<std::vector<Vehicle>> list_vehicles(Connection& connection) {
    auto statement =
        TRY(connection.prepare(std::string("SELECT ") + kVehicleColumns + " FROM vehicles ORDER BY created_at DESC"));
    std::vector<Vehicle> vehicles;
    while (TRY(statement.step())) vehicles.push_back(read_vehicle_row(statement));
    return vehicles;
}

Result<Vehicle> get_vehicle(Connection& connection, std::int64_t id) {
    auto vehicle = select_vehicle(connection, id);
    if (!vehicle) return fail(vehicle_not_found());
    return vehicle;
}

Result<VehicleWithTasks> get_vehicle_with_tasks(Connection& connection, std::int64_t id) {
    // The vehicle is read first, so an unknown id fails here instead of passing for a vehicle
    // without tasks.
    VehicleWithTasks result{TRY(get_vehicle(connection, id)), {}};
    auto const tasks = TRY(list_tasks(connection, id));
    result.tasks.reserve(tasks.size());
    // All tasks are rated against the one vehicle copy that is returned with them, so ratings and
    // odometer agree.
    for (auto const& task : tasks) result.tasks.push_back(task_status(task, result.vehicle));
    return result;
}

Result<Vehicle> create_vehicle_with_tasks(Connection& connection, std::int64_t odometer_km,
                                          std::optional<std::string> const& make,
                                          std::optional<std::string> const& model, std::optional<std::int32_t> year,
                                          bool use_default_template,
                                          std::optional<std::vector<CreateMaintenanceTaskInput>> const& custom_tasks) {
    // Runs before the transaction begins, so a refused odometer or year never takes the write
    // lock.
    auto const nickname = TRY(nickname_for(odometer_km, make, model, year));
    // Immediate takes SQLite's write lock at the start rather than at the first insert.
    auto transaction = TRY(Transaction::begin(connection, Transaction::Behaviour::Immediate));
    TRY(connection.execute(
        "INSERT INTO vehicles (nickname, make, model, year, odometer_km) VALUES (?1, ?2, ?3, ?4, ?5)", nickname, make,
        model, year, odometer_km));
    // Saved now because the task inserts below move last_insert_rowid on to their own rows.
    auto const vehicle_id = connection.last_insert_rowid();
    // With neither the template nor a non-empty list, the vehicle is created without tasks, and
    // that is not an error.
    if (use_default_template) {
        TRY(insert_template(connection, vehicle_id));
    } else if (custom_tasks && !custom_tasks->empty()) {
        TRY(insert_custom_list(connection, vehicle_id, *custom_tasks));
    }
    // Read back before the commit, on the same connection that sees its own uncommitted rows; if
    // this read fails, the commit is not reached.
    auto vehicle = TRY(get_vehicle(connection, vehicle_id));
    TRY(transaction.commit());
    return vehicle;
}

Result<Vehicle> update_vehicle(Connection& connection, std::int64_t id, std::optional<std::string> const& make,
                               std::optional<std::string> const& model, std::optional<std::int32_t> year) {
    // The 0 just satisfies the odometer check so that the year rule and the naming can be reused;
    // the UPDATE leaves the stored odometer alone.
    auto const nickname = TRY(nickname_for(0, make, model, year));
    auto const changed = TRY(connection.execute("UPDATE vehicles SET nickname = ?1, make = ?2, model = ?3, year = ?4, "
                                                "updated_at = datetime('now') WHERE id = ?5",
                                                nickname, make, model, year, id));
    // SQLite counts a matched row as changed even when the new values equal the old ones, so 0
    // means that no row has this id.
    if (changed == 0) return fail(vehicle_not_found());
    return get_vehicle(connection, id);
}

// Names the vehicles table alone and leaves tasks and logs to the foreign keys, which SQLite
// enforces just while they are switched on for the connection.
Result<void> delete_vehicle(Connection& connection, std::int64_t id) {
    auto const changed = TRY(connection.execute("DELETE FROM vehicles WHERE id = ?1", id));
    if (changed == 0) return fail(vehicle_not_found());
    return {};
}

// Returns the tasks as well because a new reading changes their distance ratings, which are worked
// out again from the updated row.
Result<VehicleWithTasks> set_vehicle_odometer(Connection& connection, std::int64_t id, std::int64_t odometer_km) {
    if (odometer_km < 0) return fail(AppError::validation("Odometer must be a non-negative integer", "odometer_km"));
    auto const changed = TRY(connection.execute(
        "UPDATE vehicles SET odometer_km = ?1, updated_at = datetime('now') WHERE id = ?2", odometer_km, id));
    if (changed == 0) return fail(vehicle_not_found());
    return get_vehicle_with_tasks(connection, id);
}

// ------------------------------------------------------------------- tasks

MaintenanceTask read_task_row(Statement const& row) { return read_record<MaintenanceTask>(row); }

Result<MaintenanceTask> get_task(Connection& connection, std::int64_t id) {
    auto task = select_task(connection, id);
    if (!task) return fail(task_not_found());
    return task;
}

// Does not check that the vehicle exists: an unknown id gives an empty list, so callers that must
// tell the two apart read the vehicle first.
Result<std::vector<MaintenanceTask>> list_tasks(Connection& connection, std::int64_t vehicle_id) {
    auto statement = TRY(connection.prepare(std::string("SELECT ") + kTaskColumns +
                                            " FROM maintenance_tasks WHERE vehicle_id = ?1 ORDER BY task_type_key"));
    TRY(statement.bind(1, vehicle_id));
    std::vector<MaintenanceTask> tasks;
    while (TRY(statement.step())) tasks.push_back(read_task_row(statement));
    return tasks;
}

// Stores what it is given without checks, so callers validate the key, the intervals and
// duplicates beforehand. An absent name is stored as NULL, which the duplicate query for custom
// names skips.
Result<void> insert_task(Connection& connection, std::int64_t vehicle_id, std::string_view task_type_key,
                         std::int64_t interval_km, std::int64_t interval_months,
                         std::optional<std::string> const& custom_task_name) {
    TRY(connection.execute(kInsertTaskSql, vehicle_id, task_type_key, interval_km, interval_months, custom_task_name));
    return {};
}

// The first broken rule decides the error: -1 and -1 reports the kilometres, 0 and -1 the months.
// insert_custom_list applies the same limits itself because its errors name the list instead.
Result<void> validate_intervals(std::int64_t interval_km, std::int64_t interval_months) {
    if (interval_km < 0) return fail(AppError::validation("Interval km must be zero or greater", "interval_km"));
    if (interval_months < 0)
        return fail(AppError::validation("Interval months must be zero or greater", "interval_months"));
    if (interval_km == 0 && interval_months == 0)
        return fail(AppError::validation("At least one interval must be greater than zero", "interval_km"));
    return {};
}

std::string custom_task_key(std::chrono::system_clock::time_point now) {
    auto const nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return std::string(catalog::kCustomPrefix) + std::to_string(std::max<std::int64_t>(nanoseconds, 0));
}

Result<MaintenanceTaskStatus> add_task(Connection& connection, AddMaintenanceTaskInput const& input) {
    // Comes first, so a missing vehicle is reported before any fault in the other arguments.
    auto const vehicle = TRY(get_vehicle(connection, input.vehicle_id));
    // Trimming before the either-or test means a blank key sent with the name "Wash" counts as a
    // custom service, not as both.
    auto const key = trimmed_present(input.task_type_key);
    auto const name = trimmed_present(input.custom_task_name);
    if (key && name)
        return fail(AppError::validation("Provide either a catalog service or a custom service name", "task_type_key"));
    if (!key && !name)
        return fail(AppError::validation("Select a service type or enter a custom service name", "task_type_key"));
    // Exactly one of the two is present by now, so the dereference of `name` in the other branch
    // is valid.
    auto const task_id =
        key ? TRY(add_catalog_task(connection, input, *key)) : TRY(add_custom_task(connection, input, *name));
    auto const task = TRY(get_task(connection, task_id));
    return task_status(task, vehicle);
}

// Takes catalog and custom tasks alike. A catalog task still reports the catalog's defaults
// afterwards, while a custom task's defaults follow its new intervals.
Result<MaintenanceTaskStatus> update_task_intervals(Connection& connection, std::int64_t task_id,
                                                    std::int64_t interval_km, std::int64_t interval_months) {
    TRY(validate_intervals(interval_km, interval_months));
    auto const changed = TRY(connection.execute("UPDATE maintenance_tasks SET interval_km = ?1, interval_months = ?2, "
                                                "updated_at = datetime('now') WHERE id = ?3",
                                                interval_km, interval_months, task_id));
    if (changed == 0) return fail(task_not_found());
    auto const task = TRY(get_task(connection, task_id));
    // The caller gives just the task id, so the vehicle needed for the rating is found through the
    // stored row.
    auto const vehicle = TRY(get_vehicle(connection, task.vehicle_id));
    return task_status(task, vehicle);
}

// ---------------------------------------------------------------- statuses

MaintenanceTaskStatus task_status(MaintenanceTask const& task, Vehicle const& vehicle) {
    // Filled by position, so the order must match the members of TaskEvaluationInput; the two
    // intervals are both 64-bit integers, and swapping them would still compile. The vehicle's
    // created_at goes in along with the last service date, which may be absent.
    lodra::maintenance::TaskEvaluationInput const input{
        task.last_service_odometer_km, vehicle.created_at,  task.last_service_date, task.interval_km,
        task.interval_months,          vehicle.odometer_km, dates::today_local()};
    // The defaults start at 0 and stay there when the key is neither custom nor in the catalog.
    MaintenanceTaskStatus status{task, evaluator::evaluate_task(input), 0, 0};
    if (catalog::is_custom_key(task.task_type_key)) {
        status.default_interval_km = task.interval_km;
        status.default_interval_months = task.interval_months;
    } else if (auto const baseline = catalog::baseline_for(task.task_type_key)) {
        status.default_interval_km = baseline->interval_km;
        status.default_interval_months = baseline->interval_months;
    }
    return status;
}

OrderedJson MaintenanceTaskStatus::to_json() const {
    // Absent numbers become an explicit null, so the member is present either way.
    auto const optional_number = [](std::optional<std::int64_t> const& number) {
        return number ? OrderedJson(*number) : OrderedJson(nullptr);
    };
    OrderedJson json = OrderedJson::object();
    json["id"] = task.id;
    json["vehicle_id"] = task.vehicle_id;
    json["task_type_key"] = task.task_type_key;
    json["interval_km"] = task.interval_km;
    json["interval_months"] = task.interval_months;
    json["last_service_date"] = task.last_service_date ? OrderedJson(*task.last_service_date) : OrderedJson(nullptr);
    json["last_service_odometer_km"] = optional_number(task.last_service_odometer_km);
    json["created_at"] = task.created_at;
    json["updated_at"] = task.updated_at;
    json["status"] = std::string(lodra::maintenance::status_text(evaluation.status));
    json["km_remaining"] = optional_number(evaluation.km_remaining);
    json["days_remaining"] = optional_number(evaluation.days_remaining);
    json["next_due_date"] = evaluation.next_due_date ? OrderedJson(dates::format_iso_date(*evaluation.next_due_date))
                                                     : OrderedJson(nullptr);
    json["next_due_odometer_km"] = optional_number(evaluation.next_due_odometer_km);
    // Its place between the due odometer and the defaults has to match write_json, as the members
    // keep their insertion order.
    if (task.custom_task_name) json["custom_task_name"] = *task.custom_task_name;
    json["default_interval_km"] = default_interval_km;
    json["default_interval_months"] = default_interval_months;
    return json;
}

// Writes straight to the output without building a tree first; each key must be followed by
// exactly one value, which is why the date below has a null branch.
void MaintenanceTaskStatus::write_json(json::Writer& writer) const {
    writer.begin_object();
    writer.key("id");
    writer.value(task.id);
    writer.key("vehicle_id");
    writer.value(task.vehicle_id);
    writer.key("task_type_key");
    writer.value(std::string_view(task.task_type_key));
    writer.key("interval_km");
    writer.value(task.interval_km);
    writer.key("interval_months");
    writer.value(task.interval_months);
    writer.key("last_service_date");
    writer.value(task.last_service_date);
    writer.key("last_service_odometer_km");
    writer.value(task.last_service_odometer_km);
    writer.key("created_at");
    writer.value(std::string_view(task.created_at));
    writer.key("updated_at");
    writer.value(std::string_view(task.updated_at));
    writer.key("status");
    writer.value(lodra::maintenance::status_text(evaluation.status));
    writer.key("km_remaining");
    writer.value(evaluation.km_remaining);
    writer.key("days_remaining");
    writer.value(evaluation.days_remaining);
    writer.key("next_due_date");
    // The view covers a temporary string that lives until the end of the call, so it must not be
    // kept in a variable.
    if (evaluation.next_due_date)
        writer.value(std::string_view(dates::format_iso_date(*evaluation.next_due_date)));
    else
        writer.null();
    writer.key("next_due_odometer_km");
    writer.value(evaluation.next_due_odometer_km);
    if (task.custom_task_name) {
        writer.key("custom_task_name");
        writer.value(std::string_view(*task.custom_task_name));
    }
    writer.key("default_interval_km");
    writer.value(default_interval_km);
    writer.key("default_interval_months");
    writer.value(default_interval_months);
    writer.end_object();
}

// Streams one task after another, so a long list needs no second copy in memory.
void VehicleWithTasks::write_json(json::Writer& writer) const {
    writer.begin_object();
    writer.key("vehicle");
    vehicle.write_json(writer);
    writer.key("tasks");
    writer.begin_array();
    for (auto const& task : tasks) task.write_json(writer);
    writer.end_array();
    writer.end_object();
}

OrderedJson VehicleWithTasks::to_json() const {
    OrderedJson json = OrderedJson::object();
    json["vehicle"] = vehicle.to_json();
    OrderedJson list = OrderedJson::array();
    for (auto const& task : tasks) list.push_back(task.to_json());
    json["tasks"] = std::move(list);
    return json;
}

// Rows come out grouped by vehicle, newest vehicle first, and by task key within each.
Result<std::vector<MaintenanceStatusRow>> tasks_by_status(Connection& connection, MaintenanceStatusQuery const& query) {
    std::vector<Vehicle> vehicles;
    if (query.vehicle_id) {
        auto vehicle = get_vehicle(connection, *query.vehicle_id);
        // get_vehicle folds every failure into one error, so a read that fails also ends as an
        // empty list here; in the branch for all vehicles a failure is passed on.
        if (!vehicle) return std::vector<MaintenanceStatusRow>{};
        vehicles.push_back(std::move(*vehicle));
    } else {
        vehicles = TRY(list_vehicles(connection));
    }
    // Stays empty for an absent filter or a text that is not exactly one of these three, "ok" or
    // "Due" included, and then no row is dropped.
    std::optional<Status> wanted;
    if (query.status_filter == "upcoming") wanted = Status::Upcoming;
    if (query.status_filter == "due") wanted = Status::Due;
    if (query.status_filter == "overdue") wanted = Status::Overdue;

    std::vector<MaintenanceStatusRow> rows;
    for (auto const& vehicle : vehicles) {
        for (auto const& task : TRY(list_tasks(connection, vehicle.id))) {
            auto const status = task_status(task, vehicle);
            auto const& evaluation = status.evaluation;
            // Filtered here and not in SQL because the status exists only after the task has been
            // rated.
            if (wanted && evaluation.status != *wanted) continue;
            rows.push_back({vehicle.id, vehicle.nickname, vehicle.odometer_km, task.task_type_key,
                            std::string(lodra::maintenance::status_text(evaluation.status)),
                            evaluation.next_due_date ? std::optional(dates::format_iso_date(*evaluation.next_due_date))
                                                     : std::nullopt,
                            evaluation.next_due_odometer_km, evaluation.km_remaining, evaluation.days_remaining});
        }
    }
    return rows;
}

// ----------------------------------------------------------- alert summary

Result<MaintenanceAlertSummary> alert_summary(Connection& connection) {
    MaintenanceAlertSummary summary;
    auto const vehicles = TRY(list_vehicles(connection));
    // Counts every vehicle, with or without alerts.
    summary.total_vehicles = static_cast<std::int64_t>(vehicles.size());
    for (auto const& vehicle : vehicles) {
        // Stays empty until the first task that is not Ok, so a vehicle in good order leaves no
        // entry. Tasks at Due 0, Overdue -200 and Upcoming 300 give an alert_count of 3 with the
        // Overdue one as most urgent.
        std::optional<VehicleAlert> alert;
        for (auto const& task : TRY(list_tasks(connection, vehicle.id))) {
            auto const status = task_status(task, vehicle);
            if (status.evaluation.status == Status::Ok) continue;
            ++summary.total_alerts;
            auto const urgent = urgent_task_of(status);
            // The count starts at 0 because the increment below also covers this first task. On a
            // tie the earlier task in key order stays.
            if (!alert) {
                alert = VehicleAlert{vehicle.id, vehicle.nickname, 0, urgent};
            } else if (more_urgent(urgent, alert->most_urgent_task)) {
                alert->most_urgent_task = urgent;
            }
            ++alert->alert_count;
        }
        if (!alert) continue;
        // A vehicle's most urgent task has its worst status, since more_urgent compares status
        // first, so looking at that one task is enough.
        summary.worst_status = std::max(summary.worst_status, alert->most_urgent_task.status);
        summary.vehicles.push_back(std::move(*alert));
    }
    // Taken before the list is cut: with five vehicles alerting this says 5 although two are kept.
    summary.vehicles_with_alerts = static_cast<std::int64_t>(summary.vehicles.size());
    // Being stable, the sort leaves equally urgent vehicles in the order of list_vehicles.
    std::ranges::stable_sort(summary.vehicles, [](VehicleAlert const& left, VehicleAlert const& right) {
        return more_urgent(left.most_urgent_task, right.most_urgent_task);
    });
    // Must follow the sort, or the vehicles dropped could be the most urgent ones.
    if (summary.vehicles.size() > kAlertVehiclesShown) summary.vehicles.resize(kAlertVehiclesShown);
    return summary;
}

// The counts and worst_status cover all vehicles, so they can exceed what the listed ones add up
// to.
OrderedJson MaintenanceAlertSummary::to_json() const {
    OrderedJson json = OrderedJson::object();
    json["total_alerts"] = total_alerts;
    json["total_vehicles"] = total_vehicles;
    json["vehicles_with_alerts"] = vehicles_with_alerts;
    json["worst_status"] = std::string(lodra::maintenance::status_text(worst_status));
    OrderedJson list = OrderedJson::array();
    for (auto const& alert : vehicles) {
        OrderedJson one = OrderedJson::object();
        one["vehicle_id"] = alert.vehicle_id;
        one["nickname"] = alert.nickname;
        one["alert_count"] = alert.alert_count;
        one["most_urgent_task"] = urgent_task_json(alert.most_urgent_task);
        list.push_back(std::move(one));
    }
    json["vehicles"] = std::move(list);
    return json;
}

} // namespace lodra::db::maintenance
