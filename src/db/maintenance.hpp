// Vehicles, their maintenance tasks and service logs: the tables `vehicles`,
// `maintenance_tasks` and `maintenance_service_logs` (migrations 18-20) and
// every rule that reads or writes them. Task statuses are never stored: each
// read rates every task afresh against the vehicle's odometer and today
// (maintenance/evaluator.hpp).
//
// This module owns the three tables; other domains (the chat's context and
// tools) call list_vehicles, alert_summary, tasks_by_status and
// recent_service_logs instead of querying them. None of these functions
// takes the DbState lock: callers hold it for the whole command, which is
// what keeps a check-then-write sequence (a duplicate check, the odometer
// raise decision) from interleaving with another command.
//
// Lookups by id that find nothing are database errors naming the missing
// thing ("Vehicle not found", "Maintenance task not found", "Service log not
// found"); validation errors name the argument in `field`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"
#include "maintenance/evaluator.hpp"

namespace lodra::db::maintenance {

using lodra::maintenance::Status;

struct Vehicle {
    std::int64_t id = 0;
    std::string nickname;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::int32_t> year;
    std::int64_t odometer_km = 0;
    std::string created_at;
    std::string updated_at;

    OrderedJson to_json() const;
    // The same text streamed, for long lists.
    void write_json(json::Writer& writer) const;
    friend bool operator==(Vehicle const&, Vehicle const&) = default;
};

struct MaintenanceTask {
    std::int64_t id = 0;
    std::int64_t vehicle_id = 0;
    std::string task_type_key;
    std::int64_t interval_km = 0;
    std::int64_t interval_months = 0;
    std::optional<std::string> last_service_date;
    std::optional<std::int64_t> last_service_odometer_km;
    std::optional<std::string> custom_task_name;
    std::string created_at;
    std::string updated_at;
};

struct ServiceLog {
    std::int64_t id = 0;
    std::int64_t vehicle_id = 0;
    std::optional<std::int64_t> task_id;
    std::optional<std::string> custom_service_name;
    std::string service_date;
    std::int64_t odometer_km = 0;
    std::optional<std::string> notes;
    std::string created_at;
};

} // namespace lodra::db::maintenance

// The field lists of the stored rows: JSON keys (where the JSON is plain) and
// SELECT columns, in order.
namespace lodra {
template <>
struct RecordTraits<db::maintenance::Vehicle> {
    using Vehicle = db::maintenance::Vehicle;
    static constexpr std::string_view name = "Vehicle";
    static constexpr auto fields = std::make_tuple(
        field("id", &Vehicle::id), field("nickname", &Vehicle::nickname), field("make", &Vehicle::make),
        field("model", &Vehicle::model), field("year", &Vehicle::year), field("odometer_km", &Vehicle::odometer_km),
        field("created_at", &Vehicle::created_at), field("updated_at", &Vehicle::updated_at));
};
template <>
struct RecordTraits<db::maintenance::MaintenanceTask> {
    using Task = db::maintenance::MaintenanceTask;
    static constexpr std::string_view name = "MaintenanceTask";
    static constexpr auto fields = std::make_tuple(
        field("id", &Task::id), field("vehicle_id", &Task::vehicle_id), field("task_type_key", &Task::task_type_key),
        field("interval_km", &Task::interval_km), field("interval_months", &Task::interval_months),
        field("last_service_date", &Task::last_service_date),
        field("last_service_odometer_km", &Task::last_service_odometer_km),
        field("custom_task_name", &Task::custom_task_name), field("created_at", &Task::created_at),
        field("updated_at", &Task::updated_at));
};
template <>
struct RecordTraits<db::maintenance::ServiceLog> {
    using Log = db::maintenance::ServiceLog;
    static constexpr std::string_view name = "ServiceLog";
    static constexpr auto fields = std::make_tuple(
        field("id", &Log::id), field("vehicle_id", &Log::vehicle_id), field("task_id", &Log::task_id),
        field("custom_service_name", &Log::custom_service_name), field("service_date", &Log::service_date),
        field("odometer_km", &Log::odometer_km), field("notes", &Log::notes), field("created_at", &Log::created_at));
};
} // namespace lodra

