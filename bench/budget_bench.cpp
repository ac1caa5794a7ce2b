// The budget on the ten-year profile (bench/profile_generator: 100,000
// expenses, one group soft-deleted with its ten categories whose expenses
// stay): the two month views through the dispatcher next to the bare
// statements they run ("x_bare_median" counter), applying the built-in
// template to an empty profile, single writes, and reading a 1 MiB template
// document. Targets: the month views p95 at most 20 ms and 1.5 times their
// bare statement; the apply at most 20 ms; each write at most 5 ms; the
// 1 MiB read at most 50 ms.
// Run by hand: build/lodra_bench --benchmark_filter=Budget
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "budget/template_defaults.hpp"
#include "commands/budget.hpp"
#include "commands/registry.hpp"
#include "db/budget.hpp"
#include "db/budget_template.hpp"
#include "profile_template.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

// A month in which the soft-deleted categories have spending.
constexpr int kYear = 2025;
constexpr int kMonth = 3;

// A copy of the template, or an empty new profile, with the budget commands.
struct BenchProfile : bench::BenchProfile {
    explicit BenchProfile(bool empty = false)
        : bench::BenchProfile{{register_budget_commands}, empty ? Start::Empty : Start::Generated} {}
};

// The month views' own statements, rows stepped and columns read, nothing kept.
std::size_t bare_status(db::Connection& connection) {
    return db::budget::category_status_for_month(connection, kYear, kMonth).value().size();
}
std::size_t bare_groups(db::Connection& connection) {
    return db::budget::list_groups_for_month(connection, kYear, kMonth).value().size();
}

// The command through the dispatcher, its bare statement in turn in the same
// loop.
void month_view(benchmark::State& state, std::string_view command, bench::BareRead const& bare) {
    BenchProfile profile;
    bench::read_beside_bare(state, profile, command, Json{{"year", kYear}, {"month", kMonth}}, bare);
}

void BM_Budget_Status_Dispatch(benchmark::State& state) { month_view(state, "get_budget_status", bare_status); }
BENCHMARK(BM_Budget_Status_Dispatch)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_Budget_GroupsForMonth_Dispatch(benchmark::State& state) {
    month_view(state, "get_budget_groups_for_month", bare_groups);
}
BENCHMARK(BM_Budget_GroupsForMonth_Dispatch)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_Budget_ApplyStarter_EmptyProfile(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<BenchProfile>(/*empty=*/true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            profile->call(state, "apply_system_template", Json{{"template_id", "canadian-starter"}}));
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Budget_ApplyStarter_EmptyProfile)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Budget_CreateCategory_Dispatch(benchmark::State& state) {
    BenchProfile profile;
    auto const group = profile.call(state, "create_budget_group", Json{{"name", "Bench"}});
    (void)group;
    std::int64_t group_id = 0;
    {
        auto guard = profile.state->lock().value();
        group_id = db::budget::list_groups(*guard->connection).value().back().id;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(profile.call(state, "create_budget_category",
                                              Json{{"group_id", group_id}, {"name", "Cat"}, {"target_cents", 500}}));
}
BENCHMARK(BM_Budget_CreateCategory_Dispatch)->Unit(benchmark::kMillisecond);

void BM_Budget_Reorder_Dispatch(benchmark::State& state) {
    BenchProfile profile;
    std::int64_t group_id = 0;
    std::vector<std::int64_t> ids;
    {
        auto guard = profile.state->lock().value();
        group_id = db::budget::list_groups(*guard->connection).value().front().id;
        auto const categories = db::budget::list_group_categories(*guard->connection, group_id).value();
        for (auto const& each : categories) ids.push_back(each.id);
    }
    for (auto _ : state) {
        std::ranges::reverse(ids);
        benchmark::DoNotOptimize(
            profile.call(state, "reorder_budget_categories", Json{{"group_id", group_id}, {"category_ids", ids}}));
    }
}
BENCHMARK(BM_Budget_Reorder_Dispatch)->Unit(benchmark::kMillisecond);

// A valid template of 1 MiB, mostly one unknown member per category.
std::string one_mebibyte_document() {
    std::string text = R"({"format_version":1,"name":"Big","groups":[)";
    for (int group = 0; group < 10; ++group) {
        if (group > 0) text += ",";
        text += R"({"name":"Group )" + std::to_string(group) + R"(","categories":[)";
        for (int category = 0; category < 10; ++category) {
            if (category > 0) text += ",";
            text += R"({"name":"Category )" + std::to_string(category) + R"(","target_cents":1000,"notes":")" +
                    std::string(10'300, 'n') + R"(","extra":{"a":[1,2,3]}})";
        }
        text += "]}";
    }
    text += "]}";
    return text;
}

void BM_Budget_ReadTemplate_1MiB(benchmark::State& state) {
    auto const text = one_mebibyte_document();
    for (auto _ : state) {
        auto document = db::budget_template::parse_template_bytes(text);
        if (!document) state.SkipWithError(document.error().message().c_str());
        benchmark::DoNotOptimize(document);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Budget_ReadTemplate_1MiB)->Unit(benchmark::kMillisecond);

} // namespace
