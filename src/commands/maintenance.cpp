/*
 * Carries out the vehicle, task and service-log commands against the profile database, and the
 * make and model commands against catalog data in the application folder. A database command
 * passes a lambda to with_database and returns what db::maintenance gives it. Commands that leave
 * an audit trail read the old record first, make the change, then queue rows in a SideRecords on
 * the same connection and write them last. That order matters: after the change the old record can
 * no longer be read, and a failed change returns before a row is queued.
 */
#include "commands/maintenance.hpp"

#include "commands/registry.hpp"
#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "commands/vehicle_fetches.hpp"
#include "core/text.hpp"
#include "db/audit.hpp"

namespace lodra::commands {

void register_maintenance_commands(Registry& registry) {
    namespace m = commands::maintenance;
    using storage::DbState;
    using OptionalText = std::optional<std::string>;
    // One descriptor serves all the database commands. The catalog commands take App instead, and
    // the baselines command takes neither.
    State<DbState> const state{"state"};
    registry.sync("get_vehicles", &m::get_vehicles, state);
    registry.sync("get_vehicle", &m::get_vehicle, state, Arg<std::int64_t>{"id"});
    registry.sync("create_vehicle", &m::create_vehicle, state, Arg<std::int64_t>{"odometer_km"},
                  Arg<OptionalText>{"make"}, Arg<OptionalText>{"model"}, Arg<std::optional<std::int32_t>>{"year"},
                  Arg<std::optional<bool>>{"use_default_template"},
                  Arg<std::optional<std::vector<m::CreateMaintenanceTaskInput>>>{"custom_tasks"});
    registry.sync("update_vehicle", &m::update_vehicle, state, Arg<std::int64_t>{"id"}, Arg<OptionalText>{"make"},
                  Arg<OptionalText>{"model"}, Arg<std::optional<std::int32_t>>{"year"});
    registry.sync("delete_vehicle", &m::delete_vehicle, state, Arg<std::int64_t>{"id"});
    registry.sync("update_vehicle_odometer", &m::update_vehicle_odometer, state, Arg<std::int64_t>{"vehicle_id"},
                  Arg<std::int64_t>{"odometer_km"});
    registry.sync("get_maintenance_task_baselines", &m::get_maintenance_task_baselines);
    registry.sync("add_maintenance_task", &m::add_maintenance_task, state, Arg<m::AddMaintenanceTaskInput>{"input"});
    registry.sync("update_maintenance_task", &m::update_maintenance_task, state, Arg<std::int64_t>{"task_id"},
                  Arg<std::int64_t>{"interval_km"}, Arg<std::int64_t>{"interval_months"});
    registry.sync("log_maintenance_service", &m::log_maintenance_service, state,
                  Arg<m::LogMaintenanceServiceInput>{"input"});
    registry.sync("log_custom_service", &m::log_custom_service, state, Arg<m::LogCustomServiceInput>{"input"});
    registry.sync("update_service_log", &m::update_service_log, state, Arg<m::UpdateServiceLogInput>{"input"});
    registry.sync("delete_service_log", &m::delete_service_log, state, Arg<std::int64_t>{"log_id"});
    registry.sync("get_service_history", &m::get_service_history, state, Arg<std::int64_t>{"vehicle_id"});
    registry.sync("get_maintenance_alert_summary", &m::get_maintenance_alert_summary, state);
    registry.sync("get_vehicle_makes", &m::get_vehicle_makes, App{"app"});
    // Registered with network_async, unlike its neighbours, because get_models is given fetch
    // settings; its manifest row is Async to match.
    registry.network_async("get_vehicle_models", &m::get_vehicle_models, App{"app"}, Arg<std::string>{"make"},
                           Arg<std::int32_t>{"year"});
    registry.sync("get_vehicle_catalog_status", &m::get_vehicle_catalog_status, App{"app"});
}

} // namespace lodra::commands

