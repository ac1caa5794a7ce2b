// Recurring expenses and the assistant's expense search on a ten-year
// profile (bench/profile_generator: 100,000 expenses, 30 templates).
//
// Targets: the filtered search at limit 100 at most 10 ms; a cold backfill
// of the 30 templates over 5 years (about 1,800 occurrences, each created in
// its own transaction) at most 500 ms. The start-up path adds one audit row
// per created expense; it is measured separately.
// Run by hand: build/lodra_bench --benchmark_filter='Recurring|ExpenseQuery'
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "commands/recurring.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "db/database.hpp"
#include "db/expense_query.hpp"
#include "db/recurring.hpp"
#include "profile_generator.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;

constexpr int kBackfillYears = 5;

// The generated profile with its 30 templates made five years before the
// profile's last day, so that a backfill on that day is cold: none of the
// occurrences exists yet. Made once per process; each run works on a copy.
struct BackfillProfile {
    testing::TempDir dir;
    std::filesystem::path path = dir / "template.db";
    bench::ProfileShape shape;

    BackfillProfile() {
        auto connection = db::open_database(path).value();
        bench::generate_profile(connection, shape).value();
        auto const start = date::year_month_day{shape.last_day.year() - date::years{kBackfillYears},
                                                shape.last_day.month(), shape.last_day.day()};
        auto const stamp = dates::format_iso_date(start) + " 09:00:00";
        connection.execute("UPDATE recurring_expense_templates SET created_at = ?1, updated_at = ?1", stamp).value();
        connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);").value();
    }

    static BackfillProfile const& get() {
        static BackfillProfile const instance;
        return instance;
    }
};

// A fresh copy of the profile, opened.
struct ProfileCopy {
    testing::TempDir dir;
    db::Connection connection;

    ProfileCopy() : connection(open_copy(dir)) {}

    static db::Connection open_copy(testing::TempDir const& dir) {
        std::filesystem::copy_file(BackfillProfile::get().path, dir / "lodra.db");
        return db::open_database(dir / "lodra.db").value();
    }
};

// Every active template backfilled from a cold start; with `audit`, followed
// by the audit rows the start-up writes for them.
void run_cold_backfill(benchmark::State& state, bool audit) {
    clock::ScopedPin pin(bench::local_noon(BackfillProfile::get().shape.last_day));
    std::size_t created = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<ProfileCopy>();
        state.ResumeTiming();
        auto expenses = db::recurring::apply_all_due(copy->connection).value().created;
        if (audit) commands::recurring::audit_created_expenses(copy->connection, expenses);
        created = expenses.size();
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.counters["created"] = static_cast<double>(created);
}

void BM_Recurring_ColdBackfill_30Templates5Years(benchmark::State& state) { run_cold_backfill(state, false); }
BENCHMARK(BM_Recurring_ColdBackfill_30Templates5Years)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Recurring_ColdBackfillWithAudit_30Templates5Years(benchmark::State& state) { run_cold_backfill(state, true); }
BENCHMARK(BM_Recurring_ColdBackfillWithAudit_30Templates5Years)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every start after the first: every occurrence of the window exists.
void BM_Recurring_WarmBackfill_30Templates5Years(benchmark::State& state) {
    clock::ScopedPin pin(bench::local_noon(BackfillProfile::get().shape.last_day));
    ProfileCopy copy;
    db::recurring::apply_all_due(copy.connection).value();
    for (auto _ : state) benchmark::DoNotOptimize(db::recurring::apply_all_due(copy.connection).value().created.size());
}
BENCHMARK(BM_Recurring_WarmBackfill_30Templates5Years)->Unit(benchmark::kMillisecond);

// The assistant's search at limit 100, newest first, for the shapes of
// filter it sends: a date range with a merchant, a merchant alone (common
// and rare), a category name alone, and a merchant that matches nothing
// (the whole table is scanned).
void BM_ExpenseQuery_Filtered_Limit100(benchmark::State& state, db::expense::ExpenseQueryFilter filter) {
    ProfileCopy copy;
    filter.limit = 100;
    std::size_t rows = 0;
    for (auto _ : state) rows = db::expense::query_expenses_filtered(copy.connection, filter).value().size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_ExpenseQuery_Filtered_Limit100, year_and_merchant,
                  db::expense::ExpenseQueryFilter{
                      .date_from = "2025-01-01", .date_to = "2025-12-31", .merchant = "maple grocer"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpenseQuery_Filtered_Limit100, common_merchant,
                  db::expense::ExpenseQueryFilter{.merchant = "Cafe Lumen"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpenseQuery_Filtered_Limit100, rare_merchant, db::expense::ExpenseQueryFilter{.merchant = "#123"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpenseQuery_Filtered_Limit100, category_name,
                  db::expense::ExpenseQueryFilter{.category_name = "Category 03."})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpenseQuery_Filtered_Limit100, merchant_matching_nothing,
                  db::expense::ExpenseQueryFilter{.merchant = "100%_off"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpenseQuery_Filtered_Limit100, oldest_first_in_a_year,
                  db::expense::ExpenseQueryFilter{
                      .date_from = "2020-01-01", .date_to = "2020-12-31", .sort = "date_asc"})
    ->Unit(benchmark::kMillisecond);

// The statement import's duplicate test for a 300-line statement.
void BM_ExpenseQuery_IsDuplicate_300Probes(benchmark::State& state) {
    ProfileCopy copy;
    std::vector<db::expense::DuplicateProbe> probes;
    for (int index = 0; index < 300; ++index)
        probes.push_back({fmt::format("maple grocer #{:03}", index * 12 % 600),
                          fmt::format("2025-{:02}-{:02}", 1 + index % 12, 1 + index % 28), 100 + index});
    std::size_t found = 0;
    for (auto _ : state) found = db::expense::is_duplicate_expense(copy.connection, probes).value().size();
    state.counters["duplicates"] = static_cast<double>(found);
}
BENCHMARK(BM_ExpenseQuery_IsDuplicate_300Probes)->Unit(benchmark::kMillisecond);

} // namespace
