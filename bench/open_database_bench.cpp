// Opening profile databases: an up-to-date file (every start and every
// profile switch) and a new file through every migration (creating a
// profile). Run by hand: build/lodra_bench --benchmark_filter=OpenDatabase
#include <benchmark/benchmark.h>

#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace {

using lodra::db::open_database;

void BM_OpenDatabase_UpToDate(benchmark::State& state) {
    lodra::testing::TempDir dir;
    auto const path = dir / "lodra.db";
    { auto created = open_database(path).value(); }
    for (auto _ : state) {
        auto connection = open_database(path);
        if (!connection) state.SkipWithError(connection.error().display().c_str());
        benchmark::DoNotOptimize(connection);
    }
}
BENCHMARK(BM_OpenDatabase_UpToDate)->Unit(benchmark::kMillisecond);

void BM_OpenDatabase_NewFileThroughAllMigrations(benchmark::State& state) {
    lodra::testing::TempDir dir;
    int file_index = 0;
    for (auto _ : state) {
        auto const path = dir / ("lodra-" + std::to_string(file_index++) + ".db");
        auto connection = open_database(path);
        if (!connection) state.SkipWithError(connection.error().display().c_str());
        benchmark::DoNotOptimize(connection);
    }
}
BENCHMARK(BM_OpenDatabase_NewFileThroughAllMigrations)->Unit(benchmark::kMillisecond);

} // namespace
