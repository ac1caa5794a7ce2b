// The dashboard, financial-health, projection and retirement reads on the
// ten-year profile (bench/profile_generator), the clock pinned to noon UTC of
// the profile's last day.
//
// Targets: each screen read through the dispatcher at p95 <= 20 ms and at
// most 1.5 times the bare statements it runs ("x_bare": summed dispatch time
// over summed bare time, measured in turn in the same loop); the settings'
// writes <= 5 ms.
// Run by hand: build/lodra_bench --benchmark_filter=AnalyticsX
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "commands/dashboard.hpp"
#include "commands/financial_health.hpp"
#include "commands/projection.hpp"
#include "commands/registry.hpp"
#include "commands/retirement.hpp"
#include "commands/states.hpp"
#include "core/clock.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using bench::BareStatement;
using bench::BenchProfile;
using Bare = BareStatement;

// The profile with the four screens' commands, the clock at noon UTC of its
// last day; "now" in a bare statement binds that time.
void screen_read(benchmark::State& state, char const* command, Json arguments, std::vector<Bare> bares) {
    // The pin must outlast the whole loop: the bare statements take "now" from the same clock, and
    // both sides have to cut the months at the same point.
    clock::ScopedPin pin(bench::last_day_noon_utc());
    BenchProfile profile{register_dashboard_commands, register_financial_health_commands, register_projection_commands,
                         register_retirement_commands};
    bench::read_beside_bare(state, profile, command, arguments, bares);
}

// Returns a total and the number of months that have rows, not the quotient. The month of the
// bound time is left out: with the clock in March 2026, February's rows count and March's do not.
// The table name is joined into the text because SQL cannot bind one, so pass only fixed names.
Bare average(char const* table) {
    return {std::string("SELECT COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT strftime('%Y-%m', date)) FROM ") +
                table + " WHERE strftime('%Y-%m', date) < strftime('%Y-%m', ?1, 'unixepoch')",
            Json::array({"now"})};
}

// Like average, but limited to the 12 full months before the current one. With the clock in March
// 2026 the lower bound is 2026-03-01 less 12 months, 2025-03-01, and the upper one drops March,
// leaving March 2025 to February 2026. The binds follow the parameter numbers: 12 is ?1, and the
// time, used three times, is bound once as ?2.
Bare recent_average(char const* table) {
    return {std::string("SELECT COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT strftime('%Y-%m', date)) FROM ") +
                table +
                " WHERE strftime('%Y-%m', date) < strftime('%Y-%m', ?2, 'unixepoch') AND date >= date(?2, "
                "'unixepoch', 'start of month', printf('-%d months', ?1))",
            Json::array({12, "now"})};
}

// The month is bound as the text "02" because strftime('%m') yields two-digit text; the number 2
// would match no row. Deleted categories are left out of the target sum, while the spending sum
// takes in all expenses of the month.
Bare const kMonthTotals{"SELECT COALESCE((SELECT SUM(target_cents) FROM budget_categories WHERE deleted_at IS NULL), "
                        "0), COALESCE((SELECT SUM(amount_cents) FROM expenses WHERE strftime('%Y', date) = ?1 AND "
                        "strftime('%m', date) = ?2), 0)",
                        Json::array({"2026", "02"})};
// The inner join drops expenses without a category and categories without spending in the month.
// Deleted categories with spending stay, as nothing here tests deleted_at.
Bare const kBreakdown{"SELECT bc.id, bc.name, SUM(e.amount_cents) AS spent FROM expenses e JOIN budget_categories bc "
                      "ON e.budget_category_id = bc.id WHERE strftime('%Y', e.date) = ?1 AND strftime('%m', e.date) "
                      "= ?2 GROUP BY bc.id ORDER BY spent DESC",
                      Json::array({"2026", "02"})};
// Spending is summed per category before the join, so each category gives one row. A live category
// without spending appears with 0; a deleted one appears only if it has spending above 0 in the
// month.
Bare const kTop{"SELECT bc.id, bc.name, bg.name, bc.target_cents, COALESCE(e_agg.spent, 0) AS spent_cents FROM "
                "budget_categories bc JOIN budget_groups bg ON bg.id = bc.group_id LEFT JOIN (SELECT "
                "budget_category_id, SUM(amount_cents) AS spent FROM expenses WHERE strftime('%Y', date) = ?1 AND "
                "strftime('%m', date) = ?2 GROUP BY budget_category_id) e_agg ON e_agg.budget_category_id = bc.id "
                "WHERE bc.deleted_at IS NULL OR COALESCE(e_agg.spent, 0) > 0 ORDER BY spent_cents DESC LIMIT ?3",
                Json::array({"2026", "02", 5})};
Bare const kLiquid{"SELECT COALESCE(SUM(balance_cents), 0) FROM accounts WHERE account_type IN ('chequing', "
                   "'savings')",
                   Json::array()};
