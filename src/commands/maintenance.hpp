// The vehicle and maintenance commands of the page. Each body holds the
// DbState lock to its end; the writes are db::maintenance's, and the audit
// rows follow the change (commands/side_records.hpp), logged at ERROR under
// "lodra_lib::commands::maintenance" when they fail, never failing the
// command:
//   vehicles: one "vehicle" row for create, update and delete (the record
//             before and after); none for a new odometer reading;
//   logs:     a "vehicle" row when a log raises the odometer (the reading
//             before and a change object), a "maintenance_service_log" row
//             for an edit or a deletion; none for a new log or for tasks.
// get_maintenance_task_baselines needs no profile: it answers from the
// built-in catalog. The make and model commands need none either: they read
// the vehicle catalog of the application-data folder
// (maintenance/vehicle_catalog.hpp), and only get_vehicle_models may ask the
// vehicle database, on the task pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/maintenance.hpp"
#include "maintenance/catalog.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Host;
class Registry;
void register_maintenance_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::maintenance {

inline constexpr char const* kLogTarget = "lodra_lib::commands::maintenance";

using namespace db::maintenance;

Result<std::vector<Vehicle>> get_vehicles(storage::DbState& state);
Result<VehicleWithTasks> get_vehicle(storage::DbState& state, std::int64_t id);
Result<Vehicle> create_vehicle(storage::DbState& state, std::int64_t odometer_km, std::optional<std::string> make,
                               std::optional<std::string> model, std::optional<std::int32_t> year,
                               std::optional<bool> use_default_template,
                               std::optional<std::vector<CreateMaintenanceTaskInput>> custom_tasks);
Result<Vehicle> update_vehicle(storage::DbState& state, std::int64_t id, std::optional<std::string> make,
                               std::optional<std::string> model, std::optional<std::int32_t> year);
Result<void> delete_vehicle(storage::DbState& state, std::int64_t id);
Result<VehicleWithTasks> update_vehicle_odometer(storage::DbState& state, std::int64_t vehicle_id,
                                                 std::int64_t odometer_km);

Result<lodra::maintenance::catalog::BaselineList> get_maintenance_task_baselines();
Result<MaintenanceTaskStatus> add_maintenance_task(storage::DbState& state, AddMaintenanceTaskInput input);
Result<MaintenanceTaskStatus> update_maintenance_task(storage::DbState& state, std::int64_t task_id,
                                                      std::int64_t interval_km, std::int64_t interval_months);

Result<ServiceLogOutcome> log_maintenance_service(storage::DbState& state, LogMaintenanceServiceInput input);
Result<ServiceLogOutcome> log_custom_service(storage::DbState& state, LogCustomServiceInput input);
Result<ServiceLogOutcome> update_service_log(storage::DbState& state, UpdateServiceLogInput input);
Result<DeletedServiceLog> delete_service_log(storage::DbState& state, std::int64_t log_id);
Result<std::vector<ServiceHistoryEntry>> get_service_history(storage::DbState& state, std::int64_t vehicle_id);
Result<MaintenanceAlertSummary> get_maintenance_alert_summary(storage::DbState& state);

Result<lodra::maintenance::catalog::NameList> get_vehicle_makes(Host& host);
Result<lodra::maintenance::catalog::NameList> get_vehicle_models(Host& host, std::string make, std::int32_t year);
Result<lodra::maintenance::catalog::CatalogStatus> get_vehicle_catalog_status(Host& host);
// "Make is required" (field make) for a blank make; checked before the year.
Result<void> validate_make(std::string_view make);
// "Year must be between 1900 and 2100" (field year).
Result<void> validate_year(std::int32_t year);

// The compact JSON of the stored vehicle / log, or nothing on any failure:
// the old value of the update and delete audit rows.
std::optional<std::string> vehicle_audit_json(db::Connection& connection, std::int64_t id);
std::optional<std::string> service_log_audit_json(db::Connection& connection, std::int64_t log_id);

} // namespace lodra::commands::maintenance