namespace lodra::db::maintenance {

// A task as the page sees it: the row, its rating now, and the intervals the
// catalog (or, for a custom task, the task itself) calls its defaults.
struct MaintenanceTaskStatus {
    MaintenanceTask task;
    lodra::maintenance::TaskEvaluation evaluation;
    std::int64_t default_interval_km = 0;
    std::int64_t default_interval_months = 0;

    // custom_task_name is left out, not null, for catalog tasks.
    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
};

struct VehicleWithTasks {
    Vehicle vehicle;
    std::vector<MaintenanceTaskStatus> tasks;
    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
};

// An element of create_vehicle's custom_tasks.
struct CreateMaintenanceTaskInput {
    std::string task_type_key;
    std::int64_t interval_km = 0;
    std::int64_t interval_months = 0;
};

struct AddMaintenanceTaskInput {
    std::int64_t vehicle_id = 0;
    std::optional<std::string> task_type_key;
    std::optional<std::string> custom_task_name;
    std::optional<std::int64_t> interval_km;
    std::optional<std::int64_t> interval_months;
};

struct LogMaintenanceServiceInput {
    std::int64_t task_id = 0;
    std::string service_date;
    std::int64_t odometer_km = 0;
    std::optional<std::string> notes;
};

struct LogCustomServiceInput {
    std::int64_t vehicle_id = 0;
    std::string custom_service_name;
    std::string service_date;
    std::int64_t odometer_km = 0;
    std::optional<std::string> notes;
};

struct UpdateServiceLogInput {
    std::int64_t log_id = 0;
    std::string service_date;
    std::int64_t odometer_km = 0;
    std::optional<std::string> notes;
    std::optional<std::string> custom_service_name;
};

} // namespace lodra::db::maintenance

// The argument records, decoded by member name (or as an array in this order).
namespace lodra {
template <>
struct RecordTraits<db::maintenance::CreateMaintenanceTaskInput> {
    using Input = db::maintenance::CreateMaintenanceTaskInput;
    static constexpr std::string_view name = "CreateMaintenanceTaskInput";
    static constexpr auto fields =
        std::make_tuple(field("task_type_key", &Input::task_type_key), field("interval_km", &Input::interval_km),
                        field("interval_months", &Input::interval_months));
};
template <>
struct RecordTraits<db::maintenance::AddMaintenanceTaskInput> {
    using Input = db::maintenance::AddMaintenanceTaskInput;
    static constexpr std::string_view name = "AddMaintenanceTaskInput";
    static constexpr auto fields =
        std::make_tuple(field("vehicle_id", &Input::vehicle_id), field("task_type_key", &Input::task_type_key),
                        field("custom_task_name", &Input::custom_task_name), field("interval_km", &Input::interval_km),
                        field("interval_months", &Input::interval_months));
};
template <>
struct RecordTraits<db::maintenance::LogMaintenanceServiceInput> {
    using Input = db::maintenance::LogMaintenanceServiceInput;
    static constexpr std::string_view name = "LogMaintenanceServiceInput";
    static constexpr auto fields =
        std::make_tuple(field("task_id", &Input::task_id), field("service_date", &Input::service_date),
                        field("odometer_km", &Input::odometer_km), field("notes", &Input::notes));
};
template <>
struct RecordTraits<db::maintenance::LogCustomServiceInput> {
    using Input = db::maintenance::LogCustomServiceInput;
    static constexpr std::string_view name = "LogCustomServiceInput";
    static constexpr auto fields = std::make_tuple(
        field("vehicle_id", &Input::vehicle_id), field("custom_service_name", &Input::custom_service_name),
        field("service_date", &Input::service_date), field("odometer_km", &Input::odometer_km),
        field("notes", &Input::notes));
};
template <>
struct RecordTraits<db::maintenance::UpdateServiceLogInput> {
    using Input = db::maintenance::UpdateServiceLogInput;
    static constexpr std::string_view name = "UpdateServiceLogInput";
    static constexpr auto fields =
        std::make_tuple(field("log_id", &Input::log_id), field("service_date", &Input::service_date),
                        field("odometer_km", &Input::odometer_km), field("notes", &Input::notes),
                        field("custom_service_name", &Input::custom_service_name));
};
} // namespace lodra

