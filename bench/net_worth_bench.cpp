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

#include "bench_host.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <date/date.h>

#include "commands/asset.hpp"
#include "commands/net_worth.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/clock.hpp"
#include "db/database.hpp"
#include "profile_generator.hpp"
#include "profile_template.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using Clock = std::chrono::steady_clock;

using bench::ProfileTemplate;

// Noon UTC of the profile's last day.
clock::TimePoint last_day_noon() {
    return date::sys_days{ProfileTemplate::get().shape.last_day} + std::chrono::hours(12);
}

struct BenchProfile {
    testing::TempDir dir;
    std::shared_ptr<storage::DbState> state = std::make_shared<storage::DbState>();
    bench::InlineHost host;
    Registry registry;
    clock::ScopedPin pin{last_day_noon()};

    BenchProfile() {
        std::filesystem::copy_file(ProfileTemplate::get().path, dir / "lodra.db");
        state->lock().value()->connection = db::open_database(dir / "lodra.db").value();
        host.states().manage(state);
        register_net_worth_commands(registry);
        register_asset_commands(registry);
    }

    std::size_t call(benchmark::State& bench_state, std::string_view name, Json const& arguments) {
        std::size_t size = 0;
        Reply reply([&](ReplyStatus status, std::string text) {
            if (status == ReplyStatus::Rejected) bench_state.SkipWithError(text.c_str());
            size = text.size();
        });
        dispatch(registry, name, Payload(arguments), host, std::move(reply));
        return size;
    }
};

// The statements a command runs, each stepped to the end with every column
// read as text.
struct Bare {
    std::string sql;
    std::vector<std::string> binds;
};

std::size_t bare_statements(db::Connection& connection, std::vector<Bare> const& statements) {
    std::size_t bytes = 0;
    for (auto const& each : statements) {
        auto statement = connection.prepare(each.sql).value();
        int index = 1;
        for (auto const& value : each.binds) statement.bind(index++, value).value();
        while (statement.step().value())
            for (int column = 0; column < statement.column_count(); ++column)
                bytes += statement.column_text(column).size();
    }
    return bytes;
}

void screen_read(benchmark::State& state, char const* command, Json arguments, std::vector<Bare> bare) {
    BenchProfile profile;
    std::vector<double> dispatch_ms;
    std::chrono::nanoseconds dispatch_total{0};
    std::chrono::nanoseconds bare_total{0};
    std::size_t answered = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        answered += profile.call(state, command, arguments);
        auto const middle = Clock::now();
        state.PauseTiming();
        {
            auto guard = profile.state->lock().value();
            auto const bare_start = Clock::now();
            benchmark::DoNotOptimize(bare_statements(*guard->connection, bare));
            bare_total += Clock::now() - bare_start;
        }
        dispatch_total += middle - start;
        dispatch_ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        state.ResumeTiming();
    }
    std::ranges::sort(dispatch_ms);
    if (!dispatch_ms.empty())
        state.counters["p95_ms"] = dispatch_ms[std::min(dispatch_ms.size() - 1, dispatch_ms.size() * 95 / 100)];
    state.counters["x_bare"] = static_cast<double>(dispatch_total.count()) /
                               static_cast<double>(std::max<std::int64_t>(bare_total.count(), 1));
    state.counters["reply_bytes"] =
        static_cast<double>(answered) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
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
    std::ranges::sort(ms);
    if (!ms.empty()) state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
BENCHMARK_CAPTURE(asset_write, NetWorth_CreateAsset, "create_asset")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asset_write, NetWorth_UpdateAssetValue, "update_asset_value")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(asset_write, NetWorth_UpdateAsset, "update_asset")->Unit(benchmark::kMillisecond);

} // namespace
