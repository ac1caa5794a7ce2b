/*
 * Opens a private copy of the generated profile behind an inline host and times commands against
 * the plain SQL they need. The constructor puts the open connection into the shared state, which
 * the commands and the bare reads then both use. Each pass of read_beside_bare dispatches first,
 * then takes the state's lock for the bare side, and the samples become counters after the loop.
 * Bare statements bind "now" from the project's clock, so a pin must be set before the loop
 * starts.
 */
#include "bench_profile.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "db/database.hpp"
#include "p95.hpp"
#include "profile_template.hpp"

namespace lodra::bench {

clock::TimePoint local_noon(date::year_month_day day) {
    std::tm local{};
    local.tm_year = static_cast<int>(day.year()) - 1900;
    local.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    local.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    local.tm_hour = 12;
    // -1 lets mktime work out whether daylight saving applies on that day; a fixed value could
    // move the result off noon by an hour.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

clock::TimePoint last_day_noon_local() { return local_noon(ProfileTemplate::get().shape.last_day); }

clock::TimePoint last_day_noon_utc() {
    return date::sys_days{ProfileTemplate::get().shape.last_day} + std::chrono::hours(12);
}

BenchProfile::BenchProfile(std::initializer_list<Registrar> registrars, Start start) {
    // The copy must be in place before the database is opened. An empty start skips it and does
    // not ask for the template.
    if (start == Start::Generated) std::filesystem::copy_file(ProfileTemplate::get().path, dir / "lodra.db");
    state->lock().value()->connection = db::open_database(dir / "lodra.db").value();
    host.states().manage(state);
    for (auto const registrar : registrars) registrar(registry);
}

// The guard is a temporary, so the lock is already released when the caller gets the reference.
db::Connection& BenchProfile::connection() { return *state->lock().value()->connection; }

std::size_t BenchProfile::call(benchmark::State& bench_state, std::string_view name, Json const& arguments) {
    std::size_t size = 0;
    // The callback writes to a local of this method, so the reply has to arrive before dispatch
    // returns; the host runs spawned tasks inline.
    commands::Reply reply([&](commands::ReplyStatus status, std::string text) {
        if (status == commands::ReplyStatus::Rejected) bench_state.SkipWithError(text.c_str());
        size = text.size();
    });
    commands::dispatch(registry, name, commands::Payload(arguments), host, std::move(reply));
    return size;
}

namespace {

std::int64_t clock_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

} // namespace

std::size_t run_bare(db::Connection& connection, std::vector<BareStatement> const& statements) {
    std::size_t bytes = 0;
    for (auto const& [sql, binds] : statements) {
        auto statement = connection.prepare(sql).value();
        int index = 1;
        for (auto const& value : binds) {
            // Tested before is_string, since "now" is itself a string and would otherwise be bound
            // as text.
            if (value == "now")
                statement.bind(index++, clock_seconds()).value();
            else if (value.is_string())
                statement.bind(index++, value.get<std::string>()).value();
            else
                statement.bind(index++, value.get<std::int64_t>()).value();
        }
        while (statement.step().value())
            for (int column = 0; column < statement.column_count(); ++column)
                bytes += statement.column_text(column).size();
    }
    return bytes;
}

void read_beside_bare(benchmark::State& state, BenchProfile& profile, std::string_view command, Json const& arguments,
                      BareRead const& bare) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> dispatched_ms;
    std::vector<double> bare_ms;
    Clock::duration dispatched_total{0};
    Clock::duration bare_total{0};
    std::size_t replied = 0;
    for (auto _ : state) {
        auto const start = Clock::now();
        replied += profile.call(state, command, arguments);
        auto const middle = Clock::now();
        state.PauseTiming();
        {
            // The inner block frees the lock before the next pass dispatches a command that may
            // need it. The bare clock starts after the lock is held, so waiting for it is not
            // counted.
            auto guard = profile.state->lock().value();
            auto const bare_start = Clock::now();
            benchmark::DoNotOptimize(bare(*guard->connection));
            auto const bare_time = Clock::now() - bare_start;
            bare_total += bare_time;
            bare_ms.push_back(std::chrono::duration<double, std::milli>(bare_time).count());
        }
        dispatched_total += middle - start;
        dispatched_ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        state.ResumeTiming();
    }
    state.counters["p95_ms"] = percentile(dispatched_ms, 0.95);
    state.counters["bare_p95_ms"] = percentile(bare_ms, 0.95);
    state.counters["x_bare"] = static_cast<double>(dispatched_total.count()) /
                               static_cast<double>(std::max<Clock::rep>(bare_total.count(), 1));
    // With dispatches of 11, 11 and 50 ms beside bare reads of 10 ms each, x_bare is 72 / 30 = 2.4
    // but this ratio is 1.1. The floor avoids a division by zero.
    state.counters["x_bare_median"] = percentile(dispatched_ms, 0.5) / std::max(percentile(bare_ms, 0.5), 1e-9);
    state.counters["reply_bytes"] =
        static_cast<double>(replied) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void read_beside_bare(benchmark::State& state, BenchProfile& profile, std::string_view command, Json const& arguments,
                      std::vector<BareStatement> const& bare) {
    read_beside_bare(state, profile, command, arguments,
                     [&](db::Connection& connection) { return run_bare(connection, bare); });
}

} // namespace lodra::bench