namespace lodra::db::maintenance {

// ---------------------------------------------------------------- vehicles

Vehicle read_vehicle_row(Statement const& row);

// "Odometer must be zero or greater" (field odometer_km), then "Year must be
// between 1900 and 2100" (field year); otherwise the nickname.
Result<std::string> nickname_for(std::int64_t odometer_km, std::optional<std::string> const& make,
                                 std::optional<std::string> const& model, std::optional<std::int32_t> year);

// Newest created_at first.
Result<std::vector<Vehicle>> list_vehicles(Connection& connection);
// Every failure of the read is "Vehicle not found".
Result<Vehicle> get_vehicle(Connection& connection, std::int64_t id);
Result<VehicleWithTasks> get_vehicle_with_tasks(Connection& connection, std::int64_t id);

// One IMMEDIATE transaction: the vehicle and its tasks, the catalog template
// (custom_tasks then ignored, even when invalid) or the custom list, checked
// element by element; the first refusal leaves nothing behind.
Result<Vehicle> create_vehicle_with_tasks(Connection& connection, std::int64_t odometer_km,
                                          std::optional<std::string> const& make,
                                          std::optional<std::string> const& model, std::optional<std::int32_t> year,
                                          bool use_default_template,
                                          std::optional<std::vector<CreateMaintenanceTaskInput>> const& custom_tasks);
// Replaces make, model and year (an absent one stores NULL) and the nickname.
Result<Vehicle> update_vehicle(Connection& connection, std::int64_t id, std::optional<std::string> const& make,
                               std::optional<std::string> const& model, std::optional<std::int32_t> year);
// The cascades remove its tasks and logs.
Result<void> delete_vehicle(Connection& connection, std::int64_t id);
// Any reading of 0 or more, lower ones too.
Result<VehicleWithTasks> set_vehicle_odometer(Connection& connection, std::int64_t id, std::int64_t odometer_km);

// ------------------------------------------------------------------- tasks

MaintenanceTask read_task_row(Statement const& row);

// Every failure of the read is "Maintenance task not found".
Result<MaintenanceTask> get_task(Connection& connection, std::int64_t id);
// The vehicle's tasks by task_type_key (byte order).
Result<std::vector<MaintenanceTask>> list_tasks(Connection& connection, std::int64_t vehicle_id);
Result<void> insert_task(Connection& connection, std::int64_t vehicle_id, std::string_view task_type_key,
                         std::int64_t interval_km, std::int64_t interval_months,
                         std::optional<std::string> const& custom_task_name);
// Negative km, then negative months, then both 0 (field interval_km).
Result<void> validate_intervals(std::int64_t interval_km, std::int64_t interval_months);

// A catalog task (trimmed key) or a custom task (trimmed name, key
// "custom_<nanoseconds since 1970>" from the clock), with the duplicate rules
// of each; no explicit transaction (the held lock keeps others out).
Result<MaintenanceTaskStatus> add_task(Connection& connection, AddMaintenanceTaskInput const& input);
Result<MaintenanceTaskStatus> update_task_intervals(Connection& connection, std::int64_t task_id,
                                                    std::int64_t interval_km, std::int64_t interval_months);

// The key of a custom task created at `now`.
std::string custom_task_key(std::chrono::system_clock::time_point now);

// ---------------------------------------------------------------- statuses

// Rates the task against its vehicle and today's local date.
MaintenanceTaskStatus task_status(MaintenanceTask const& task, Vehicle const& vehicle);

struct MaintenanceStatusQuery {
    std::optional<std::int64_t> vehicle_id;
    std::optional<std::string> status_filter; // "upcoming", "due", "overdue"; anything else keeps all
};

struct MaintenanceStatusRow {
    std::int64_t vehicle_id = 0;
    std::string vehicle_name;
    std::int64_t odometer_km = 0;
    std::string task_type_key;
    std::string status;
    std::optional<std::string> next_due_date;
    std::optional<std::int64_t> next_due_odometer_km;
    std::optional<std::int64_t> km_remaining;
    std::optional<std::int64_t> days_remaining;
};

// A vehicle id that names no vehicle gives an empty list, not an error.
Result<std::vector<MaintenanceStatusRow>> tasks_by_status(Connection& connection, MaintenanceStatusQuery const& query);

// ----------------------------------------------------------- alert summary

struct UrgentTask {
    std::string task_type_key;
    Status status = Status::Ok;
    bool measured_in_days = false; // else kilometres
    std::int64_t remaining = 0;
};

struct VehicleAlert {
    std::int64_t vehicle_id = 0;
    std::string nickname;
    std::int64_t alert_count = 0;
    UrgentTask most_urgent_task;
};

struct MaintenanceAlertSummary {
    std::int64_t total_alerts = 0;
    std::int64_t total_vehicles = 0;
    std::int64_t vehicles_with_alerts = 0;
    Status worst_status = Status::Ok;
    std::vector<VehicleAlert> vehicles; // at most two, most urgent first

