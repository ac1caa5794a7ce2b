// Income on the ten-year profile (bench/profile_generator: 8 sources, 20,000
// entries, 20 recurring templates made five years back).
//
// Targets: each screen read through the dispatcher at p95 <= 20 ms and at
// most 1.5 times its bare statement ("x_bare" counter: summed dispatch time
// over summed bare time, measured in turn in the same loop);
// create_income_entry on an account <= 5 ms; the start-up backfill with
// nothing due <= 100 ms; a cold backfill (about 1,200 entries, half on
// accounts, audit rows, balance rows and snapshot included) <= 500 ms.
// Run by hand: build/lodra_bench --benchmark_filter=Income
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"

#include <chrono>

#include <fmt/format.h>

#include "commands/income.hpp"
#include "commands/recurring_income.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "db/recurring_income.hpp"
#include "profile_template.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using bench::ProfileTemplate;

// A copy of the template with the income commands.
struct BenchProfile : bench::BenchProfile {
    BenchProfile() : bench::BenchProfile{register_income_commands, register_recurring_income_commands} {}
};

// The same rows as the command's statement: the latest month per source,
// then its sum.
constexpr char const* kSourcesStatement =
    "SELECT s.id, s.name, s.income_type, latest.total_cents, latest.month, s.created_at, s.updated_at "
    "FROM income_sources s LEFT JOIN (SELECT e.source_id AS source_id, e.month AS month, "
    "SUM(e.amount_cents) AS total_cents FROM (SELECT source_id, MAX(month) AS month FROM income_entries "
    "GROUP BY source_id) last JOIN income_entries e ON e.source_id = last.source_id AND e.month = last.month "
    "GROUP BY e.source_id) latest ON latest.source_id = s.id ORDER BY s.name";

constexpr char const* kEntrySelect =
    "SELECT e.id, e.source_id, s.name, s.income_type, e.amount_cents, e.date, e.month, e.account_id, e.created_at, "
    "e.updated_at FROM income_entries e JOIN income_sources s ON s.id = e.source_id";

// A screen read through the dispatcher next to its bare statement.
void screen_read(benchmark::State& state, char const* command, Json arguments, std::string bare_sql, Json binds) {
    BenchProfile profile;
    bench::read_beside_bare(state, profile, command, arguments, {{std::move(bare_sql), std::move(binds)}});
}