namespace lodra::commands::maintenance {

namespace catalog = lodra::maintenance::catalog;

namespace {

// Record kinds written into the audit rows. Changing a word would leave the rows already stored
// under the old one.
constexpr char const* kVehicle = "vehicle";
constexpr char const* kServiceLog = "maintenance_service_log";

// Swallows a serialisation error and returns nothing, so an audit row can lack a value while the
// command itself still succeeds.
std::optional<std::string> compact(OrderedJson const& value) {
    auto text = json::to_compact(value);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The two objects of a raise's audit row; Json keeps its keys sorted, which
// is the order these rows are written in.
std::optional<std::string> reading_before(std::int64_t odometer_km) {
    // A reading of 85000 becomes {"odometer_km":85000}.
    Json object = Json::object();
    object["odometer_km"] = odometer_km;
    return compact(OrderedJson(object));
}

// Describes a raise of the odometer and what caused it. Going from 85000 to 90000 through a log
// for task 7 gives
// {"after":90000,"before":85000,"field":"odometer_km","source":"service_log","task_id":7}. Both
// readings are dereferenced without a check, so call this only when odometer_updated() holds, as
// audit_raise does. It is a template because the reference is a number for a task or log and a
// text for a custom service.
template <typename Reference>
std::optional<std::string> raise_change(ServiceLogOutcome const& outcome, std::string_view source,
                                        std::string_view reference_key, Reference const& reference) {
    Json object = Json::object();
    object["after"] = *outcome.new_odometer_km;
    object["before"] = *outcome.previous_odometer_km;
    object["field"] = "odometer_km";
    object["source"] = std::string(source);
    object[std::string(reference_key)] = reference;
    return compact(OrderedJson(object));
}

// Queues a vehicle row, not a log row, when a log moved the odometer, and does nothing otherwise.
// It does not write: the caller still has to call records.write(), so that rows queued together go
// out together.
template <typename Reference>
void audit_raise(SideRecords& records, ServiceLogOutcome const& outcome, std::string_view source,
                 std::string_view reference_key, Reference const& reference) {
    if (!outcome.odometer_updated()) return;
    records.audit({kVehicle, outcome.log.vehicle_id, "update", reading_before(*outcome.previous_odometer_km),
                   raise_change(outcome, source, reference_key, reference)});
}

} // namespace

// A vehicle that is missing and one that cannot be read look the same here: both give no value. In
// the update and delete commands the change that follows is what reports an error. Note the Null
// choice for unwritable values; the new values in create and update use EmptyText.
std::optional<std::string> vehicle_audit_json(db::Connection& connection, std::int64_t id) {
    auto const vehicle = db::maintenance::get_vehicle(connection, id);
    if (!vehicle) return std::nullopt;
    return db::audit::json_value(*vehicle, db::audit::Unwritable::Null);
}

// Uses the same service_log_json and compact pair as the new value in update_service_log, so the
// two sides of an edit have the same shape and can be compared.
std::optional<std::string> service_log_audit_json(db::Connection& connection, std::int64_t log_id) {
    auto const log = db::maintenance::get_service_log(connection, log_id);
    if (!log) return std::nullopt;
    return compact(service_log_json(*log));
}

Result<std::vector<Vehicle>> get_vehicles(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::maintenance::list_vehicles(connection); });
}

Result<VehicleWithTasks> get_vehicle(storage::DbState& state, std::int64_t id) {
    return state.with_database(
        [&](db::Connection& connection) { return db::maintenance::get_vehicle_with_tasks(connection, id); });
}

