// Vehicles and maintenance on the generated profile (bench/profile_generator:
// 50 vehicles x 15 tasks, 5,000 service logs, 2,000 on the first vehicle),
// each read through the dispatcher, the list reads beside the bare SELECT
// they are built on ("x_bare" counter), and the vehicle catalog with
// 10,000 makes. Targets: reads p95 <= 20 ms and <= 1.5x bare SQL;
// create_vehicle with 12 tasks and log_maintenance_service <= 5 ms;
// normalize_names of 20,000 names <= 50 ms.
// Run by hand: build/lodra_bench --benchmark_filter=Maintenance
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "bench_profile.hpp"
#include "commands/maintenance.hpp"
#include "commands/registry.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "profile_generator.hpp"
#include "profile_template.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using bench::ProfileTemplate;

// A copy of the template with the maintenance commands.
struct BenchProfile : bench::BenchProfile {
    // Passes only the maintenance registration to the base, so the shared profile set-up runs
    // unchanged and just these commands are added to it.
    BenchProfile() : bench::BenchProfile{register_maintenance_commands} {}

    // Calls front() on the generated ids, so the template must hold at least one vehicle.
    std::int64_t first_vehicle() const { return ProfileTemplate::get().profile.vehicle_ids.front(); }
};

// The command and its bare SELECT (of at most one id) measured in turn in one
// loop.
void read_beside_bare(benchmark::State& state, char const* name, Json const& arguments, std::string const& sql,
                      std::optional<std::int64_t> id = std::nullopt) {
    BenchProfile profile;
    // With an id, the bind list is [id] and fills ?1. Without one it is empty, so the SQL passed
    // in must then have no placeholder. The profile is built before the measuring loop and is not
    // part of its cost.
    bench::read_beside_bare(state, profile, name, arguments, {{sql, id ? Json::array({*id}) : Json::array()}});
}

void BM_Maintenance_GetVehicles(benchmark::State& state) {
    read_beside_bare(state, "get_vehicles", Json::object(),
                     "SELECT id, nickname, make, model, year, odometer_km, created_at, updated_at FROM vehicles "
                     "ORDER BY created_at DESC");
}
BENCHMARK(BM_Maintenance_GetVehicles)->Unit(benchmark::kMillisecond);

void BM_Maintenance_GetVehicle(benchmark::State& state) {
    auto const id = ProfileTemplate::get().profile.vehicle_ids.front();
    // The bare side reads only the vehicle's 15 task rows, so whatever else the command does for
    // its answer counts towards the ratio.
    read_beside_bare(state, "get_vehicle", Json{{"id", id}},
                     "SELECT * FROM maintenance_tasks WHERE vehicle_id = ?1 ORDER BY task_type_key", id);
}
BENCHMARK(BM_Maintenance_GetVehicle)->Unit(benchmark::kMillisecond);

void BM_Maintenance_GetServiceHistory2000(benchmark::State& state) {
    auto const id = ProfileTemplate::get().profile.vehicle_ids.front();
    // The LEFT JOIN keeps logs that match no task, with a null task_type_key. An inner join would
    // drop them and make the bare side read fewer rows.
    read_beside_bare(state, "get_service_history", Json{{"vehicle_id", id}},
                     "SELECT l.id, l.vehicle_id, l.task_id, l.custom_service_name, l.service_date, l.odometer_km, "
                     "l.notes, l.created_at, t.task_type_key FROM maintenance_service_logs l LEFT JOIN "
                     "maintenance_tasks t ON l.task_id = t.id WHERE l.vehicle_id = ?1 "
                     "ORDER BY l.service_date DESC, l.created_at DESC, l.id DESC",
                     id);
}
BENCHMARK(BM_Maintenance_GetServiceHistory2000)->Unit(benchmark::kMillisecond);

void BM_Maintenance_AlertSummary50x15(benchmark::State& state) {
    // With no filter, the bare side steps through 50 x 15 = 750 task rows.
    read_beside_bare(state, "get_maintenance_alert_summary", Json::object(),
                     "SELECT * FROM maintenance_tasks ORDER BY vehicle_id, task_type_key");
}
BENCHMARK(BM_Maintenance_AlertSummary50x15)->Unit(benchmark::kMillisecond);

void BM_Maintenance_CreateVehicleWith12Tasks(benchmark::State& state) {
    BenchProfile profile;
    Json const arguments = {{"odometer_km", 1000}, {"make", "Bench"}, {"model", "Car"}, {"year", 2020}};
    // The arguments stay the same, but the profile is shared by all rounds, so the vehicles
    // created in earlier rounds are still there in later ones.
    for (auto _ : state) benchmark::DoNotOptimize(profile.call(state, "create_vehicle", arguments));
}
BENCHMARK(BM_Maintenance_CreateVehicleWith12Tasks)->Unit(benchmark::kMillisecond);

