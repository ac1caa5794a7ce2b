// The budget on the ten-year profile (bench/profile_generator: 100,000
// expenses, one group soft-deleted with its ten categories whose expenses
// stay): the two month views through the dispatcher next to the bare
// statements they run ("x_bare_select" counter), applying the built-in
// template to an empty profile, single writes, and reading a 1 MiB template
// document. Targets: the month views p95 at most 20 ms and 1.5 times their
// bare statement; the apply at most 20 ms; each write at most 5 ms; the
// 1 MiB read at most 50 ms.
// Run by hand: build/lodra_bench --benchmark_filter=Budget
#include <benchmark/benchmark.h>

#include "bench_host.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "budget/template_defaults.hpp"
#include "commands/budget.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "db/budget.hpp"
#include "db/budget_template.hpp"
#include "db/database.hpp"
#include "profile_generator.hpp"
#include "profile_template.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

// A month in which the soft-deleted categories have spending.
constexpr int kYear = 2025;
constexpr int kMonth = 3;

using bench::ProfileTemplate;

struct BenchProfile {
    testing::TempDir dir;
    std::shared_ptr<storage::DbState> state = std::make_shared<storage::DbState>();
    bench::InlineHost host;
    Registry registry;

    explicit BenchProfile(bool empty = false) {
        if (empty) {
            state->lock().value()->connection = db::open_database(dir / "lodra.db").value();
        } else {
            std::filesystem::copy_file(ProfileTemplate::get().path, dir / "lodra.db");
            state->lock().value()->connection = db::open_database(dir / "lodra.db").value();
        }
        host.states().manage(state);
        register_budget_commands(registry);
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

// The month views' own statements, rows stepped and columns read, nothing kept.
std::size_t bare_status(db::Connection& connection) {
    return db::budget::category_status_for_month(connection, kYear, kMonth).value().size();
}
std::size_t bare_groups(db::Connection& connection) {
    return db::budget::list_groups_for_month(connection, kYear, kMonth).value().size();
}

double percentile(std::vector<double> const& samples, double rank) {
    auto sorted = samples;
    std::ranges::sort(sorted);
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(rank * static_cast<double>(sorted.size())))];
}

// The command through the dispatcher, its bare statement in turn in the same
// loop; reports the p95 of each and their ratio.
template <typename Bare>
void month_view(benchmark::State& state, std::string_view command, Bare bare) {
    BenchProfile profile;
    Json const arguments = {{"year", kYear}, {"month", kMonth}};
    std::vector<double> dispatched;
    std::vector<double> bares;
    for (auto _ : state) {
        auto const start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(profile.call(state, command, arguments));
        auto const middle = std::chrono::steady_clock::now();
        state.PauseTiming();
        {
            auto guard = profile.state->lock().value();
            auto const bare_start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(bare(*guard->connection));
            bares.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - bare_start).count());
        }
        dispatched.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        state.ResumeTiming();
    }
    state.counters["p95_ms"] = percentile(dispatched, 0.95);
    state.counters["bare_p95_ms"] = percentile(bares, 0.95);
    // The ratio of the medians: a single slow sample on a loaded machine
    // moves a p95 of 60 samples, not a median.
    state.counters["x_bare_select"] = percentile(dispatched, 0.5) / std::max(percentile(bares, 0.5), 1e-9);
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
