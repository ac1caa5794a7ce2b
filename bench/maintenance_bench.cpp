// Vehicles and maintenance on the generated profile (bench/profile_generator:
// 50 vehicles x 15 tasks, 5,000 service logs, 2,000 on the first vehicle),
// each read through the dispatcher, the list reads beside the bare SELECT
// they are built on ("x_bare_select" counter), and the vehicle catalog with
// 10,000 makes. Targets: reads p95 <= 20 ms and <= 1.5x bare SQL;
// create_vehicle with 12 tasks and log_maintenance_service <= 5 ms;
// normalize_names of 20,000 names <= 50 ms.
// Run by hand: build/lodra_bench --benchmark_filter=Maintenance
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "bench_host.hpp"
#include "commands/maintenance.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "db/database.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "profile_generator.hpp"
#include "profile_template.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;
using Clock = std::chrono::steady_clock;

using bench::ProfileTemplate;

struct BenchProfile {
    testing::TempDir dir;
    std::shared_ptr<storage::DbState> state = std::make_shared<storage::DbState>();
    bench::InlineHost host{dir.path()};
    Registry registry;

    BenchProfile() {
        std::filesystem::copy_file(ProfileTemplate::get().path, dir / "lodra.db");
        state->lock().value()->connection = db::open_database(dir / "lodra.db").value();
        host.states().manage(state);
        register_maintenance_commands(registry);
    }

    std::int64_t first_vehicle() const { return ProfileTemplate::get().profile.vehicle_ids.front(); }

    std::size_t call(benchmark::State& bench_state, std::string_view name, Json const& arguments) {
        std::size_t size = 0;
        Reply reply([&](ReplyStatus status, std::string text) {
            if (status == ReplyStatus::Rejected) bench_state.SkipWithError(text.c_str());
            size = text.size();
        });
        dispatch(registry, name, Payload(arguments), host, std::move(reply));
        return size;
    }

    // Rows of a bare SELECT, stepped and read column by column.
    std::size_t bare(std::string const& sql, std::optional<std::int64_t> id = std::nullopt) {
        auto guard = state->lock().value();
        auto statement = guard->connection->prepare(sql).value();
        if (id) statement.bind(1, *id).value();
        std::size_t rows = 0;
        while (statement.step().value()) {
            for (int column = 0; column < statement.column_count(); ++column)
                benchmark::DoNotOptimize(statement.column_text(column));
            ++rows;
        }
        return rows;
    }
};

// The command and its bare SELECT measured in turn in one loop.
void read_beside_bare(benchmark::State& state, char const* name, Json const& arguments, std::string const& sql,
                      std::optional<std::int64_t> id = std::nullopt) {
    BenchProfile profile;
    std::chrono::nanoseconds command_time{0}, bare_time{0};
    for (auto _ : state) {
        auto const start = Clock::now();
        benchmark::DoNotOptimize(profile.call(state, name, arguments));
        auto const middle = Clock::now();
        benchmark::DoNotOptimize(profile.bare(sql, id));
        auto const end = Clock::now();
        command_time += middle - start;
        bare_time += end - middle;
    }
    state.counters["x_bare_select"] =
        static_cast<double>(command_time.count()) / static_cast<double>(bare_time.count());
}

void BM_Maintenance_GetVehicles(benchmark::State& state) {
    read_beside_bare(state, "get_vehicles", Json::object(),
                     "SELECT id, nickname, make, model, year, odometer_km, created_at, updated_at FROM vehicles "
                     "ORDER BY created_at DESC");
}
BENCHMARK(BM_Maintenance_GetVehicles)->Unit(benchmark::kMillisecond);

void BM_Maintenance_GetVehicle(benchmark::State& state) {
    auto const id = ProfileTemplate::get().profile.vehicle_ids.front();
    read_beside_bare(state, "get_vehicle", Json{{"id", id}},
                     "SELECT * FROM maintenance_tasks WHERE vehicle_id = ?1 ORDER BY task_type_key", id);
}
BENCHMARK(BM_Maintenance_GetVehicle)->Unit(benchmark::kMillisecond);

void BM_Maintenance_GetServiceHistory2000(benchmark::State& state) {
    auto const id = ProfileTemplate::get().profile.vehicle_ids.front();
    read_beside_bare(state, "get_service_history", Json{{"vehicle_id", id}},
                     "SELECT l.id, l.vehicle_id, l.task_id, l.custom_service_name, l.service_date, l.odometer_km, "
                     "l.notes, l.created_at, t.task_type_key FROM maintenance_service_logs l LEFT JOIN "
                     "maintenance_tasks t ON l.task_id = t.id WHERE l.vehicle_id = ?1 "
                     "ORDER BY l.service_date DESC, l.created_at DESC, l.id DESC",
                     id);
}
BENCHMARK(BM_Maintenance_GetServiceHistory2000)->Unit(benchmark::kMillisecond);

void BM_Maintenance_AlertSummary50x15(benchmark::State& state) {
    read_beside_bare(state, "get_maintenance_alert_summary", Json::object(),
                     "SELECT * FROM maintenance_tasks ORDER BY vehicle_id, task_type_key");
}
BENCHMARK(BM_Maintenance_AlertSummary50x15)->Unit(benchmark::kMillisecond);

void BM_Maintenance_CreateVehicleWith12Tasks(benchmark::State& state) {
    BenchProfile profile;
    Json const arguments = {{"odometer_km", 1000}, {"make", "Bench"}, {"model", "Car"}, {"year", 2020}};
    for (auto _ : state) benchmark::DoNotOptimize(profile.call(state, "create_vehicle", arguments));
}
BENCHMARK(BM_Maintenance_CreateVehicleWith12Tasks)->Unit(benchmark::kMillisecond);

void BM_Maintenance_LogMaintenanceService(benchmark::State& state) {
    BenchProfile profile;
    auto const task = [&] {
        auto guard = profile.state->lock().value();
        auto statement =
            guard->connection->prepare("SELECT id FROM maintenance_tasks WHERE vehicle_id = ?1 LIMIT 1").value();
        statement.bind(1, profile.first_vehicle()).value();
        statement.step().value();
        return statement.column_int64(0);
    }();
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
    testing::TempDir dir;
    bench::InlineHost host{dir.path()};
    Registry registry;

    CatalogFolder() {
        std::vector<std::string> makes;
        for (int index = 0; index < 10'000; ++index) makes.push_back(fmt::format("Make {:05}", index));
        auto const folder = lodra::maintenance::catalog::catalog_dir(dir.path());
        lodra::maintenance::catalog::write_cached_makes(folder, makes).value();
        lodra::maintenance::catalog::write_meta(folder, {"2026-03-01T00:00:00+00:00", 180, 1}).value();
        register_maintenance_commands(registry);
    }

    std::size_t call(std::string_view name) {
        std::size_t size = 0;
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
    for (int index = 0; index < 20'000; ++index)
        names.emplace_back(
            fmt::format("  {} Model {:05} ", index % 3 == 0 ? "\xC3\x89lan" : "Car", (index * 7919) % 20'000));
    for (auto _ : state) benchmark::DoNotOptimize(lodra::maintenance::catalog::normalize_names(names));
}
BENCHMARK(BM_Maintenance_NormalizeNames20000)->Unit(benchmark::kMillisecond);

} // namespace
