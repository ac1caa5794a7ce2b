// Savings projects on the ten-year profile (bench/profile_generator: 50
// active and 10 archived projects, 20,000 contributions, 2,000 of them on
// the first project, 20 pictures with thumbnails).
//
// Targets: each read of the projects screen through the dispatcher at p95 <=
// 20 ms and at most 1.5 times its bare statements ("x_bare": summed dispatch
// time over summed bare time, measured in turn in the same loop);
// get_suggested_allocation at most 1.5 times all its statements, the part
// outside compute_core <= 5 ms ("compute_core_ms" and "rest_ms" apart);
// create_project_contribution and a 10-row confirmation <= 5 ms;
// set_project_image from a 4000 x 3000 JPEG <= 300 ms end to end
// ("outside_lock_ms": the file checks made before the lock is taken).
// Run by hand: build/lodra_bench --benchmark_filter=Projects
#include <benchmark/benchmark.h>

#include "bench_profile.hpp"
#include "p95.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "commands/projects.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "core/image_codec.hpp"
#include "core/picture_file.hpp"
#include "db/financial_health.hpp"
#include "profile_template.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;

using Clock = std::chrono::steady_clock;
using bench::ProfileTemplate;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// A copy of the template with the project commands, the clock at noon of its
// last day in local time, so today_local() is that day.
struct BenchProfile : bench::BenchProfile {
    clock::ScopedPin pin{bench::last_day_noon_local()};

    BenchProfile() : bench::BenchProfile{register_project_commands} {}

    // Past the first two waterfall steps with a positive surplus: a funded
    // emergency fund, no card debt, and a last complete month of income
    // well above its spending.
    void allow_suggestions() {
        connection()
            .execute_batch("UPDATE accounts SET balance_cents = 0 WHERE account_type = 'credit_card';"
                           "UPDATE accounts SET balance_cents = 900000000000 WHERE account_type = 'chequing';"
                           "INSERT INTO income_entries (source_id, amount_cents, date, month) "
                           "VALUES ((SELECT MIN(id) FROM income_sources), 9000000000, '2026-02-01', '2026-02');")
            .value();
    }
};

// A read through the dispatcher next to its bare statements.
void screen_read(benchmark::State& state, char const* command, Json arguments, std::vector<bench::BareStatement> bare) {
    BenchProfile profile;
    bench::read_beside_bare(state, profile, command, arguments, bare);
}

std::string const kProjectColumns = "SELECT id, name, target_cents, target_date, priority, icon, color, archived_at, "
                                    "created_at, updated_at FROM projects";
std::string const kActiveWithSaved =
    "FROM projects p LEFT JOIN project_contributions pc ON pc.project_id = p.id WHERE p.archived_at IS NULL "
    "GROUP BY p.id ORDER BY p.priority, p.id";

