// The statement import on the ten-year profile (bench/profile_generator:
// 100,000 expenses, 120 categories in 12 groups, 2,000 merchant hints).
// Targets: confirm_import with learning through the dispatcher, 50 rows at
// most 100 ms and 500 rows at most 1 s at the default synchronous setting;
// the duplicate test of 300 transactions with the lock held at most 20 ms;
// the statement prompt (120 categories, 12 groups, 50 hints) at most 1 ms;
// reading a 300-transaction reply at most 5 ms; staging a 5 MB pasted
// picture at most 50 ms; validate_cc_file at most 1 ms; the project
// advice's three reads at most 1.2 times their bare statements
// ("x_bare" counter).
// Run by hand: build/lodra_bench --benchmark_filter=Import
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "ai/cc_parser.hpp"
#include "ai/insights.hpp"
#include "commands/import.hpp"
#include "commands/import_files.hpp"
#include "commands/import_reply.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/base64.hpp"
#include "db/budget.hpp"
#include "db/database.hpp"
#include "db/expense_query.hpp"
#include "db/projects.hpp"
#include "db/spending_trends.hpp"
#include "profile_generator.hpp"
#include "profile_template.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;
using bench::ProfileTemplate;

// A copy of the template opened as the active profile "default" of a host
// whose application-data folder is the copy's folder.
struct ImportProfile : bench::BenchProfile {
    ImportProfile() : bench::BenchProfile{register_import_commands} { state->lock().value()->dataset_id = "default"; }

    template <typename Work>
    auto with_database(Work&& work) {
        return state->with_database(std::forward<Work>(work));
    }
};

// Rows as a reviewed statement sends them: a third of the merchants seen
// before, every fifth row corrected from the AI's suggestion.
Json confirm_rows(std::size_t count, std::vector<std::int64_t> const& categories, int round) {
    Json rows = Json::array();
    for (std::size_t index = 0; index < count; ++index) {
        auto const category = categories[index % categories.size()];
        auto const suggested = index % 5 == 0 ? Json(categories[(index + 1) % categories.size()]) : Json(category);
        auto const merchant =
            index % 3 == 0 ? fmt::format("Merchant {}", index % 40) : fmt::format("Shop {} round {}", index, round);
        rows.push_back({{"merchant", merchant},
                        {"amount_cents", 100 + static_cast<std::int64_t>(index)},
                        {"budget_category_id", category},
                        {"date", index % 2 == 0 ? "15 Jan 2026" : "2026-01-16"},
                        {"original_suggested_category_id", suggested}});
    }
    return rows;
}

void BM_Import_ConfirmWithLearning_Dispatch(benchmark::State& state) {
    ImportProfile profile;
    auto const& categories = ProfileTemplate::get().profile.category_ids;
    auto const count = static_cast<std::size_t>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Json const arguments = {{"transactions", confirm_rows(count, categories, ++round)}};
        state.ResumeTiming();
        profile.call(state, "confirm_import", arguments);
    }
}
BENCHMARK(BM_Import_ConfirmWithLearning_Dispatch)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_Import_DuplicateTest300(benchmark::State& state) {
    ImportProfile profile;
    // Every tenth probe matches a stored expense; the others match nothing.
    auto stored =
        profile
            .with_database([](db::Connection& connection) -> Result<std::vector<db::expense::DuplicateProbe>> {
                auto statement = TRY(
                    connection.prepare("SELECT merchant, date, amount_cents FROM expenses ORDER BY id DESC LIMIT 30"));
                std::vector<db::expense::DuplicateProbe> rows;
                while (TRY(statement.step()))
                    rows.push_back({statement.column_text(0), statement.column_text(1), statement.column_int64(2)});
                return rows;
            })
            .value();
    std::vector<db::expense::DuplicateProbe> probes;
    for (int index = 0; index < 300; ++index) {
        if (index % 10 == 0) {
            probes.push_back(stored[static_cast<std::size_t>(index / 10)]);
        } else {
            probes.push_back({fmt::format("Unknown {}", index), "2026-01-15", 1000 + index});
        }
    }
    std::size_t found = 0;
    for (auto _ : state)
        found += profile
                     .with_database([&](db::Connection& connection) {
                         return db::expense::is_duplicate_expense(connection, probes);
                     })
                     .value()
                     .size();
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_Import_DuplicateTest300)->Unit(benchmark::kMillisecond);

