// Net worth and passive assets on the ten-year profile (bench/profile_generator:
// 15 accounts, 20 passive assets, a snapshot for each of the 3,652 days), the
// clock pinned to the profile's last day.
//
// Targets: each screen read through the dispatcher at p95 <= 20 ms and at
// most 1.5 times its bare statements ("x_bare": summed dispatch time over
// summed bare time, measured in turn in the same loop); each asset write,
// with its audit row and snapshot refresh, <= 5 ms.
// Run by hand: build/lodra_bench --benchmark_filter=NetWorth
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"
#include "p95.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "commands/asset.hpp"
#include "commands/net_worth.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "profile_template.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using Clock = std::chrono::steady_clock;

using bench::ProfileTemplate;
using Bare = bench::BareStatement;

// A copy of the template with the net worth and asset commands, the clock at
// noon UTC of its last day.
struct BenchProfile : bench::BenchProfile {
    clock::ScopedPin pin{bench::last_day_noon_utc()};

    BenchProfile() : bench::BenchProfile{register_net_worth_commands, register_asset_commands} {}
};

void screen_read(benchmark::State& state, char const* command, Json arguments, std::vector<Bare> bare) {
    BenchProfile profile;
    bench::read_beside_bare(state, profile, command, arguments, bare);
}

constexpr char const* kSnapshotSelect =
    "SELECT id, total_cents, snapshot_date, breakdown_json, created_at FROM net_worth_snapshots";

Bare const kToday{"SELECT date('now')", {}};

BENCHMARK_CAPTURE(screen_read, NetWorth_GetCurrentNetWorth, "get_current_net_worth", Json::object(),
                  {{"SELECT COALESCE(SUM(balance_cents), 0) FROM accounts WHERE account_type IN ('chequing', "
                    "'savings')",
                    {}},
                   {"SELECT COALESCE(SUM(balance_cents), 0) FROM accounts WHERE account_type IN ('tfsa', 'rrsp', "
                    "'fhsa', 'non_registered', 'crypto')",
                    {}},
                   {"SELECT COALESCE(SUM(value_cents), 0) FROM passive_assets", {}},
                   {"SELECT COALESCE(SUM(ABS(balance_cents)), 0) FROM accounts WHERE account_type = 'credit_card' "
                    "AND balance_cents != 0",
                    {}}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    screen_read, NetWorth_GetNetWorthHistory1y, "get_net_worth_history", Json{{"period", "1y"}},
    {kToday, {std::string(kSnapshotSelect) + " WHERE snapshot_date >= ?1 ORDER BY snapshot_date ASC", {"2025-03-01"}}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, NetWorth_GetNetWorthHistoryAll, "get_net_worth_history", Json{{"period", "all"}},
                  {kToday, {std::string(kSnapshotSelect) + " ORDER BY snapshot_date ASC", {}}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    screen_read, NetWorth_GetNetWorthChange6m, "get_net_worth_change", Json{{"period", "6m"}},
    {kToday, {std::string(kSnapshotSelect) + " WHERE snapshot_date >= ?1 ORDER BY snapshot_date ASC", {"2025-10-01"}}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, NetWorth_GetRecentSnapshots30, "get_recent_net_worth_snapshots", Json{{"limit", 30}},
                  {{"SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='net_worth_snapshots'", {}},
                   {"SELECT total_cents, snapshot_date FROM net_worth_snapshots ORDER BY snapshot_date DESC LIMIT 30",
                    {}}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, NetWorth_GetAssets, "get_assets", Json::object(),
                  {{"SELECT id, name, asset_type, value_cents, created_at, updated_at FROM passive_assets ORDER BY "
                    "name",
                    {}}})
    ->Unit(benchmark::kMillisecond);

// A write with its audit row and snapshot refresh, through the dispatcher.
void asset_write(benchmark::State& state, char const* command) {
    BenchProfile profile;
    auto const asset_id = ProfileTemplate::get().profile.asset_ids.front();
    std::vector<double> ms;
    std::int64_t value = 1;
    for (auto _ : state) {
        Json arguments;
        if (std::string_view(command) == "create_asset")
            arguments = {{"name", "Boat"}, {"asset_type", "vehicle"}, {"value_cents", ++value}};
        else if (std::string_view(command) == "update_asset_value")
            arguments = {{"id", asset_id}, {"value_cents", ++value}};
        else
            arguments = {{"id", asset_id}, {"name", "Renamed " + std::to_string(++value)}, {"asset_type", "other"}};
        auto const start = Clock::now();
        benchmark::DoNotOptimize(profile.call(state, command, arguments));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["p95_ms"] = bench::percentile(ms, 0.95);
}
BENCHMARK_CAPTURE(asset_write, NetWorth_CreateAsset, "create_asset")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asset_write, NetWorth_UpdateAssetValue, "update_asset_value")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asset_write, NetWorth_UpdateAsset, "update_asset")->Unit(benchmark::kMillisecond);

} // namespace