Result<Vehicle> create_vehicle(storage::DbState& state, std::int64_t odometer_km, std::optional<std::string> make,
                               std::optional<std::string> model, std::optional<std::int32_t> year,
                               std::optional<bool> use_default_template,
                               std::optional<std::vector<CreateMaintenanceTaskInput>> custom_tasks) {
    return state.with_database([&](db::Connection& connection) -> Result<Vehicle> {
        // An absent use_default_template counts as true; a caller that wants no template has to
        // send false explicitly.
        auto vehicle = TRY(db::maintenance::create_vehicle_with_tasks(
            connection, odometer_km, make, model, year, use_default_template.value_or(true), custom_tasks));
        SideRecords records(connection, kLogTarget);
        // The id comes from the returned vehicle because it does not exist before the insert, and
        // there is no old value for a creation.
        records.audit({kVehicle, vehicle.id, "create", std::nullopt,
                       db::audit::json_value(vehicle, db::audit::Unwritable::EmptyText)});
        records.write();
        return vehicle;
    });
}

Result<Vehicle> update_vehicle(storage::DbState& state, std::int64_t id, std::optional<std::string> make,
                               std::optional<std::string> model, std::optional<std::int32_t> year) {
    return state.with_database([&](db::Connection& connection) -> Result<Vehicle> {
        auto before = vehicle_audit_json(connection, id);
        auto vehicle = TRY(db::maintenance::update_vehicle(connection, id, make, model, year));
        SideRecords records(connection, kLogTarget);
        // The new value is built from the vehicle the update returned, so the record is not read a
        // second time.
        records.audit({kVehicle, id, "update", std::move(before),
                       db::audit::json_value(vehicle, db::audit::Unwritable::EmptyText)});
        records.write();
        return vehicle;
    });
}

Result<void> delete_vehicle(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        // The old value is the only record content this row will hold, as a deletion has no new
        // value.
        auto before = vehicle_audit_json(connection, id);
        TRY(db::maintenance::delete_vehicle(connection, id));
        SideRecords records(connection, kLogTarget);
        records.audit({kVehicle, id, "delete", std::move(before), std::nullopt});
        records.write();
        return {};
    });
}

Result<VehicleWithTasks> update_vehicle_odometer(storage::DbState& state, std::int64_t vehicle_id,
                                                 std::int64_t odometer_km) {
    return state.with_database([&](db::Connection& connection) {
        return db::maintenance::set_vehicle_odometer(connection, vehicle_id, odometer_km);
    });
}

// A default-built BaselineList is the whole answer: no state is locked and this body has no
// failing path.
Result<lodra::maintenance::catalog::BaselineList> get_maintenance_task_baselines() {
    return lodra::maintenance::catalog::BaselineList{};
}

Result<MaintenanceTaskStatus> add_maintenance_task(storage::DbState& state, AddMaintenanceTaskInput input) {
    return state.with_database(
        [&](db::Connection& connection) { return db::maintenance::add_task(connection, input); });
}

Result<MaintenanceTaskStatus> update_maintenance_task(storage::DbState& state, std::int64_t task_id,
                                                      std::int64_t interval_km, std::int64_t interval_months) {
    return state.with_database([&](db::Connection& connection) {
        return db::maintenance::update_task_intervals(connection, task_id, interval_km, interval_months);
    });
}

Result<ServiceLogOutcome> log_maintenance_service(storage::DbState& state, LogMaintenanceServiceInput input) {
    return state.with_database([&](db::Connection& connection) -> Result<ServiceLogOutcome> {
        auto outcome = TRY(db::maintenance::log_task_service(connection, input));
        SideRecords records(connection, kLogTarget);
        // The raise is tied to the task the log was written for. When the log left the odometer
        // alone nothing is queued, and the write below has no row to store.
        audit_raise(records, outcome, "service_log", "task_id", input.task_id);
        records.write();
        return outcome;
    });
}

Result<ServiceLogOutcome> log_custom_service(storage::DbState& state, LogCustomServiceInput input) {
    return state.with_database([&](db::Connection& connection) -> Result<ServiceLogOutcome> {
        auto outcome = TRY(db::maintenance::log_custom_service(connection, input));
        SideRecords records(connection, kLogTarget);
        // A custom service has no task id, so its name serves as the reference. It is taken from
        // the stored log, not the input, and a log without a name gives an empty text.
        audit_raise(records, outcome, "custom_service_log", "custom_service_name",
                    outcome.log.custom_service_name.value_or(""));
        records.write();
        return outcome;
    });
}

