// The screens' reads on the generated 100k profile: every read a screen
// makes when it opens, through commands::dispatch (argument decoding, the
// body and the reply text) and as its bare SQL, interleaved in one process;
// the cost of opening the profile and of switching to it; the resident
// memory once every read has run. Prints a Markdown report on stdout;
// scripts/bench-report wraps it into docs/PERFORMANCE.md.
//
// Usage: lodra_screen_bench [--rounds N]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_state.hpp"
#include "app/console_host.hpp"
#include "commands/all_commands.hpp"
#include "commands/auth_commands.hpp"
#include "commands/datasets.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "db/database.hpp"
#include "profile_generator.hpp"
#include "screen_reads.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"
#include "storage/local_datasets.hpp"
#include "support/failing_credential_store.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using Clock = std::chrono::steady_clock;
namespace screens = lodra::bench::screens;

// Targets of a read a screen calls, of one screen's opening reads, of
// opening a profile and of the process's resident memory.
constexpr double kReadP95TargetMs = 20.0;
constexpr double kRatioTarget = 1.5;
constexpr double kScreenTargetMs = 16.0;
constexpr double kOpenTargetMs = 50.0;
constexpr double kResidentTargetMb = 100.0;

double milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

struct Timings {
    std::vector<double> samples;

    double percentile(double fraction) const {
        if (samples.empty()) return 0;
        auto sorted = samples;
        std::ranges::sort(sorted);
        auto const index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
        return sorted[std::min(index, sorted.size() - 1)];
    }
    double median() const { return percentile(0.5); }
    double p95() const { return percentile(0.95); }
};

// One reply, waited for: async commands answer from the host's task pool.
struct AwaitedReply {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    commands::ReplyStatus status = commands::ReplyStatus::Resolved;
    std::string text;

    commands::Reply reply() {
        return commands::Reply([this](commands::ReplyStatus answer_status, std::string answer) {
            std::lock_guard const lock(mutex);
            status = answer_status;
            text = std::move(answer);
            done = true;
            answered.notify_all();
        });
    }

    bool wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return answered.wait_for(lock, limit, [this] { return done; });
    }
};

// The message of a refusal's error object, for the table.
std::string refusal_message(std::string const& reply_text) {
    auto const parsed = Json::parse(reply_text, nullptr, false);
    if (parsed.is_object() && parsed.contains("message") && parsed["message"].is_string())
        return parsed["message"].get<std::string>();
    return reply_text;
}

struct DispatchOutcome {
    bool answered = false;
    bool rejected = false;
    std::string text;
};

DispatchOutcome dispatch_once(commands::Registry const& registry, commands::Host& host, std::string const& name,
                              Json const& arguments) {
    AwaitedReply awaited;
    commands::dispatch(registry, name, commands::Payload(arguments), host, awaited.reply());
    if (!awaited.wait(std::chrono::seconds(10))) return {.answered = false, .rejected = false, .text = {}};
    return {.answered = true, .rejected = awaited.status == commands::ReplyStatus::Rejected, .text = awaited.text};
}

// The bare statements of one read, prepared once and run to their last row,
// each column read as its stored type.
class BareRead {
public:
    BareRead(sqlite3* handle, std::vector<screens::BareStatement> const& statements) {
        for (auto const& each : statements) {
            sqlite3_stmt* prepared = nullptr;
            if (sqlite3_prepare_v3(handle, each.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) !=
                SQLITE_OK) {
                error_ = fmt::format("{}: {}", sqlite3_errmsg(handle), each.sql);
                sqlite3_finalize(prepared);
                continue;
            }
            statements_.push_back({prepared, each.bindings});
        }
    }
    ~BareRead() {
        for (auto& each : statements_) sqlite3_finalize(each.statement);
    }
    BareRead(BareRead const&) = delete;
    BareRead& operator=(BareRead const&) = delete;

    std::optional<std::string> const& error() const { return error_; }
    bool empty() const { return statements_.empty() && !error_; }

