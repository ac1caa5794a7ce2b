// What the benchmarks on the generated profile share: a copy of it opened as
// the active profile of an inline host, the clock pinned to noon of its last
// day, and a read through the dispatcher measured beside the bare statements
// it needs, in turn in the same loop (same cache state, same moment).
#pragma once

#include <benchmark/benchmark.h>

#include "bench_host.hpp"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace lodra::bench {

// Noon of a calendar day in local time, so today_local() is that day
// whatever the machine's time zone.
clock::TimePoint local_noon(date::year_month_day day);
// Noon of the generated profile's last day in local time.
clock::TimePoint last_day_noon_local();
// Noon UTC of the generated profile's last day, for reads whose "today" is
// SQLite's date('now').
clock::TimePoint last_day_noon_utc();

// A copy of the generated profile (or an empty new one) opened as the active
// profile of an inline host whose application folder is its own, with the
// commands of `registrars` registered. Each benchmark gets its own copy, so
// the writes of one never reach another.
struct BenchProfile {
    using Registrar = void (*)(commands::Registry&);
    enum class Start { Generated, Empty };

    testing::TempDir dir;
    std::shared_ptr<storage::DbState> state = std::make_shared<storage::DbState>();
    InlineHost host{dir.path()};
    commands::Registry registry;

    explicit BenchProfile(std::initializer_list<Registrar> registrars, Start start = Start::Generated);

    // The open connection; only while no command runs.
    db::Connection& connection();

    // Dispatches and returns the size of the reply; a rejection ends the
    // benchmark with its message.
    std::size_t call(benchmark::State& bench_state, std::string_view name, Json const& arguments);
};

// One statement with its parameters: strings and integers, and "now" for
// the seconds of the (pinned) clock.
struct BareStatement {
    std::string sql;
    Json binds = Json::array();
};

// The statements stepped to the end with every column read as text; returns
// the bytes read.
std::size_t run_bare(db::Connection& connection, std::vector<BareStatement> const& statements);

// The bare side of a read: whatever it runs on the held connection.
using BareRead = std::function<std::size_t(db::Connection&)>;

// The command through the dispatcher, then its bare statements under the
// lock, in turn in one loop; the bare part stays out of the benchmark's own
// time. Counters: "p95_ms" and "bare_p95_ms"; "x_bare", summed dispatch time
// over summed bare time; "x_bare_median", the ratio of the medians, which one
// slow sample on a loaded machine does not move; "reply_bytes", the mean
// reply size.
void read_beside_bare(benchmark::State& state, BenchProfile& profile, std::string_view command, Json const& arguments,
                      BareRead const& bare);
void read_beside_bare(benchmark::State& state, BenchProfile& profile, std::string_view command, Json const& arguments,
                      std::vector<BareStatement> const& bare);

} // namespace lodra::bench
