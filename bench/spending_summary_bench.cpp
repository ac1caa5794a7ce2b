// Spending trends and the yearly summary on the ten-year profile
// (bench/profile_generator: 100,000 expenses, 20,000 income entries), the
// clock pinned to noon of the profile's last day.
//
// Targets: each read through the dispatcher at p95 <= 20 ms and at most 1.5
// times the bare statements it runs ("x_bare" counter: summed dispatch time
// over summed time of the statements run one after another, measured in turn
// in the same loop).
// Run by hand: build/lodra_bench --benchmark_filter=Analytics
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"

#include <chrono>

#include "commands/registry.hpp"
#include "commands/spending_trends.hpp"
#include "commands/states.hpp"
#include "commands/yearly_summary.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "profile_template.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using bench::BareStatement;
using bench::ProfileTemplate;

// The clock at noon of the profile's last day in local time, the same day in
// UTC too; "now" in a bare statement binds that time.
void screen_read(benchmark::State& state, char const* command, Json arguments,
                 std::vector<BareStatement> const& statements) {
    clock::ScopedPin pin(bench::last_day_noon_local());
    bench::BenchProfile profile{register_spending_trends_commands, register_yearly_summary_commands};
    bench::read_beside_bare(state, profile, command, arguments, statements);
}

void trends(benchmark::State& state, std::int64_t months) {
    std::string const window = " WHERE e.date >= date(?2, 'unixepoch', 'start of month', printf('-%d months', ?1))";
    Json const binds = Json::array({months, "now"});
    screen_read(state, "get_spending_trends", Json{{"months", months}},
                {{"SELECT strftime('%Y-%m', e.date) AS month, bc.id, bc.name, SUM(e.amount_cents) AS spent_cents "
                  "FROM expenses e JOIN budget_categories bc ON e.budget_category_id = bc.id" +
                      window + " GROUP BY month, bc.id ORDER BY month, spent_cents DESC",
                  binds},
                 {"SELECT strftime('%Y-%m', e.date) AS month, SUM(e.amount_cents) FROM expenses e" + window +
                      " GROUP BY month ORDER BY month",
                  binds},
                 {"SELECT id, target_cents FROM budget_categories WHERE deleted_at IS NULL", Json::array()}});
}
BENCHMARK_CAPTURE(trends, Analytics_GetSpendingTrends_3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(trends, Analytics_GetSpendingTrends_12, 12)->Unit(benchmark::kMillisecond);

// The summary's statements in order; the current year's end is the live net
// worth (accounts by type, passive assets, card debt), a past year's its last
// snapshot.
void yearly(benchmark::State& state, std::int64_t year, bool current) {
    auto const text = std::to_string(year);
    Json const range = Json::array(
        {text + "-01-01", current ? dates::format_iso_date(ProfileTemplate::get().shape.last_day) : text + "-12-31"});
    std::vector<BareStatement> statements = {
        {"SELECT COALESCE(SUM(amount_cents), 0) FROM expenses WHERE date >= ?1 AND date <= ?2", range},
        {"SELECT COALESCE(SUM(amount_cents), 0) FROM income_entries WHERE date >= ?1 AND date <= ?2", range},
        {"SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='net_worth_snapshots'", Json::array()},
        {"SELECT total_cents FROM net_worth_snapshots WHERE snapshot_date <= ?1 ORDER BY snapshot_date DESC LIMIT 1",
         Json::array({range[0]})},
    };
    if (current) {
        statements.push_back({"SELECT account_type, balance_cents FROM accounts", Json::array()});
        statements.push_back({"SELECT asset_type, value_cents FROM passive_assets", Json::array()});
        statements.push_back({"SELECT COALESCE(SUM(ABS(balance_cents)), 0) FROM accounts "
                              "WHERE account_type = 'credit_card' AND balance_cents != 0",
                              Json::array()});
    } else {
        statements.push_back({"SELECT total_cents FROM net_worth_snapshots WHERE strftime('%Y', snapshot_date) = ?1 "
                              "ORDER BY snapshot_date DESC LIMIT 1",
                              Json::array({text})});
    }
    std::string const categories = "SELECT bc.id, bc.name, COALESCE(SUM(e.amount_cents), 0) AS spent_cents "
                                   "FROM expenses e JOIN budget_categories bc ON e.budget_category_id = bc.id "
                                   "WHERE e.date >= ?1 AND e.date <= ?2 GROUP BY bc.id "
                                   "ORDER BY spent_cents DESC, bc.name ASC";
    statements.push_back({categories + " LIMIT ?3", Json::array({range[0], range[1], 3})});
    statements.push_back({categories, range});
    statements.push_back({"SELECT strftime('%Y-%m', date) AS month, COALESCE(SUM(amount_cents), 0) FROM expenses "
                          "WHERE date >= ?1 AND date <= ?2 GROUP BY month ORDER BY month",
                          range});
    statements.push_back({"SELECT DISTINCT year FROM (SELECT CAST(strftime('%Y', date) AS INTEGER) AS year "
                          "FROM expenses UNION SELECT CAST(strftime('%Y', date) AS INTEGER) AS year FROM "
                          "income_entries) WHERE year IS NOT NULL ORDER BY year DESC",
                          Json::array()});
    screen_read(state, "get_yearly_summary", Json{{"year", year}}, statements);
}
BENCHMARK_CAPTURE(yearly, Analytics_GetYearlySummary_Past, 2025, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(yearly, Analytics_GetYearlySummary_Current, 2026, true)->Unit(benchmark::kMillisecond);

} // namespace
