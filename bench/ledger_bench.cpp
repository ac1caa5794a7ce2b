// The ledger on a ten-year profile (bench/profile_generator: 100,000
// expenses): recording an expense on an account through the dispatcher, and
// listing one month through the dispatcher next to the bare SELECT the list
// is built on. Targets: each command at most 5 ms; the month list at most
// 1.5 times its bare SELECT ("x_bare" counter).
// Run by hand: build/lodra_bench --benchmark_filter=Ledger
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"

#include <chrono>

#include "commands/expense.hpp"
#include "commands/registry.hpp"
#include "db/expense.hpp"
#include "profile_template.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using bench::ProfileTemplate;

// A copy of the template with the expense commands.
struct BenchProfile : bench::BenchProfile {
    BenchProfile() : bench::BenchProfile{register_expense_commands} {}
};

void BM_Ledger_CreateExpenseOnAccount_Dispatch(benchmark::State& state) {
    BenchProfile profile;
    auto const& generated = ProfileTemplate::get().profile;
    Json const arguments = {{"merchant", "Maple Grocer"},
                            {"amount_cents", 4250},
                            {"budget_category_id", generated.category_ids.front()},
                            {"date", "2026-03-14"},
                            {"account_id", generated.account_ids.at(2)}}; // a credit card
    std::size_t answered = 0;
    for (auto _ : state) answered += profile.call(state, "create_expense", arguments);
    benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_Ledger_CreateExpenseOnAccount_Dispatch)->Unit(benchmark::kMillisecond);

// The SELECT behind get_expenses, stepped to the end with every column read.
std::size_t bare_month_select(db::Connection& connection, std::string const& from, std::string const& to) {
    auto statement = connection
                         .prepare(std::string("SELECT ") + db::expense::kExpenseColumns +
                                  " FROM expenses WHERE date >= ?1 AND date < ?2 ORDER BY date DESC, created_at DESC")
                         .value();
    statement.bind_all(from, to).value();
    std::size_t bytes = 0;
    while (statement.step().value()) {
        bytes += static_cast<std::size_t>(statement.column_int64(0) + statement.column_int64(2) +
                                          statement.column_int64(3) + statement.column_optional_int64(4).value_or(0));
        bytes += statement.column_text(1).size() + statement.column_text(5).size() + statement.column_text(6).size() +
                 statement.column_text(7).size();
    }
    return bytes;
}

void BM_Ledger_GetExpensesMonth_BareSelect(benchmark::State& state) {
    BenchProfile profile;
    auto& connection = *profile.state->lock().value()->connection;
    std::size_t bytes = 0;
    for (auto _ : state) bytes += bare_month_select(connection, "2024-06-01", "2024-07-01");
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_Ledger_GetExpensesMonth_BareSelect)->Unit(benchmark::kMillisecond);

// The command body alone (lock, query, rows mapped to records), without the
// reply's JSON: the difference to the dispatched command is the JSON writing.
void BM_Ledger_GetExpensesMonth_BodyOnly(benchmark::State& state) {
    BenchProfile profile;
    std::size_t rows = 0;
    for (auto _ : state) rows += expense::get_expenses(*profile.state, 2024, 6).value().size();
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_Ledger_GetExpensesMonth_BodyOnly)->Unit(benchmark::kMillisecond);

void BM_Ledger_GetExpensesMonth_Dispatch(benchmark::State& state) {
    BenchProfile profile;
    bench::read_beside_bare(
        state, profile, "get_expenses", Json{{"year", 2024}, {"month", 6}},
        [](db::Connection& connection) { return bare_month_select(connection, "2024-06-01", "2024-07-01"); });
    auto const rows = db::expense::list_expenses_for_month(profile.connection(), 2024, 6).value().size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Ledger_GetExpensesMonth_Dispatch)->Unit(benchmark::kMillisecond);

} // namespace
