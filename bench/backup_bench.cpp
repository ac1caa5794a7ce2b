// Backup export and "delete all data" on large profiles.
//
// Targets:
//   - delete_all_data on a profile with 100,000 expenses (the generated
//     ten-year profile), 10,000 income entries and 50,000 audit rows: at most
//     2 s including the VACUUM.
//   - export_backup of a 200 MB profile: at most 3 s end to end, with the
//     DbState lock held no longer than the page copy. "lock_wait_max_ms" is
//     the longest a probe thread, taking the lock over and over during the
//     export, had to wait for it; "locked_copy_ms" is the page copy alone.
// Run by hand: build/lodra_bench --benchmark_filter=Backup
#include <benchmark/benchmark.h>

#include "bench_host.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/backup.hpp"
#include "commands/danger_zone.hpp"
#include "commands/states.hpp"
#include "core/dates.hpp"
#include "db/backup.hpp"
#include "db/database.hpp"
#include "platform/dialogs.hpp"
#include "profile_generator.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using Clock = std::chrono::steady_clock;

using BenchHost = bench::InlineHost;

double milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// Rows beyond the generated ledger, in one transaction.
void add_income_and_audit(db::Connection& connection, int income_entries, int audit_rows, int audit_payload_bytes) {
    auto transaction = db::Transaction::begin(connection).value();
    connection
        .execute_batch(
            "INSERT INTO income_sources (name, income_type) VALUES "
            "('Salary', 'employment'), ('Consulting', 'freelance'), ('Dividends', 'investment'), ('Gifts', 'other')")
        .value();
    auto income = connection
                      .prepare("INSERT INTO income_entries (source_id, amount_cents, date, month) "
                               "VALUES (?1, ?2, ?3, substr(?3, 1, 7))")
                      .value();
    for (int row = 0; row < income_entries; ++row) {
        auto const day = date::sys_days{date::year{2016} / 3 / 15} + date::days{row % 3650};
        income.reset();
        income
            .bind_all(static_cast<std::int64_t>(row % 4 + 1), static_cast<std::int64_t>(100'000 + row),
                      dates::format_iso_date(date::year_month_day{day}))
            .value();
        income.run().value();
    }
    auto audit = connection
                     .prepare("INSERT INTO audit_log (entity_type, entity_id, action, old_value, new_value) "
                              "VALUES ('expense', ?1, 'update', ?2, hex(randomblob(?3)))")
                     .value();
    for (int row = 0; row < audit_rows; ++row) {
        audit.reset();
        audit
            .bind_all(static_cast<std::int64_t>(row), R"({"amount_cents":1250,"merchant":"Maple Grocer"})",
                      static_cast<std::int64_t>(audit_payload_bytes))
            .value();
        audit.run().value();
    }
    transaction.commit().value();
    connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)").value();
}

// A profile file made once per process; each iteration works on a copy.
struct Template {
    testing::TempDir dir;
    std::filesystem::path path = dir / "template.db";

    Template(int income_entries, int audit_rows, int audit_payload_bytes) {
        auto connection = db::open_database(path).value();
        bench::generate_profile(connection).value();
        add_income_and_audit(connection, income_entries, audit_rows, audit_payload_bytes);
    }
};

Template const& wipe_template() {
    static Template const instance(10'000, 50'000, 100);
    return instance;
}

// About 200 MB: the ledger plus audit rows carrying large values.
Template const& large_template() {
    static Template const instance(10'000, 130'000, 480);
    return instance;
}

// A copy of a template opened as the active profile "default" of a host.
struct ActiveProfile {
    testing::TempDir app;
    BenchHost host{app.path()};
    std::shared_ptr<storage::DbState> state = std::make_shared<storage::DbState>();

    explicit ActiveProfile(Template const& source) {
        std::filesystem::copy_file(source.path, app / "lodra.db");
        auto guard = state->lock().value();
        guard->dataset_id = "default";
        guard->connection = db::open_database(app / "lodra.db").value();
        host.states().manage(state);
    }
};

void BM_Backup_DeleteAllData(benchmark::State& state) {
    (void)wipe_template();
    std::uintmax_t size_before = 0;
    std::uintmax_t size_after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ActiveProfile profile(wipe_template());
        size_before = std::filesystem::file_size(profile.app / "lodra.db");
        state.ResumeTiming();

        auto const wiped = commands::danger_zone::delete_all_data(profile.host, *profile.state);

        state.PauseTiming();
        if (!wiped) state.SkipWithError(wiped.error().display().c_str());
        size_after = std::filesystem::file_size(profile.app / "lodra.db");
        state.ResumeTiming();
    }
    state.counters["file_mb_before"] = static_cast<double>(size_before) / 1e6;
    state.counters["file_mb_after"] = static_cast<double>(size_after) / 1e6;
}
BENCHMARK(BM_Backup_DeleteAllData)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Backup_ExportLargeProfile(benchmark::State& state) {
    ActiveProfile profile(large_template());
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    profile.host.states().manage<platform::DialogService>(dialogs);
    testing::TempDir out;
    double lock_wait_max = 0;
    for (auto _ : state) {
        dialogs->answer_next(out / "backup.db");
        std::atomic<bool> done{false};
        std::thread probe([&] {
            while (!done) {
                auto const asked = Clock::now();
                { auto guard = profile.state->lock(); }
                lock_wait_max = std::max(lock_wait_max, milliseconds(Clock::now() - asked));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        auto const exported = commands::backup::export_backup(profile.host);
        done = true;
        probe.join();
        if (!exported || !*exported) state.SkipWithError("export failed");
    }
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(out / "backup.db")) / 1e6;
    state.counters["lock_wait_max_ms"] = lock_wait_max;
}
BENCHMARK(BM_Backup_ExportLargeProfile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The part of an export that holds the lock: the online backup's page copy.
void BM_Backup_ExportPageCopyOnly(benchmark::State& state) {
    ActiveProfile profile(large_template());
    testing::TempDir out;
    double locked = 0;
    for (auto _ : state) {
        auto const written = db::backup::write_backup_file(out / "backup.db", [&](db::backup::PageCopy const& copy) {
            auto guard = profile.state->lock_open().value();
            auto const start = Clock::now();
            auto copied = copy(*guard->connection);
            locked = milliseconds(Clock::now() - start);
            return copied;
        });
        if (!written) state.SkipWithError(written.error().display().c_str());
    }
    state.counters["locked_copy_ms"] = locked;
}
BENCHMARK(BM_Backup_ExportPageCopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