    OrderedJson to_json() const;
};

inline constexpr std::size_t kAlertVehiclesShown = 2;

Result<MaintenanceAlertSummary> alert_summary(Connection& connection);

// ------------------------------------------------------------ service logs

struct ServiceLogOutcome {
    ServiceLog log;
    std::optional<MaintenanceTaskStatus> task;
    // Set when the log's reading raised the vehicle's odometer.
    std::optional<std::int64_t> previous_odometer_km;
    std::optional<std::int64_t> new_odometer_km;

    bool odometer_updated() const { return new_odometer_km.has_value(); }
    // log, task (when present), odometer_updated, then the two readings when raised.
    OrderedJson to_json() const;
};

struct DeletedServiceLog {
    std::int64_t deleted_log_id = 0;
    std::int64_t vehicle_id = 0;
    std::optional<MaintenanceTaskStatus> task;
    OrderedJson to_json() const;
};

struct ServiceHistoryEntry {
    ServiceLog log;
    std::optional<std::string> task_type_key;
    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
};

struct RecentServiceLog {
    std::string service_date;
    std::string service_name;
    std::int64_t odometer_km = 0;
    std::optional<std::string> notes;
};

// The compact JSON of a log: task_id null for a custom log, no
// custom_service_name member for a task log.
OrderedJson service_log_json(ServiceLog const& log);

ServiceLog read_service_log_row(Statement const& row);

// "Service date is required", "Invalid service date format", "Service date
// cannot be in the future" (field service_date); checks only.
Result<void> parse_service_date(std::string_view service_date);

// Every failure of the read is "Service log not found".
Result<ServiceLog> get_service_log(Connection& connection, std::int64_t id);
Result<ServiceLogOutcome> log_task_service(Connection& connection, LogMaintenanceServiceInput const& input);
Result<ServiceLogOutcome> log_custom_service(Connection& connection, LogCustomServiceInput const& input);
Result<ServiceLogOutcome> update_service_log(Connection& connection, UpdateServiceLogInput const& input);
Result<DeletedServiceLog> delete_service_log(Connection& connection, std::int64_t log_id);
// The task's last service from its newest log, or NULL and NULL.
Result<void> refresh_task_last_service(Connection& connection, std::int64_t task_id);
// Newest first: service_date, then created_at, then id, all descending.
Result<std::vector<ServiceHistoryEntry>> service_history(Connection& connection, std::int64_t vehicle_id);
// At most `limit` (20 when absent, clamped to 1..50) of the vehicle's newest
// logs, only those of the task key when one is given; a vehicle id that
// names no vehicle gives an empty list.
Result<std::vector<RecentServiceLog>> recent_service_logs(Connection& connection, std::int64_t vehicle_id,
                                                          std::optional<std::string> const& task_type_key,
                                                          std::optional<std::int64_t> limit);

} // namespace lodra::db::maintenance
