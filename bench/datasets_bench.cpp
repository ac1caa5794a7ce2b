// Profiles: listing a large registry and switching between two up-to-date
// profiles (open outside the lock, swap, event).
#include <benchmark/benchmark.h>

#include "app/console_host.hpp"
#include "commands/datasets.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"
#include "storage/local_datasets.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;

// Measures two profile operations, each in its own temporary folder. The listing benchmark writes
// a registry of 1,000 entries once and then times only reading it back, checking the count each
// time. The switching benchmark needs a managed DbState, a registry and a second profile before
// its loop, which then alternates between the two profiles.
void BM_Datasets_ListThousandEntries(benchmark::State& state) {
    testing::TempDir dir;
    std::vector<storage::datasets::Dataset> entries;
    for (int i = 0; i < 1000; ++i) {
        storage::datasets::Dataset entry;
        // Only the first entry is the default and has the fixed id; the other 999 get generated
        // ids.
        entry.id = i == 0 ? "default" : storage::datasets::new_dataset_id();
        entry.label = i == 0 ? "Default" : "Local Profile " + std::to_string(i);
        entry.is_default = i == 0;
        entry.created_at = "2026-12-17T20:16:10.123456+00:00";
        entries.push_back(std::move(entry));
    }
    if (!storage::datasets::write_registry(dir.path(), entries)) state.SkipWithError("cannot write the registry");
    for (auto _ : state) {
        auto listed = storage::datasets::list_datasets(dir.path());
        if (!listed || listed->size() != 1000) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_Datasets_ListThousandEntries)->Unit(benchmark::kMillisecond);

void BM_Datasets_SwitchBetweenTwoProfiles(benchmark::State& state) {
    testing::TempDir dir;
    app::ConsoleHost host(dir.path(), 2);
    host.states().manage(std::make_shared<storage::DbState>());
    (void)storage::datasets::ensure_registry(dir.path());
    // Leaves two profiles to move between: this one and "default".
    auto const other = storage::datasets::create_local_dataset(dir.path());
    if (!other) {
        state.SkipWithError("cannot create a profile");
        return;
    }
    bool to_other = true;
    for (auto _ : state) {
        // Odd iterations go to the new profile and even ones back to "default", so no iteration
        // asks for the profile selected just before it.
        auto switched = commands::datasets::switch_dataset(host, to_other ? std::string_view(other->id) : "default");
        if (!switched) state.SkipWithError(switched.error().display().c_str());
        to_other = !to_other;
    }
}
BENCHMARK(BM_Datasets_SwitchBetweenTwoProfiles)->Unit(benchmark::kMillisecond);

} // namespace