    // Returns the bytes read, so the work cannot be left out.
    std::size_t run() {
        std::size_t bytes = 0;
        for (auto& each : statements_) {
            int index = 0;
            for (auto const& bound : each.bindings) {
                ++index;
                if (bound.is_text)
                    sqlite3_bind_text(each.statement, index, bound.text.data(), static_cast<int>(bound.text.size()),
                                      SQLITE_STATIC);
                else
                    sqlite3_bind_int64(each.statement, index, bound.integer);
            }
            while (sqlite3_step(each.statement) == SQLITE_ROW) {
                int const columns = sqlite3_column_count(each.statement);
                for (int column = 0; column < columns; ++column) {
                    switch (sqlite3_column_type(each.statement, column)) {
                    case SQLITE_INTEGER:
                        bytes += static_cast<std::size_t>(sqlite3_column_int64(each.statement, column) & 1);
                        break;
                    case SQLITE_FLOAT: bytes += sqlite3_column_double(each.statement, column) > 0 ? 1 : 0; break;
                    case SQLITE_TEXT:
                        (void)sqlite3_column_text(each.statement, column);
                        bytes += static_cast<std::size_t>(sqlite3_column_bytes(each.statement, column));
                        break;
                    case SQLITE_BLOB:
                        (void)sqlite3_column_blob(each.statement, column);
                        bytes += static_cast<std::size_t>(sqlite3_column_bytes(each.statement, column));
                        break;
                    default: break;
                    }
                }
            }
            sqlite3_reset(each.statement);
            sqlite3_clear_bindings(each.statement);
        }
        return bytes;
    }

private:
    struct Prepared {
        sqlite3_stmt* statement;
        std::vector<screens::Bound> bindings;
    };
    std::vector<Prepared> statements_;
    std::optional<std::string> error_;
};

struct ReadResult {
    std::string status; // "" when measured
    Timings dispatch;
    Timings bare;
    bool has_bare = false;
    std::string bare_error;
    std::size_t reply_bytes = 0;
};

double resident_megabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

std::string met(bool ok) { return ok ? "met" : "**missed**"; }
std::string ms(double value) { return fmt::format("{:.3f}", value); }

struct Bench {
    testing::TempDir dir;
    std::filesystem::path app_dir = dir.path();
    std::optional<app::ConsoleHost> host;
    std::shared_ptr<storage::DbState> db_state = std::make_shared<storage::DbState>();
    commands::Registry registry;
    screens::ProfileIds ids;
    std::string other_dataset_id;
    int rounds = 101;