BENCHMARK_CAPTURE(screen_read, Projects_GetProjects, "get_projects", Json::object(),
                  {{kProjectColumns + " WHERE archived_at IS NULL ORDER BY priority, id", Json::array()}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Projects_GetProjectSavedTotals, "get_project_saved_totals", Json::object(),
                  {{"SELECT p.id, COALESCE(SUM(c.amount_cents), 0) FROM projects p LEFT JOIN project_contributions c "
                    "ON c.project_id = p.id WHERE p.archived_at IS NULL GROUP BY p.id",
                    Json::array()}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Projects_GetSavingsProjectsSummary, "get_savings_projects_summary", Json::object(),
                  {{"SELECT COUNT(DISTINCT p.id), COALESCE(SUM(c.amount_cents), 0), COALESCE((SELECT "
                    "SUM(target_cents) FROM projects WHERE archived_at IS NULL), 0) FROM projects p LEFT JOIN "
                    "project_contributions c ON c.project_id = p.id WHERE p.archived_at IS NULL",
                    Json::array()}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Projects_GetProjectPace, "get_project_pace", Json::object(),
                  {{"SELECT p.id, p.target_cents, p.target_date, p.created_at, COALESCE(SUM(pc.amount_cents), 0), "
                    "COALESCE(SUM(CASE WHEN pc.date >= ?1 THEN pc.amount_cents ELSE 0 END), 0) " +
                        kActiveWithSaved,
                    Json::array({"2025-12-14"})}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Projects_GetAccountEarmarkBreakdown, "get_account_earmark_breakdown",
                  Json{{"account_id", 1}},
                  {{"SELECT balance_cents FROM accounts WHERE id = ?1", Json::array({1})},
                   {"SELECT c.project_id, p.name, COALESCE(SUM(c.amount_cents), 0) AS earmarked_cents FROM "
                    "project_contributions c JOIN projects p ON p.id = c.project_id WHERE c.account_id = ?1 "
                    "GROUP BY c.project_id, p.name ORDER BY earmarked_cents DESC, p.name",
                    Json::array({1})}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Projects_GetProjectContributions, "get_project_contributions", Json{{"project_id", 1}},
                  {{"SELECT id, project_id, account_id, amount_cents, source, date, created_at FROM "
                    "project_contributions WHERE project_id = ?1 ORDER BY date DESC, id DESC",
                    Json::array({1})}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screen_read, Projects_GetProjectThumbnails, "get_project_thumbnails", Json::object(),
                  {{"SELECT pi.project_id FROM project_images pi JOIN projects p ON p.id = pi.project_id WHERE "
                    "p.archived_at IS NULL AND pi.thumbnail_bytes IS NULL ORDER BY pi.project_id",
                    Json::array()},
                   {"SELECT pi.project_id, pi.thumbnail_bytes, pi.thumbnail_mime FROM project_images pi JOIN "
                    "projects p ON p.id = pi.project_id WHERE p.archived_at IS NULL AND pi.thumbnail_bytes IS NOT "
                    "NULL AND pi.thumbnail_mime IS NOT NULL ORDER BY pi.project_id",
                    Json::array()}})
    ->Unit(benchmark::kMillisecond);

// The suggestion: dispatch, compute_core alone, and every statement of the
// command bare (compute_core's own statements are measured as compute_core).
void BM_Projects_GetSuggestedAllocation(benchmark::State& state) {
    BenchProfile profile;
    profile.allow_suggestions();
    std::vector<bench::BareStatement> const bare = {
        {"SELECT id, name, priority, target_cents, target_date FROM projects WHERE archived_at IS NULL ORDER BY "
         "priority, id",
         Json::array()},
        {"SELECT project_id, amount_cents FROM project_contributions", Json::array()},
        {"SELECT MAX(date), COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT project_id) FROM project_contributions "
         "WHERE source = 'suggested' AND strftime('%Y-%m', date) = ?1",
         Json::array({"2026-03"})},
        {"SELECT value FROM config WHERE key = ?1", Json::array({"projects_suggestion_skipped_month"})},
    };
    std::vector<double> dispatch_ms;
    Clock::duration dispatch_total{0};
    Clock::duration core_total{0};
    Clock::duration bare_total{0};
    for (auto _ : state) {
        auto const start = Clock::now();
        profile.call(state, "get_suggested_allocation", Json::object());
        auto const middle = Clock::now();
        state.PauseTiming();
        {
            auto guard = profile.state->lock().value();
            auto const core_start = Clock::now();
            benchmark::DoNotOptimize(db::financial_health::compute_core(*guard->connection).value());
            auto const bare_start = Clock::now();
            benchmark::DoNotOptimize(bench::run_bare(*guard->connection, bare));
            bare_total += Clock::now() - bare_start;
            core_total += bare_start - core_start;
        }
        dispatch_total += middle - start;
        dispatch_ms.push_back(milliseconds(middle - start));
        state.ResumeTiming();
    }
    auto const iterations = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["p95_ms"] = bench::percentile(dispatch_ms, 0.95);
    state.counters["compute_core_ms"] = milliseconds(core_total) / iterations;
    state.counters["rest_ms"] = milliseconds(dispatch_total - core_total) / iterations;
    state.counters["x_all_statements"] =
        static_cast<double>(dispatch_total.count()) /
        static_cast<double>(std::max<std::int64_t>((core_total + bare_total).count(), 1));
}
BENCHMARK(BM_Projects_GetSuggestedAllocation)->Unit(benchmark::kMillisecond);

void BM_Projects_CreateProjectContribution(benchmark::State& state) {
    BenchProfile profile;
    Json const arguments = {{"project_id", 2}, {"account_id", 1}, {"amount_cents", 2500}, {"date", "2026-03-14"}};
    for (auto _ : state) benchmark::DoNotOptimize(profile.call(state, "create_project_contribution", arguments));
}
BENCHMARK(BM_Projects_CreateProjectContribution)->Unit(benchmark::kMillisecond);

// Ten rows of one cent each: far below the surplus, so every confirmation
// passes and writes ten contributions and ten audit rows. compute_core, which
// the confirmation reads first, is reported apart.
void BM_Projects_ConfirmTenRows(benchmark::State& state) {
    BenchProfile profile;
    profile.allow_suggestions();
    Json allocations = Json::array();
    for (int project = 2; project <= 11; ++project)
        allocations.push_back(
            {{"project_id", project}, {"account_id", 1}, {"amount_cents", 1}, {"date", "2026-03-14"}});
    Json const arguments = {{"allocations", allocations}};
    Clock::duration total{0};
    Clock::duration core_total{0};
    for (auto _ : state) {
        auto const start = Clock::now();
        benchmark::DoNotOptimize(profile.call(state, "confirm_project_allocations", arguments));
        total += Clock::now() - start;
        state.PauseTiming();
        {
            auto guard = profile.state->lock().value();
            auto const core_start = Clock::now();
            benchmark::DoNotOptimize(db::financial_health::compute_core(*guard->connection).value());
            core_total += Clock::now() - core_start;
        }
        state.ResumeTiming();
    }
    auto const iterations = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["compute_core_ms"] = milliseconds(core_total) / iterations;
    state.counters["rest_ms"] = milliseconds(total - core_total) / iterations;
}
BENCHMARK(BM_Projects_ConfirmTenRows)->Unit(benchmark::kMillisecond);

// A 4000 x 3000 JPEG under the 4 MB ceiling, end to end; the file checks run
// before the lock, the thumbnail and the write under it.
void BM_Projects_SetProjectImage(benchmark::State& state) {
    BenchProfile profile;
    image::Pixels pixels{.width = 4000, .height = 3000, .channels = 3, .bit_depth = 8, .samples = {}};
    pixels.samples.resize(std::size_t{4000} * 3000 * 3);
    std::size_t index = 0;
    for (std::uint32_t y = 0; y < 3000; ++y)
        for (std::uint32_t x = 0; x < 4000; ++x)
            for (int channel = 0; channel < 3; ++channel)
                pixels.samples[index++] =
                    static_cast<std::uint8_t>((x / 16 + y / 12 + channel * 60 + (x * y) % 7) % 256);
    auto const jpeg = image::encode_jpeg(pixels, 80).value();
    auto const path = profile.dir / "photo.jpg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    Json const arguments = {{"project_id", 1}, {"file_path", path.string()}};

    std::vector<double> total_ms;
    Clock::duration outside_total{0};
    for (auto _ : state) {
        auto const start = Clock::now();
        profile.call(state, "set_project_image", arguments);
        total_ms.push_back(milliseconds(Clock::now() - start));
        state.PauseTiming();
        auto const checks_start = Clock::now();
        benchmark::DoNotOptimize(image::validate_image_file(path).value());
        benchmark::DoNotOptimize(image::validate_project_image(path).value());
        outside_total += Clock::now() - checks_start;
        state.ResumeTiming();
    }
    auto const iterations = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["p95_ms"] = bench::percentile(total_ms, 0.95);
    state.counters["outside_lock_ms"] = milliseconds(outside_total) / iterations;
    state.counters["file_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_Projects_SetProjectImage)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