Result<ServiceLogOutcome> update_service_log(storage::DbState& state, UpdateServiceLogInput input) {
    return state.with_database([&](db::Connection& connection) -> Result<ServiceLogOutcome> {
        auto before = service_log_audit_json(connection, input.log_id);
        auto outcome = TRY(db::maintenance::update_service_log(connection, input));
        SideRecords records(connection, kLogTarget);
        // An edit can produce two rows: this one for the log, then a vehicle row if the edit
        // raised the odometer. The single write below covers both.
        records.audit({kServiceLog, input.log_id, "update", std::move(before), compact(service_log_json(outcome.log))});
        audit_raise(records, outcome, "service_log_update", "log_id", input.log_id);
        records.write();
        return outcome;
    });
}

Result<DeletedServiceLog> delete_service_log(storage::DbState& state, std::int64_t log_id) {
    return state.with_database([&](db::Connection& connection) -> Result<DeletedServiceLog> {
        auto before = service_log_audit_json(connection, log_id);
        // Unlike the other log commands this one calls no audit_raise, so a deletion leaves a row
        // for the log only.
        auto deleted = TRY(db::maintenance::delete_service_log(connection, log_id));
        SideRecords records(connection, kLogTarget);
        records.audit({kServiceLog, log_id, "delete", std::move(before), std::nullopt});
        records.write();
        return deleted;
    });
}

Result<std::vector<ServiceHistoryEntry>> get_service_history(storage::DbState& state, std::int64_t vehicle_id) {
    return state.with_database(
        [&](db::Connection& connection) { return db::maintenance::service_history(connection, vehicle_id); });
}

// A make of blanks is refused like an empty one. The check trims only for itself:
// get_vehicle_models passes the make on as it was received.
Result<void> validate_make(std::string_view make) {
    if (text::trim_white_space(make).empty()) return fail(AppError::validation("Make is required", "make"));
    return {};
}

Result<void> validate_year(std::int32_t year) {
    // Both ends are allowed: 1900 and 2100 pass, 1899 and 2101 fail.
    if (year < 1900 || year > 2100) return fail(AppError::validation("Year must be between 1900 and 2100", "year"));
    return {};
}

// With no cached makes the answer is an empty list, not an error. Only a failed lookup of the
// application folder fails the command.
Result<catalog::NameList> get_vehicle_makes(Host& host) {
    auto const app_dir = TRY(host.app_data_dir());
    return catalog::NameList{
        catalog::read_cached_makes(catalog::catalog_dir(app_dir)).value_or(std::vector<std::string>{})};
}

Result<catalog::NameList> get_vehicle_models(Host& host, std::string make, std::int32_t year) {
    // The arguments are checked before the folder is looked up, so a bad make or year is reported
    // even if the folder lookup would fail too.
    TRY(validate_make(make));
    TRY(validate_year(year));
    auto const app_dir = TRY(host.app_data_dir());
    // The get_models call is not wrapped in TRY, so the errors of this command come from the two
    // checks and the folder lookup alone.
    return catalog::NameList{
        catalog::get_models(catalog::catalog_dir(app_dir), make, year, vehicle_fetch_settings(host))};
}

Result<catalog::CatalogStatus> get_vehicle_catalog_status(Host& host) {
    auto const app_dir = TRY(host.app_data_dir());
    // Takes the application folder itself, while the make and model calls take
    // catalog_dir(app_dir); the two are not interchangeable.
    return catalog::catalog_status(app_dir);
}

Result<MaintenanceAlertSummary> get_maintenance_alert_summary(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::maintenance::alert_summary(connection); });
}

} // namespace lodra::commands::maintenance