    Result<void> build_profile() {
        TRY(storage::datasets::ensure_registry(app_dir));
        auto const path = storage::datasets::dataset_database_path(app_dir, "default");
        std::filesystem::create_directories(path.parent_path());
        auto connection = TRY(db::open_database(path));
        auto const generated = TRY(bench::generate_profile(connection));
        TRY(connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
        auto first_group = TRY(connection.prepare(
            "SELECT group_id FROM budget_categories WHERE deleted_at IS NULL ORDER BY group_id LIMIT 1"));
        if (TRY(first_group.step())) ids.first_group_id = first_group.column_int64(0);
        ids.first_account_id = generated.account_ids.empty() ? 0 : generated.account_ids.front();
        ids.first_vehicle_id = generated.vehicle_ids.empty() ? 0 : generated.vehicle_ids.front();
        ids.vehicles = static_cast<int>(generated.vehicle_ids.size());
        // The month the profile ends in: the page opens on the current one.
        ids.year = std::stoi(generated.last_date.substr(0, 4));
        ids.month = std::stoi(generated.last_date.substr(5, 2));
        auto const other = TRY(storage::datasets::create_local_dataset(app_dir));
        other_dataset_id = other.id;
        return {};
    }

    void set_up_host() {
        host.emplace(app_dir, 2);
        auto keyring = std::make_shared<testing::FailingCredentialStore>();
        host->states().manage<platform::CredentialStore>(keyring);
        commands::auth::register_sign_in_states(
            *host, keyring, auth::SignInService{.base_url = "http://127.0.0.1:9", .client_id = "benchclient"});
        host->states().manage(db_state);
        host->states().manage(std::make_shared<ai::AiStateLock>());
        commands::register_all_commands(registry);
    }

    // Opening the 100k profile's file, as every start does.
    Timings measure_open() {
        Timings timings;
        auto const path = storage::datasets::dataset_database_path(app_dir, "default");
        for (int round = 0; round < rounds; ++round) {
            auto const started = Clock::now();
            auto connection = db::open_database(path);
            timings.samples.push_back(milliseconds(Clock::now() - started));
            if (!connection) std::cerr << "open failed: " << connection.error().display() << "\n";
        }
        return timings;
    }

    // Switching from an empty profile to the 100k one (the way back is not timed).
    Timings measure_switch() {
        Timings timings;
        for (int round = 0; round < rounds; ++round) {
            if (auto away = commands::datasets::switch_dataset(*host, other_dataset_id); !away)
                std::cerr << "switch failed: " << away.error().display() << "\n";
            host->wait_for_tasks();
            auto const started = Clock::now();
            auto const back = commands::datasets::switch_dataset(*host, "default");
            timings.samples.push_back(milliseconds(Clock::now() - started));
            if (!back) std::cerr << "switch failed: " << back.error().display() << "\n";
            host->wait_for_tasks();
        }
        return timings;
    }

    sqlite3* active_handle() {
        auto guard = db_state->lock_open();
        return guard ? (*guard)->connection->handle() : nullptr;
    }

    // A read right after a write that drops the figures the connection keeps
    // (an update that changes no value still counts as a change), so it
    // pays for the full pass the kept figures otherwise save.
    Timings measure_after_write(std::string const& command, std::string const& arguments_json) {
        Timings timings;
        if (registry.find(command) == nullptr) return timings;
        Json const arguments = Json::parse(arguments_json);
        for (int round = 0; round < rounds; ++round) {
            {
                auto guard = db_state->lock_open();
                if (!guard) return timings;
                sqlite3_exec(
                    (*guard)->connection->handle(),
                    "UPDATE expenses SET amount_cents = amount_cents WHERE id = (SELECT MIN(id) FROM expenses)",
                    nullptr, nullptr, nullptr);
            }
            auto const started = Clock::now();
            (void)dispatch_once(registry, *host, command, arguments);
            timings.samples.push_back(milliseconds(Clock::now() - started));
        }
        return timings;
    }

    ReadResult measure(screens::Read const& read) {
        ReadResult result;
        if (registry.find(read.command) == nullptr) {
            result.status = "not built";
            return result;
        }
        Json const arguments = Json::parse(read.arguments_json);
        auto const first = dispatch_once(registry, *host, read.command, arguments);
        if (!first.answered) {
            result.status = "no answer in 10 s";
            return result;
        }
        if (first.rejected) {
            result.status = "refused: " + refusal_message(first.text);
            return result;
        }
        result.reply_bytes = first.text.size();
        BareRead bare(active_handle(), read.bare_sql);
        result.has_bare = !read.bare_sql.empty() && !bare.error();
        if (bare.error()) result.bare_error = *bare.error();
        std::size_t sink = 0;
        // One untimed round of each warms the page cache and the statement caches.
        if (result.has_bare) sink += bare.run();
        for (int round = 0; round < rounds; ++round) {
            auto started = Clock::now();
            auto const outcome = dispatch_once(registry, *host, read.command, arguments);
            result.dispatch.samples.push_back(milliseconds(Clock::now() - started));
            sink += outcome.text.size();
            if (!result.has_bare) continue;
            // The bare SQL runs under the same lock a command takes.
            auto guard = db_state->lock_open();
            started = Clock::now();
            sink += bare.run();
            result.bare.samples.push_back(milliseconds(Clock::now() - started));
        }
        if (sink == 0xFFFFFFFF) std::cerr << "";
        return result;
    }
};

// The reads whose whole-history figures the connection keeps while the file
// is unchanged, measured on their first call after a write.
void print_after_write(Bench& bench) {
    std::string const year_month = fmt::format(R"({{"year": {}, "month": {}}})", bench.ids.year, bench.ids.month);
    std::vector<std::pair<std::string, std::string>> const reads = {
        {"get_financial_health_summary", "{}"},
        {"get_financial_health_detail", "{}"},
        {"get_projection_input", "{}"},
        {"get_yearly_summary", fmt::format(R"({{"year": {}}})", bench.ids.year)},
        {"get_budget_summary", year_month},
        {"get_budget_status", year_month}};
    std::cout << "\n## First read after a write\n\n"
              << "The averages over every past month, the health detail's history and the yearly summary's years "
              << "come from one pass over the expenses and one over the income, and the month reads test a few "
              << "rows found by walking the date index; both are kept on the connection until the next change "
              << "to the file (`db/kept_reads`). The table above meets them kept, as a screen opened again does; "
              << "here each read follows a write (an update that changes no value), so it pays for the pass "
              << "itself. The reads share the pass: after a write only the first of them pays.\n\n"
              << "| Command | Arguments | Median | p95 |\n|---|---|---:|---:|\n";
    for (auto const& [command, arguments] : reads) {
        auto const timings = bench.measure_after_write(command, arguments);
        if (timings.samples.empty()) continue;
        std::cout << "| `" << command << "` | `" << arguments << "` | " << ms(timings.median()) << " | "
                  << ms(timings.p95()) << " |\n";
    }
}

void print_report(Bench& bench, std::vector<screens::Screen> const& screens_list, Timings const& open,
                  Timings const& switching) {
    std::map<std::string, ReadResult> measured; // each command once, with the arguments of its first screen
    std::map<std::string, std::string> measured_arguments;
    for (auto const& screen : screens_list)
        for (auto const& read : screen.reads)
            if (!measured.contains(read.command + read.arguments_json)) {
                measured.emplace(read.command + read.arguments_json, bench.measure(read));
                measured_arguments[read.command + read.arguments_json] = read.arguments_json;
            }
    double const resident = resident_megabytes();

    std::cout << "## Reads by command\n\n"
              << "Times in milliseconds over " << bench.rounds << " rounds; \"bare SQL\" is the hand-written "
              << "statements the read needs, prepared once and run to their last row in the same process, "
              << "interleaved with the command; a read below 0.05 ms is mostly the fixed cost of a command (lock, "
              << "handing out its kept prepared statements, the reply), so its ratio says more about that cost than "
                 "about its SQL. "
              << "Targets: p95 <= " << kReadP95TargetMs << " ms and "
              << "median <= " << kRatioTarget << "x the bare SQL.\n\n"
              << "| Command | Arguments | Reply bytes | Median | p95 | Bare SQL median | Bare SQL p95 | Ratio | "
                 "p95 target | Ratio target |\n"
              << "|---|---|---:|---:|---:|---:|---:|---:|---|---|\n";
    std::vector<std::string> misses;
    std::set<std::string> printed;
    for (auto const& screen : screens_list) {
        for (auto const& read : screen.reads) {
            auto const key = read.command + read.arguments_json;
            if (!printed.insert(key).second) continue;
            auto const& result = measured.at(key);
            std::cout << "| `" << read.command << "` | `" << read.arguments_json << "` | ";
            if (!result.status.empty()) {
                std::cout << " | " << result.status << " | | | | | | |\n";
                continue;
            }
            double const median = result.dispatch.median();
            double const p95 = result.dispatch.p95();
            bool const p95_ok = p95 <= kReadP95TargetMs;
            std::cout << result.reply_bytes << " | " << ms(median) << " | " << ms(p95) << " | ";
            std::string ratio_cell = "no SQL";
            std::string ratio_target = "—";
            if (result.has_bare) {
                double const bare_median = result.bare.median();
                double const ratio = bare_median > 0 ? median / bare_median : 0;
                bool const ratio_ok = ratio <= kRatioTarget;
                std::cout << ms(bare_median) << " | " << ms(result.bare.p95()) << " | ";
                ratio_cell = fmt::format("{:.2f}", ratio);
                ratio_target = met(ratio_ok);
                if (!ratio_ok) misses.push_back(fmt::format("`{}`: {:.2f}x its bare SQL", read.command, ratio));
            } else {
                std::cout << (result.bare_error.empty() ? "—" : "SQL error") << " | — | ";
                if (!result.bare_error.empty())
                    std::cerr << "bare SQL of " << read.command << ": " << result.bare_error << "\n";
            }
            if (!p95_ok) misses.push_back(fmt::format("`{}`: p95 {:.1f} ms", read.command, p95));
            std::cout << ratio_cell << " | " << met(p95_ok) << " | " << ratio_target << " |\n";
        }
    }

    std::cout << "\n## Screens\n\nThe sum of the medians of the reads each screen makes when it opens (a read made "
                 "once per vehicle counts once per vehicle). Target: <= "
              << kScreenTargetMs
              << " ms (one frame). Reads not built yet, or refused on this profile, are left out and listed; such a "
                 "screen's target is met only so far.\n\n"
              << "| Screen | Reads measured | Sum of medians | Target | Not measured |\n|---|---:|---:|---|---|\n";
    for (auto const& screen : screens_list) {
        double sum = 0;
        int counted = 0;
        std::vector<std::string> missing;
        for (auto const& read : screen.reads) {
            auto const& result = measured.at(read.command + read.arguments_json);
            if (!result.status.empty()) {
                missing.push_back("`" + read.command + "`" +
                                  (result.status == "not built" ? "" : " (" + result.status + ")"));
                continue;
            }
            sum += result.dispatch.median() * read.calls_on_open;
            ++counted;
        }
        bool const ok = sum <= kScreenTargetMs;
        if (!ok) misses.push_back(fmt::format("screen {}: {:.1f} ms", screen.name, sum));
        std::string missing_text;
        for (auto const& each : missing) missing_text += (missing_text.empty() ? "" : ", ") + each;
        std::cout << "| " << screen.name << " | " << counted << " of " << screen.reads.size() << " | " << ms(sum)
                  << " | " << (missing.empty() || !ok ? met(ok) : "met so far") << " | " << missing_text << " |\n";
    }

    bool const open_ok = open.p95() <= kOpenTargetMs;
    bool const switch_ok = switching.p95() <= kOpenTargetMs;
    bool const resident_ok = resident <= kResidentTargetMb;
    if (!open_ok) misses.push_back(fmt::format("opening the profile: p95 {:.1f} ms", open.p95()));
    if (!switch_ok) misses.push_back(fmt::format("switching to the profile: p95 {:.1f} ms", switching.p95()));
    if (!resident_ok) misses.push_back(fmt::format("resident memory: {:.1f} MB", resident));
    std::cout << "\n## Profile and memory\n\n| Measure | Median | p95 | Target |\n|---|---:|---:|---|\n"
              << "| Opening the 100k profile's database (`db::open_database`) | " << ms(open.median()) << " ms | "
              << ms(open.p95()) << " ms | <= " << kOpenTargetMs << " ms: " << met(open_ok) << " |\n"
              << "| Switching to the 100k profile (`switch_dataset`, from an empty one) | " << ms(switching.median())
              << " ms | " << ms(switching.p95()) << " ms | <= " << kOpenTargetMs << " ms: " << met(switch_ok) << " |\n"
              << "| Resident memory after every screen's reads, 100k profile open | " << fmt::format("{:.1f}", resident)
              << " MB | | <= " << kResidentTargetMb << " MB: " << met(resident_ok) << " |\n";

    print_after_write(bench);

    std::cout << "\n## Targets missed\n\n";
    if (misses.empty()) std::cout << "None.\n";
    for (auto const& each : misses) std::cout << "- " << each << "\n";
}

} // namespace

int main(int argc, char** argv) {
    Bench bench;
    for (int index = 1; index + 1 < argc; ++index)
        if (std::string_view(argv[index]) == "--rounds") bench.rounds = std::max(3, std::atoi(argv[index + 1]));
    if (auto built = bench.build_profile(); !built) {
        std::cerr << "cannot build the profile: " << built.error().display() << "\n";
        return 1;
    }
    bench.set_up_host();
    auto const open = bench.measure_open();
    auto const switching = bench.measure_switch();
    auto const screens_list = screens::screens_on_open(bench.ids);
    std::cout << fmt::format("Profile: the generated profile of `bench/profile_generator` (ending {:04}-{:02}); "
                             "reads use that month and year.\n\n",
                             bench.ids.year, bench.ids.month);
    print_report(bench, screens_list, open, switching);
    bench.host->wait_for_tasks();
    return 0;
}