void BM_Import_StatementPrompt(benchmark::State& state) {
    ImportProfile profile;
    auto connection = db::Connection::open(profile.dir / "lodra.db").value();
    // The live categories plus the soft-deleted group's ten, as 120.
    auto categories = db::budget::list_all_categories(connection).value();
    while (categories.size() < 120) categories.push_back(categories[categories.size() % 10]);
    auto groups = db::budget::list_groups(connection).value();
    while (groups.size() < 12) groups.push_back(groups.front());
    auto const hints = db::expense::top_merchant_hints(connection).value();
    std::size_t size = 0;
    for (auto _ : state) size += ai::cc_parser::build_prompt("2026-03-14", categories, groups, hints).size();
    benchmark::DoNotOptimize(size);
    state.counters["hints_read"] = static_cast<double>(hints.size());
}
BENCHMARK(BM_Import_StatementPrompt)->Unit(benchmark::kMicrosecond);

void BM_Import_ReadReply300(benchmark::State& state) {
    std::string reply = "```json\n{\"transactions\":[";
    for (int index = 0; index < 300; ++index) {
        if (index > 0) reply += ",";
        reply += fmt::format(R"({{"merchant":"Merchant {}","amount_cents":{},"date":"2026-01-{:02}",)"
                             R"("suggested_category_id":{},"confidence":0.{})",
                             index, 1000 + index, index % 28 + 1, index % 120 + 1, index % 10);
        if (index % 7 == 0) reply += R"(,"propose_category":{"name":" Pets ","group_id":3})";
        reply += "}";
    }
    reply += "],\"unreadable\":[\"Row 301: cut off\"]}\n```";
    std::size_t read = 0;
    for (auto _ : state) read += import::read_statement_reply(reply).value().transactions.size();
    benchmark::DoNotOptimize(read);
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_Import_ReadReply300)->Unit(benchmark::kMillisecond);

void BM_Import_SavePastedPicture5MB(benchmark::State& state) {
    ImportProfile profile;
    std::string picture(5 * 1000 * 1000, '\0');
    for (std::size_t index = 0; index < picture.size(); ++index) picture[index] = static_cast<char>(index * 131);
    auto const base64 = base64::encode(std::as_bytes(std::span(picture)));
    for (auto _ : state) {
        auto const saved = import::save_import_clipboard_image(profile.host, base64, "png");
        if (!saved) state.SkipWithError(saved.error().message().c_str());
    }
}
BENCHMARK(BM_Import_SavePastedPicture5MB)->Unit(benchmark::kMillisecond);

void BM_Import_ValidateCcFile(benchmark::State& state) {
    testing::TempDir dir;
    auto const path = dir / "statement.pdf";
    std::ofstream(path, std::ios::binary) << std::string(200 * 1024, 'x');
    std::uint64_t size = 0;
    for (auto _ : state) size += import::validate_cc_file(path.string()).value().file_size;
    benchmark::DoNotOptimize(size);
}
BENCHMARK(BM_Import_ValidateCcFile)->Unit(benchmark::kMicrosecond);

// The three reads of the project advice as the command gathers them (each
// under its own hold of the lock, then cut to two of each) against the bare
// reads under one hold (argument 1).
void BM_Import_AdviceReads(benchmark::State& state) {
    ImportProfile profile;
    bool const bare = state.range(0) == 1;
    std::size_t rows = 0;
    auto const month_status = [](db::Connection& connection) {
        return db::budget::category_status_for_month(connection, 2026, 3);
    };
    auto const comparison =
        [](db::Connection& connection) -> Result<std::vector<db::spending_trends::CategoryCompareRow>> {
        auto const spend = TRY(db::spending_trends::category_monthly_spend(connection, 3));
        auto const targets = TRY(db::spending_trends::category_targets(connection));
        return db::spending_trends::compare_categories(spend, 3, targets);
    };
    auto const unallocated = [](db::Connection& connection) {
        return db::projects::list_unallocated_accounts(connection);
    };
    for (auto _ : state) {
        if (bare) {
            auto guard = profile.state->lock().value();
            auto& connection = *guard->connection;
            rows += month_status(connection).value().size() + comparison(connection).value().size() +
                    unallocated(connection).value().size();
        } else {
            namespace advice = ai::project_advice;
            rows += advice::over_budget_categories(profile.with_database(month_status).value()).size();
            rows += advice::slack_categories(profile.with_database(comparison).value()).size();
            rows += advice::idle_cash_accounts(profile.with_database(unallocated).value()).size();
        }
    }
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_Import_AdviceReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