BENCHMARK_CAPTURE(screen_read, Income_GetIncomeSources, "get_income_sources", Json::object(), kSourcesStatement,
                  Json::array())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Income_GetIncomeEntriesByMonth, "get_income_entries_by_month",
                  Json{{"year", 2024}, {"month", 6}},
                  std::string(kEntrySelect) + " WHERE e.date >= ?1 AND e.date < ?2 ORDER BY e.date DESC, e.id DESC",
                  Json::array({"2024-06-01", "2024-07-01"}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Income_GetIncomeTotal, "get_income_total", Json{{"year", 2024}, {"month", 6}},
                  "SELECT COALESCE(SUM(amount_cents), 0) FROM income_entries WHERE date >= ?1 AND date < ?2",
                  Json::array({"2024-06-01", "2024-07-01"}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Income_GetIncomeSourceYearTotals, "get_income_source_year_totals", Json{{"year", 2024}},
                  "SELECT source_id, SUM(amount_cents) FROM income_entries WHERE date >= ?1 AND date < ?2 "
                  "GROUP BY source_id",
                  Json::array({"2024-01-01", "2025-01-01"}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Income_GetRecurringIncomeTemplates, "get_recurring_income_templates", Json::object(),
                  "SELECT t.id, t.source_id, s.name, s.income_type, t.amount_cents, t.day_of_month, t.account_id, "
                  "t.is_active, t.created_at, t.updated_at FROM recurring_income_templates t "
                  "JOIN income_sources s ON s.id = t.source_id ORDER BY s.name ASC, t.id ASC",
                  Json::array())
    ->Unit(benchmark::kMillisecond);

// The plain form of the source list (every (source, month) group compared
// with a correlated MAX of its source), for comparison only.
void BM_Income_SourcesCorrelatedStatement(benchmark::State& state) {
    BenchProfile profile;
    auto& connection = profile.connection();
    std::string const sql =
        "SELECT s.id, s.name, s.income_type, s.created_at, s.updated_at, latest.total_cents, latest.month "
        "FROM income_sources s LEFT JOIN (SELECT source_id, month, SUM(amount_cents) AS total_cents "
        "FROM income_entries GROUP BY source_id, month HAVING month = (SELECT MAX(e2.month) FROM income_entries e2 "
        "WHERE e2.source_id = income_entries.source_id)) latest ON latest.source_id = s.id ORDER BY s.name";
    for (auto _ : state) benchmark::DoNotOptimize(bench::run_bare(connection, {{sql}}));
}
BENCHMARK(BM_Income_SourcesCorrelatedStatement)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Income_CreateIncomeEntryOnAccount_Dispatch(benchmark::State& state) {
    BenchProfile profile;
    auto const& generated = ProfileTemplate::get().profile;
    Json const arguments = {{"source_id", generated.income_source_ids.front()},
                            {"amount_cents", 250000},
                            {"date", "2026-03-14"},
                            {"account_id", generated.account_ids.front()}};
    std::size_t answered = 0;
    for (auto _ : state) answered += profile.call(state, "create_income_entry", arguments);
    benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_Income_CreateIncomeEntryOnAccount_Dispatch)->Unit(benchmark::kMillisecond);

// One "already applied?" check of the backfill as SQLite plans it, in its
// plain form (the OR's second arm walks the source's entries through the
// source index) and steered to the date index (+source_id): the same count.
void BM_Income_AlreadyAppliedCheck(benchmark::State& state, char const* source_column) {
    BenchProfile profile;
    auto& connection = profile.connection();
    auto statement = connection
                         .prepare(fmt::format("SELECT COUNT(*) FROM income_entries WHERE "
                                              "(recurring_income_template_id = ?1 AND month = ?2) "
                                              "OR ({} = ?3 AND date = ?4 AND amount_cents = ?5)",
                                              source_column))
                         .value();
    auto const source = ProfileTemplate::get().profile.income_source_ids.front();
    std::int64_t found = 0;
    for (auto _ : state) {
        statement.reset();
        statement.bind_all(std::int64_t{1}, "2023-06", source, "2023-06-15", std::int64_t{123456}).value();
        statement.step().value();
        found += statement.column_int64(0);
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK_CAPTURE(BM_Income_AlreadyAppliedCheck, plain, "source_id")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Income_AlreadyAppliedCheck, steered, "+source_id")->Unit(benchmark::kMicrosecond);

// The start-up half: the backfill with its audit rows, balance rows and
// snapshot, on a fresh copy (cold: every occurrence of five years is due).
void BM_Income_ColdBackfill_20Templates5Years(benchmark::State& state) {
    clock::ScopedPin pin(bench::last_day_noon_local());
    std::size_t created = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<BenchProfile>();
        auto& connection = profile->connection();
        state.ResumeTiming();
        created = recurring_income::apply_recurring_income(connection).value().size();
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    state.counters["created"] = static_cast<double>(created);
}
BENCHMARK(BM_Income_ColdBackfill_20Templates5Years)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every start after the first: 20 templates x 60 months, nothing due.
void BM_Income_WarmBackfill_20Templates5Years(benchmark::State& state) {
    clock::ScopedPin pin(bench::last_day_noon_local());
    BenchProfile profile;
    auto& connection = profile.connection();
    recurring_income::apply_recurring_income(connection).value();
    std::size_t created = 0;
    for (auto _ : state) created += recurring_income::apply_recurring_income(connection).value().size();
    state.counters["created"] = static_cast<double>(created);
}
BENCHMARK(BM_Income_WarmBackfill_20Templates5Years)->Unit(benchmark::kMillisecond);

} // namespace
