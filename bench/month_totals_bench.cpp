// The whole-history pass of db/month_totals on the ten-year profile
// (bench/profile_generator: 100,000 expenses, 20,000 income entries), as the
// first whole-history read after a write meets it: nothing kept. A write that
// changes no value, made outside the timing, drops the kept totals before
// each round. Target: both passes together p95 <= 20 ms, the whole-history
// reads' share of a screen.
// Run by hand: build/lodra_bench --benchmark_filter=MonthTotals
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench_profile.hpp"
#include "db/month_totals.hpp"
#include "p95.hpp"

namespace {

using namespace lodra;
using db::month_rows::DatedTable;

void pass_after_write(benchmark::State& state, std::vector<DatedTable> tables) {
    bench::BenchProfile profile{};
    auto& connection = profile.connection();
    // A commit by another connection drops the kept totals; the connection's
    // own writes would only adjust them.
    auto other = db::Connection::open(profile.dir.path() / "lodra.db").value();
    // Every row of the profile is before this month.
    auto const before = db::month_totals::Month{2100 * 12};
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        other.execute("INSERT OR REPLACE INTO config (key, value) VALUES ('bench_round', 'x')").value();
        state.ResumeTiming();
        auto const start = std::chrono::steady_clock::now();
        for (auto const table : tables)
            benchmark::DoNotOptimize(db::month_totals::totals_before(connection, table, before).value());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["p95_ms"] = bench::percentile(ms, 0.95);
}
// The scan the pass is built on, alone: every row stepped and its three
// columns read, nothing summed.
void BM_MonthTotals_ExpensesScanAlone(benchmark::State& state) {
    bench::BenchProfile profile{};
    auto& connection = profile.connection();
    for (auto _ : state) {
        auto scan = connection.prepare("SELECT date, amount_cents, budget_category_id FROM expenses").value();
        std::int64_t sum = 0;
        while (scan.step().value())
            sum += static_cast<std::int64_t>(scan.column_text_view(0).size()) + scan.column_int64(1) +
                   scan.column_int64(2);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MonthTotals_ExpensesScanAlone)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(pass_after_write, MonthTotals_Expenses, {DatedTable::Expenses})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(pass_after_write, MonthTotals_IncomeEntries, {DatedTable::IncomeEntries})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pass_after_write, MonthTotals_Both, {DatedTable::Expenses, DatedTable::IncomeEntries})
    ->Unit(benchmark::kMillisecond);

} // namespace