void BM_Maintenance_LogMaintenanceService(benchmark::State& state) {
    BenchProfile profile;
    // The lookup runs in a lambda so that its lock guard and statement are gone before the first
    // dispatch, which needs the same state. The statement is declared after the guard and is
    // therefore destroyed first, while the lock is still held.
    auto const task = [&] {
        auto guard = profile.state->lock().value();
        auto statement =
            guard->connection->prepare("SELECT id FROM maintenance_tasks WHERE vehicle_id = ?1 LIMIT 1").value();
        statement.bind(1, profile.first_vehicle()).value();
        statement.step().value();
        return statement.column_int64(0);
    }();
    // Raised before use, so the first round logs 500,001 and the next 500,002. No two rounds send
    // the same reading, though task and date stay fixed.
    std::int64_t reading = 500'000;
    for (auto _ : state) {
        Json const arguments = {
            {"input", {{"task_id", task}, {"service_date", "2026-01-02"}, {"odometer_km", ++reading}}}};
        benchmark::DoNotOptimize(profile.call(state, "log_maintenance_service", arguments));
    }
}
BENCHMARK(BM_Maintenance_LogMaintenanceService)->Unit(benchmark::kMillisecond);

// A catalog folder with 10,000 makes, fresh.
struct CatalogFolder {
    // Must stay declared before host, which is initialised from its path. Members are destroyed in
    // reverse order, so the folder also outlives the host.
    testing::TempDir dir;
    bench::InlineHost host{dir.path()};
    Registry registry;

    CatalogFolder() {
        std::vector<std::string> makes;
        // Zero padding gives "Make 00000" to "Make 09999": 10,000 distinct names whose text order
        // equals their number order.
        for (int index = 0; index < 10'000; ++index) makes.push_back(fmt::format("Make {:05}", index));
        // Derived from the same path the host was given, so the commands look where the makes and
        // the metadata are written.
        auto const folder = lodra::maintenance::catalog::catalog_dir(dir.path());
        lodra::maintenance::catalog::write_cached_makes(folder, makes).value();
        lodra::maintenance::catalog::write_meta(folder, {"2026-03-01T00:00:00+00:00", 180, 1}).value();
        register_maintenance_commands(registry);
    }

    std::size_t call(std::string_view name) {
        std::size_t size = 0;
        // The callback writes to a local by reference, so the reply has to arrive before dispatch
        // returns. With no reply the size stays 0.
        Reply reply([&](ReplyStatus, std::string text) { size = text.size(); });
        dispatch(registry, name, Payload(Json::object()), host, std::move(reply));
        return size;
    }
};

void BM_Maintenance_GetVehicleMakes10000(benchmark::State& state) {
    CatalogFolder folder;
    for (auto _ : state) benchmark::DoNotOptimize(folder.call("get_vehicle_makes"));
}
BENCHMARK(BM_Maintenance_GetVehicleMakes10000)->Unit(benchmark::kMillisecond);

void BM_Maintenance_GetVehicleCatalogStatus10000(benchmark::State& state) {
    CatalogFolder folder;
    for (auto _ : state) benchmark::DoNotOptimize(folder.call("get_vehicle_catalog_status"));
}
BENCHMARK(BM_Maintenance_GetVehicleCatalogStatus10000)->Unit(benchmark::kMillisecond);

void BM_Maintenance_NormalizeNames20000(benchmark::State& state) {
    std::vector<std::optional<std::string>> names;
    // Since 7919 shares no factor with 20,000, the product modulo 20,000 yields each number once,
    // out of order: index 1 gives 07919, index 2 gives 15838, index 3 gives 03757. Every third
    // name starts with a two-byte UTF-8 letter, and all carry outer spaces, so the input is
    // neither sorted, trimmed nor pure ASCII.
    for (int index = 0; index < 20'000; ++index)
        names.emplace_back(
            fmt::format("  {} Model {:05} ", index % 3 == 0 ? "\xC3\x89lan" : "Car", (index * 7919) % 20'000));
    for (auto _ : state) benchmark::DoNotOptimize(lodra::maintenance::catalog::normalize_names(names));
}
BENCHMARK(BM_Maintenance_NormalizeNames20000)->Unit(benchmark::kMillisecond);

} // namespace