// ABS ignores the sign of each balance: cards at -500 and 300 cents add up to 800.
Bare const kDebt{"SELECT COALESCE(SUM(ABS(balance_cents)), 0) FROM accounts WHERE account_type = 'credit_card' AND "
                 "balance_cents != 0",
                 Json::array()};
Bare const kTarget{"SELECT value FROM config WHERE key = 'emergency_fund_target_months'", Json::array()};
// The date test belongs to the join condition. In a WHERE clause it would remove the categories
// that have no earlier expenses, which now appear with 0.
Bare const kCategoryTotals{
    "SELECT bc.id, bc.name, bg.name, COALESCE(SUM(e.amount_cents), 0) AS total_cents FROM budget_categories bc JOIN "
    "budget_groups bg ON bc.group_id = bg.id LEFT JOIN expenses e ON e.budget_category_id = bc.id AND "
    "strftime('%Y-%m', e.date) < strftime('%Y-%m', ?1, 'unixepoch') GROUP BY bc.id, bc.name, bg.name",
    Json::array({"now"})};
// The UNION of both month lists keeps a month that has only income or only expenses, with 0 for
// the other side. The limit of 6 therefore picks the newest six months with any entry, not the
// last six calendar months.
Bare const kTrend{
    "WITH months AS (SELECT strftime('%Y-%m', date) AS month, SUM(amount_cents) AS income_cents FROM income_entries "
    "WHERE strftime('%Y-%m', date) < strftime('%Y-%m', ?2, 'unixepoch') GROUP BY month), expense_totals AS (SELECT "
    "strftime('%Y-%m', date) AS month, SUM(amount_cents) AS expense_cents FROM expenses WHERE strftime('%Y-%m', date) "
    "< strftime('%Y-%m', ?2, 'unixepoch') GROUP BY month), all_months AS (SELECT month FROM months UNION SELECT month "
    "FROM expense_totals) SELECT am.month, COALESCE(m.income_cents, 0), COALESCE(e.expense_cents, 0) FROM all_months "
    "am LEFT JOIN months m ON am.month = m.month LEFT JOIN expense_totals e ON am.month = e.month ORDER BY am.month "
    "DESC LIMIT ?1",
    Json::array({6, "now"})};
Bare const kAccounts{"SELECT account_type, SUM(balance_cents) FROM accounts GROUP BY account_type", Json::array()};
Bare const kAssets{"SELECT asset_type, SUM(value_cents) FROM passive_assets GROUP BY asset_type", Json::array()};

// The commands take year and month as numbers, whereas the bare statements bind them as text;
// change both together or the two sides read different months.
Json const kFebruary{{"year", 2026}, {"month", 2}};

BENCHMARK_CAPTURE(screen_read, AnalyticsX_GetBudgetSummary, "get_budget_summary", kFebruary,
                  {kMonthTotals, average("income_entries")})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, AnalyticsX_GetSpendingBreakdown, "get_spending_breakdown", kFebruary, {kBreakdown})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, AnalyticsX_GetTopBudgetCategories, "get_top_budget_categories",
                  Json{{"year", 2026}, {"month", 2}, {"limit", 5}}, {kTop})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, AnalyticsX_GetFinancialHealthSummary, "get_financial_health_summary", Json::object(),
                  {kLiquid, kDebt, average("income_entries"), average("expenses"), kTarget})
    ->Unit(benchmark::kMillisecond);
// average("expenses") is listed twice, so it runs twice and counts twice in the bare time that the
// dispatch is compared with.
BENCHMARK_CAPTURE(screen_read, AnalyticsX_GetFinancialHealthDetail, "get_financial_health_detail", Json::object(),
                  {kLiquid, kDebt, average("income_entries"), average("expenses"), kTarget, average("expenses"),
                   kCategoryTotals, kTrend})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, AnalyticsX_GetProjectionInput, "get_projection_input", Json::object(),
                  {kAccounts, kAssets, average("income_entries"), average("expenses")})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, AnalyticsX_GetRetirementInput, "get_retirement_input", Json::object(),
                  {kAccounts, recent_average("income_entries"), recent_average("expenses")})
    ->Unit(benchmark::kMillisecond);

// All passes write the same value to one copy of the profile, and the whole dispatch is timed. The
// clock is not pinned here.
void settings_write(benchmark::State& state, char const* command, Json arguments) {
    BenchProfile profile{register_dashboard_commands, register_financial_health_commands, register_projection_commands,
                         register_retirement_commands};
    for (auto _ : state) benchmark::DoNotOptimize(profile.call(state, command, arguments));
}
BENCHMARK_CAPTURE(settings_write, AnalyticsX_SetEmergencyFundTarget, "set_emergency_fund_target", Json{{"months", 9}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(settings_write, AnalyticsX_SetRetirementPensionCents, "set_retirement_pension_cents",
                  Json{{"cents", 1200000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
