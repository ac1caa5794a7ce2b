// The screens' reads on the generated 100k profile: every read a screen
// makes when it opens, through commands::dispatch (argument decoding, the
// body and the reply text) and as its bare SQL, interleaved in one process;
// the cost of opening the profile and of switching to it; the resident
// memory once every read has run; each screen's opening reads in a row, warm
// and right after a write, on profiles of 10k, 100k and 1M expenses; the
// writes' wall time and disk syncs. Prints a Markdown report on stdout;
// scripts/bench-report wraps it into docs/PERFORMANCE.md.
//
// Usage: lodra_screen_bench [--rounds N] [--growth-rounds N] [--cache DIR] [--no-growth]
//   --cache  a folder that keeps each generated profile, so a later run
//            copies it instead of generating it again (1M expenses take a
//            while); the file name carries the shape and the generator's
//            version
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
#include "commands/recurring.hpp"
#include "commands/recurring_income.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "db/database.hpp"
#include "db/recurring.hpp"
#include "profile_generator.hpp"
#include "screen_reads.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"
#include "storage/local_datasets.hpp"
#include "support/failing_credential_store.hpp"
#include "support/temp_dir.hpp"
#include "sync_counter.hpp"

namespace {

using namespace lodra;
using Clock = std::chrono::steady_clock;
namespace screens = lodra::bench::screens;

// Targets of a read a screen calls, of one screen's opening reads, of
// opening a profile and of the process's resident memory.
constexpr double kReadP95TargetMs = 20.0;
// Upper limit for a read's median dispatch time divided by the median of its bare SQL. The
// comparison is inclusive: 3.0 ms against 2.0 ms is 1.5 and still met, 3.1 ms is 1.55 and goes
// into the missed list.
constexpr double kRatioTarget = 1.5;
constexpr double kScreenTargetMs = 16.0;
// Judges two figures in the report, the p95 of opening the file and the p95 of switching to the
// profile.
constexpr double kOpenTargetMs = 50.0;
constexpr double kResidentTargetMb = 100.0;

// The double representation keeps the fraction: 250 microseconds become 0.25. An integer
// millisecond count would turn most of the fast reads into 0.
double milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// Samples in milliseconds, kept in the order they were taken. The percentiles sort a copy, so they
// can be asked for at any moment and more samples added afterwards.
struct Timings {
    std::vector<double> samples;

    double percentile(double fraction) const {
        // Needed before the index is computed: with no samples, `sorted.size() - 1` would wrap
        // around to the largest size_t.
        if (samples.empty()) return 0;
        auto sorted = samples;
        std::ranges::sort(sorted);
        // Nearest rank, rounded by adding 0.5 before the cast cuts the fraction off. With 101
        // samples the median is index 50 and p95 index 95; with 21 samples p95 is index 19, the
        // second largest; with 5 samples 0.95 * 4 + 0.5 = 4.3 gives index 4, the maximum. An even
        // count takes the upper middle one: 4 samples give index 2 for the median.
        auto const index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
        return sorted[std::min(index, sorted.size() - 1)];
    }
    double median() const { return percentile(0.5); }
    double p95() const { return percentile(0.95); }
};

// One reply, waited for: async commands answer from the host's task pool.
struct AwaitedReply {
    // Guards `done`, `status` and `text`, which the answering thread writes and the waiting one
    // reads.
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    commands::ReplyStatus status = commands::ReplyStatus::Resolved;
    std::string text;

    // Builds the callback handed to the dispatcher. It may run on a pool thread or within the
    // dispatch call itself; because `done` is stored under the mutex, an answer that arrives
    // before wait() starts is still seen. Notifying with the mutex held keeps the waiter from
    // returning, and destroying the condition variable, while notify_all() is still using it.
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
        // The predicate covers both spurious wake-ups and an answer that is already there. The
        // result is the value of `done`, so false means that the limit passed without an answer.
        return answered.wait_for(lock, limit, [this] { return done; });
    }
};

// The message of a refusal's error object, for the table.
std::string refusal_message(std::string const& reply_text) {
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, for
    // which is_object() is false, and the raw reply text is returned below.
    auto const parsed = Json::parse(reply_text, nullptr, false);
    if (parsed.is_object() && parsed.contains("message") && parsed["message"].is_string())
        return parsed["message"].get<std::string>();
    return reply_text;
}

// The outcome has three cases: no answer in time (`answered` false, empty text), a refusal
// (`rejected` true, the text is the error) and a result. `rejected` says something only once
// `answered` is true.
struct DispatchOutcome {
    bool answered = false;
    bool rejected = false;
    std::string text;
};

DispatchOutcome dispatch_once(commands::Registry const& registry, commands::Host& host, std::string const& name,
                              Json const& arguments) {
    // Lives on this stack frame and serves one call, which makes an asynchronous command look
    // synchronous to the measuring loops. Their times therefore include the hand-over to the pool
    // and back for commands that answer from there.
    AwaitedReply awaited;
    commands::dispatch(registry, name, commands::Payload(arguments), host, awaited.reply());
    if (!awaited.wait(std::chrono::seconds(10))) return {.answered = false, .rejected = false, .text = {}};
    // Reading status and text without the mutex is sound here: wait() saw `done` under it, and the
    // callback wrote both before setting `done`.
    return {.answered = true, .rejected = awaited.status == commands::ReplyStatus::Rejected, .text = awaited.text};
}

// The bare statements of one read, prepared once and run to their last row,
// each column read as its stored type.
class BareRead {
public:
    // Prepares the statements up front so that run() times execution without parsing or planning.
    // A statement that does not prepare leaves its message in `error_` and the others are still
    // prepared; measure() then drops the bare column for the read, since a partial sum would make
    // the ratio meaningless.
    BareRead(sqlite3* handle, std::vector<screens::BareStatement> const& statements) {
        for (auto const& each : statements) {
            sqlite3_stmt* prepared = nullptr;
            // The persistent flag tells SQLite that the statement will be kept and reused many
            // times, so it avoids taking its memory from the small lookaside pool. The length -1
            // makes it read the text up to its terminating zero.
            if (sqlite3_prepare_v3(handle, each.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) !=
                SQLITE_OK) {
                error_ = fmt::format("{}: {}", sqlite3_errmsg(handle), each.sql);
                // After a failed prepare the pointer is null, and finalizing null is a harmless
                // no-op.
                sqlite3_finalize(prepared);
                continue;
            }
            statements_.push_back({prepared, each.bindings});
        }
    }
    // The object owns its statements, and they belong to the connection behind the handle, so it
    // has to be destroyed before that connection is closed.
    ~BareRead() {
        for (auto& each : statements_) sqlite3_finalize(each.statement);
    }
    // A copy would hold the same statement pointers and finalize them a second time.
    BareRead(BareRead const&) = delete;
    BareRead& operator=(BareRead const&) = delete;

    std::optional<std::string> const& error() const { return error_; }
    bool empty() const { return statements_.empty() && !error_; }

    // Returns the bytes read, so the work cannot be left out.
    std::size_t run() {
        std::size_t bytes = 0;
        for (auto& each : statements_) {
            // SQLite numbers parameters from 1, hence the increment before the first bind: the
            // first binding goes to ?1.
            int index = 0;
            for (auto const& bound : each.bindings) {
                ++index;
                // Text is bound as SQLITE_STATIC, which makes SQLite use the caller's bytes
                // without copying them. That holds because the strings live in `statements_`, stay
                // unchanged while the statement is stepped, and are unbound at the end of the
                // pass.
                if (bound.is_text)
                    sqlite3_bind_text(each.statement, index, bound.text.data(), static_cast<int>(bound.text.size()),
                                      SQLITE_STATIC);
                else
                    sqlite3_bind_int64(each.statement, index, bound.integer);
            }
            while (sqlite3_step(each.statement) == SQLITE_ROW) {
                int const columns = sqlite3_column_count(each.statement);
                for (int column = 0; column < columns; ++column) {
                    // Reading by stored type avoids a conversion that the command itself might not
                    // make. A NULL falls to the default case and adds nothing.
                    switch (sqlite3_column_type(each.statement, column)) {
                    case SQLITE_INTEGER:
                        // The low bit is enough to make the value count in the result; integers
                        // and floats add at most 1, so the returned sum is a token of work done
                        // rather than an exact size.
                        bytes += static_cast<std::size_t>(sqlite3_column_int64(each.statement, column) & 1);
                        break;
                    case SQLITE_FLOAT: bytes += sqlite3_column_double(each.statement, column) > 0 ? 1 : 0; break;
                    case SQLITE_TEXT:
                        (void)sqlite3_column_text(each.statement, column);
                        // The order matters: the text is fetched first, so the length asked for
                        // afterwards is that of its UTF-8 form.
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
            // Ends the statement's read transaction and makes it ready for the next round. Without
            // the reset, the next bind on a statement still in use would be refused as misuse, and
            // an open read could hold back a checkpoint of the WAL.
            sqlite3_reset(each.statement);
            sqlite3_clear_bindings(each.statement);
        }
        return bytes;
    }

private:
    // Holds its own copy of the bindings, so the list passed to the constructor need not outlive
    // it and the bound text has a stable home.
    struct Prepared {
        sqlite3_stmt* statement;
        std::vector<screens::Bound> bindings;
    };
    std::vector<Prepared> statements_;
    std::optional<std::string> error_;
};

// A filled `status` means that the read was not measured and both timings are empty. When it is
// empty, the bare side has three cases: measured (`has_bare`), no statements given, or statements
// that did not prepare (`bare_error`).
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
        // The kernel gives the figure in kB. A line such as "VmRSS:   51200 kB" loses its
        // six-character label, stod skips the spaces and stops at the unit, and 51200 / 1024 gives
        // 50.0.
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    // Reached where /proc does not exist or the line is absent; the report then shows 0.0 MB.
    return 0;
}

std::string met(bool ok) { return ok ? "met" : "**missed**"; }
std::string ms(double value) { return fmt::format("{:.3f}", value); }

// A generated profile: how many expenses, the day it ends on.
struct ProfileChoice {
    int expenses = 100'000;
    date::year_month_day last_day{date::year{2026}, date::month{12}, date::day{14}};

    // Used in table headings and in the missed list. The divisions are whole: 100,000 expenses
    // read "100k", 1,000,000 read "1M", and 1,500,000 would read "1M" too.
    std::string label() const {
        auto const count =
            expenses >= 1'000'000 ? fmt::format("{}M", expenses / 1'000'000) : fmt::format("{}k", expenses / 1'000);
        return fmt::format("{}, ending {}", count, dates::format_iso_date(last_day));
    }
};

// Local noon of a day: today_local() is that day in any time zone.
clock::TimePoint local_noon(date::year_month_day day) {
    // `std::tm` counts years from 1900 and months from 0, so 2026-12-14 becomes 126, 11 and 14.
    std::tm local{};
    local.tm_year = static_cast<int>(day.year()) - 1900;
    local.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    local.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    local.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving applies on that day; a fixed 0
    // or 1 could shift the result by an hour.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Generates the profile into `path`, or copies the one a cache folder kept
// from an earlier run of the same shape and generator.
Result<void> write_generated_profile(std::filesystem::path const& path, ProfileChoice const& choice,
                                     std::optional<std::filesystem::path> const& cache) {
    bench::ProfileShape shape;
    shape.expenses = choice.expenses;
    shape.last_day = choice.last_day;
    std::filesystem::path cached;
    if (cache) {
        // The name carries what the content depends on, so a changed generator version, size or
        // end date misses the old file and generates a new one. A choice of 100,000 expenses ends
        // in "-100000-2026-12-14.db".
        cached = *cache / fmt::format("profile-v{}-{}-{}.db", bench::kGeneratorVersion, choice.expenses,
                                      dates::format_iso_date(choice.last_day));
        if (std::filesystem::exists(cached)) {
            // Copies without permission to overwrite, so `path` must not exist yet;
            // build_profile() calls this before it opens the database there.
            std::filesystem::copy_file(cached, path);
            return {};
        }
    }
    {
        // The braces close the connection before the file is copied into the cache below.
        auto connection = TRY(db::open_database(path));
        TRY(bench::generate_profile(connection, shape));
        // Moves everything in the WAL into the database file and empties the WAL. The cache copy
        // takes that one file, so rows still sitting in the WAL would be missing from it.
        TRY(connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    if (cache) {
        std::filesystem::create_directories(*cache);
        // The copy is made under another name and renamed at the end. An interrupted run thus
        // leaves a ".partial" file, which the next one overwrites, and not a truncated profile
        // that the existence check above would accept.
        auto const partial = cached.string() + ".partial";
        std::filesystem::copy_file(path, partial, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(partial, cached);
    }
    return {};
}

// For queries whose answer is one integer in one row. A query without rows gives 0, while a
// failure to prepare or step is passed on to the caller.
Result<std::int64_t> first_value(db::Connection& connection, char const* sql) {
    auto statement = TRY(connection.prepare(sql));
    if (!TRY(statement.step())) return std::int64_t{0};
    return statement.column_int64(0);
}

// One profile with everything needed to measure it. The calls have an order: build_profile() makes
// the file and the ids, set_up_host() creates the host and the commands, and a switch to "default"
// has to open the profile before reads or writes are dispatched. measure_switch() does that for
// the main run, measure_other_profile() by a call of its own.
struct Bench {
    // Declared first so that it is destroyed last: the host, the database state and the second
    // connection, which use files in this folder, are gone by then. `app_dir` is also initialized
    // from it.
    testing::TempDir dir;
    std::filesystem::path app_dir = dir.path();
    ProfileChoice choice;
    std::optional<std::filesystem::path> cache;
    // Optional because the day to pin is known only once `choice` is final, which is when
    // build_profile() runs.
    std::optional<clock::ScopedPin> pin;
    std::optional<app::ConsoleHost> host;
    std::shared_ptr<storage::DbState> db_state = std::make_shared<storage::DbState>();
    commands::Registry registry;
    screens::ProfileIds ids;
    std::string other_dataset_id;
    // An odd number, so the median is a single middle sample: 101 rounds put it at index 50 and
    // p95 at index 95.
    int rounds = 101;

    std::filesystem::path profile_path() const { return storage::datasets::dataset_database_path(app_dir, "default"); }

    Result<void> build_profile() {
        // Today is the profile's last day, wherever the run is.
        pin.emplace(local_noon(choice.last_day));
        // The registry has to exist before the profile is placed in its folder and before a second
        // dataset is added to it below.
        TRY(storage::datasets::ensure_registry(app_dir));
        auto const path = profile_path();
        std::filesystem::create_directories(path.parent_path());
        TRY(write_generated_profile(path, choice, cache));
        // A local connection for looking up ids; it closes when this function returns, so the
        // opens timed later do not run beside it.
        auto connection = TRY(db::open_database(path));
        // The ids are read from the generated data instead of being fixed, because the list of
        // screen reads is built from them as command arguments.
        ids.first_group_id = TRY(first_value(
            connection, "SELECT group_id FROM budget_categories WHERE deleted_at IS NULL ORDER BY group_id LIMIT 1"));
        // The generator's first account and first vehicle (the one with the
        // longest service history) are the first rows.
        ids.first_account_id = TRY(first_value(connection, "SELECT MIN(id) FROM accounts"));
        ids.first_vehicle_id = TRY(first_value(connection, "SELECT MIN(id) FROM vehicles"));
        ids.vehicles = static_cast<int>(TRY(first_value(connection, "SELECT COUNT(*) FROM vehicles")));
        // The month the profile ends in: the page opens on the current one.
        ids.year = static_cast<int>(choice.last_day.year());
        ids.month = static_cast<int>(static_cast<unsigned>(choice.last_day.month()));
        // The second, empty dataset gives measure_switch() somewhere to go, so that each timed
        // switch really opens the large profile.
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
        // The host and this struct share the same object. The lock that the measuring code takes
        // is therefore the lock the commands take, and the connection it sees is theirs.
        host->states().manage(db_state);
        host->states().manage(std::make_shared<ai::AiStateLock>());
        commands::register_all_commands(registry);
    }

    // Opening the 100k profile's file, as every start does.
    Timings measure_open() {
        // The clock stops before the connection goes out of scope, so closing the file is not part
        // of a sample. Errors go to stderr because stdout carries the report.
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
            // Lets background work started by the switch finish first, so that it does not compete
            // with the timed switch that follows. The wait at the end of the round does the same
            // for the next one.
            host->wait_for_tasks();
            auto const started = Clock::now();
            // Being the last switch of the round, it also leaves the generated profile active,
            // which the later reads rely on.
            auto const back = commands::datasets::switch_dataset(*host, "default");
            timings.samples.push_back(milliseconds(Clock::now() - started));
            if (!back) std::cerr << "switch failed: " << back.error().display() << "\n";
            host->wait_for_tasks();
        }
        return timings;
    }

    // Returns a borrowed handle, null when no database can be locked. The lock is released on
    // return, so the handle stays usable only while no switch replaces the connection.
    sqlite3* active_handle() {
        auto guard = db_state->lock_open();
        return guard ? (*guard)->connection->handle() : nullptr;
    }

    // Writes between the rounds. A command's write (an expense added on the
    // profile's last day, or the one added before deleted again) keeps what
    // the connection keeps, adjusted; another connection's change (an amount
    // moved by a cent) drops it all, as any write did before.
    std::optional<std::int64_t> added_expense;
    // Opened on first use and kept for the following rounds. It bypasses `db_state`, which is what
    // makes its commits look like those of another program.
    std::optional<db::Connection> other_connection;
    // Counts across screens and tables, so the alternation of +1 and -1 continues where the last
    // loop left it: 21 rounds end one cent up, and the next loop starts by taking that cent back.
    int other_writes = 0;

    // Alternates between adding and deleting, so a long run of rounds leaves the table at most one
    // row larger than it was. Callers that finish on an add call it once more to remove the row.
    void command_write() {
        if (added_expense) {
            (void)dispatch_once(registry, *host, "delete_expense", Json{{"id", *added_expense}});
            added_expense.reset();
            return;
        }
        auto const reply = dispatch_once(registry, *host, "create_expense",
                                         Json{{"merchant", "Corner cafe"},
                                              {"amount_cents", 1234},
                                              {"budget_category_id", first_category()},
                                              {"date", dates::format_iso_date(choice.last_day)},
                                              {"account_id", nullptr}});
        auto const parsed = Json::parse(reply.text, nullptr, false);
        // A reply without an id, such as a refusal, leaves the field empty, and the next call
        // tries to add again instead of deleting.
        if (parsed.is_object() && parsed.contains("id")) added_expense = parsed["id"].get<std::int64_t>();
    }

    void other_connection_write() {
        // The path is the same database file, so SQLite's own change detection is what reveals the
        // write to the main connection.
        if (!other_connection) other_connection = db::open_database(profile_path()).value();
        (void)other_connection->execute(
            "UPDATE expenses SET amount_cents = amount_cents + ?1 WHERE id = (SELECT MIN(id) FROM expenses)",
            std::int64_t{++other_writes % 2 == 0 ? -1 : 1});
    }

    std::int64_t first_category() {
        // The guard is released when this returns. In command_write() that happens while the
        // arguments are being built, before the dispatch, whose command needs the same lock.
        // Without an open database or a category the result is 0.
        auto guard = db_state->lock_open();
        if (!guard) return 0;
        return first_value(*(*guard)->connection,
                           "SELECT id FROM budget_categories WHERE deleted_at IS NULL ORDER BY id LIMIT 1")
            .value_or(0);
    }

    // The reads that answer on this profile: refused and unbuilt ones are left
    // out of a screen's reads in a row, as they are from its sum.
    std::map<std::string, bool> answering;
    bool answers(screens::Read const& read) {
        // Command and arguments together, since the same command may be refused with one set of
        // arguments and answered with another.
        auto const key = read.command + read.arguments_json;
        if (auto const found = answering.find(key); found != answering.end()) return found->second;
        bool ok = registry.find(read.command) != nullptr;
        if (ok) {
            // An unknown read is tried once by really calling it, and the verdict is kept for the
            // rest of the run. That costs one extra dispatch the first time a screen is measured.
            auto const outcome = dispatch_once(registry, *host, read.command, Json::parse(read.arguments_json));
            ok = outcome.answered && !outcome.rejected;
        }
        answering.emplace(key, ok);
        return ok;
    }

    // A screen's opening reads one after another, as the page makes them.
    double screen_in_a_row(screens::Screen const& screen) {
        // The filtering and the parsing of arguments happen before the clock starts, so a
        // first-time check of a read is not counted as part of the screen.
        std::vector<std::pair<screens::Read const*, Json>> reads;
        for (auto const& read : screen.reads)
            if (answers(read)) reads.emplace_back(&read, Json::parse(read.arguments_json));
        auto const started = Clock::now();
        // A read made once per vehicle is repeated here: with `calls_on_open` at 3 it is
        // dispatched three times with the same arguments.
        for (auto const& [read, arguments] : reads)
            for (int call = 0; call < read->calls_on_open; ++call)
                (void)dispatch_once(registry, *host, read->command, arguments);
        return milliseconds(Clock::now() - started);
    }

    struct ScreenTimes {
        Timings warm;
        Timings after_write;
        Timings after_other_write;
    };

    // Each round: a command's write, the reads in a row; the same reads again
    // (warm); another connection's write, the reads again.
    ScreenTimes measure_screen(screens::Screen const& screen, int screen_rounds) {
        ScreenTimes times;
        (void)screen_in_a_row(screen);
        // An untimed pass comes before this loop to settle which reads answer and to fill the
        // caches. Inside it the order gives each series its meaning: the pass right after the
        // command's write pays for that write, the next one finds everything warm, and the other
        // connection's write comes last so that it cannot spoil the warm pass.
        for (int round = 0; round < screen_rounds; ++round) {
            command_write();
            times.after_write.samples.push_back(screen_in_a_row(screen));
            times.warm.samples.push_back(screen_in_a_row(screen));
            other_connection_write();
            times.after_other_write.samples.push_back(screen_in_a_row(screen));
        }
        // An odd number of rounds ends with an added expense; this call deletes it, so the next
        // screen starts from the same rows.
        if (added_expense) command_write();
        return times;
    }

    ReadResult measure(screens::Read const& read) {
        ReadResult result;
        // The checks before the timing put the reason into `status` and return early, so
        // print_report() can list the read without judging it.
        if (registry.find(read.command) == nullptr) {
            result.status = "not built";
            return result;
        }
        Json const arguments = Json::parse(read.arguments_json);
        // Shows whether the read answers at all, gives the reply size, and serves as the command's
        // untimed warm-up round.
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
        // Prepared on the connection the commands use, so both sides share its page cache and
        // settings.
        BareRead bare(active_handle(), read.bare_sql);
        result.has_bare = !read.bare_sql.empty() && !bare.error();
        if (bare.error()) result.bare_error = *bare.error();
        // Collects something from each piece of work so that its results are used; the comparison
        // after the loop gives the sum a visible reader.
        std::size_t sink = 0;
        // One untimed round of each warms the page cache and the statement caches.
        if (result.has_bare) sink += bare.run();
        // Command and bare SQL take turns within a round, so a slow phase of the machine falls on
        // both and largely cancels out in the ratio.
        for (int round = 0; round < rounds; ++round) {
            auto started = Clock::now();
            auto const outcome = dispatch_once(registry, *host, read.command, arguments);
            result.dispatch.samples.push_back(milliseconds(Clock::now() - started));
            sink += outcome.text.size();
            if (!result.has_bare) continue;
            // The bare SQL runs under the same lock a command takes.
            auto guard = db_state->lock_open();
            // The clock starts again once the lock is held, so the bare figure is SQL alone, while
            // the dispatched one includes taking the lock. The guard ends with the round, before
            // the next dispatch needs it.
            started = Clock::now();
            sink += bare.run();
            result.bare.samples.push_back(milliseconds(Clock::now() - started));
        }
        if (sink == 0xFFFFFFFF) std::cerr << "";
        return result;
    }
};

// The reads whose whole-history figures the connection keeps, measured on
// their first call after a write.
void print_after_write(Bench& bench) {
    // The doubled braces are fmt's escape for literal ones: for December 2026 the result is
    // {"year": 2026, "month": 12}.
    std::string const year_month = fmt::format(R"({{"year": {}, "month": {}}})", bench.ids.year, bench.ids.month);
    std::vector<std::pair<std::string, std::string>> const reads = {
        {"get_financial_health_summary", "{}"},
        {"get_financial_health_detail", "{}"},
        {"get_projection_input", "{}"},
        {"get_yearly_summary", fmt::format(R"({{"year": {}}})", bench.ids.year)},
        {"get_budget_summary", year_month},
        {"get_budget_status", year_month}};
    std::cout << "\n## First read after a write\n\n"
              << "The averages over every past month, the health detail's history, the yearly summary's year and "
              << "its list of years come from passes over the expenses and the income, and the month reads test a "
              << "few rows found by walking the date index; all of it is kept on the connection (`db/kept_reads`). "
              << "A write through the connection is followed: the months, categories and year its rows fall in "
              << "move by their amounts and the rest stays, so the first read after it costs what a warm one does. "
              << "A commit by another connection (a second program, a tool) cannot be followed: it drops "
              << "everything, and the first read after it pays for the passes, as every write did before. Each "
              << "read here follows one write (a command adding an expense on the profile's last day, or deleting "
              << "it again; another connection moving an amount by a cent).\n\n"
              << "| Command | Arguments | After a command's write: median | p95 | After another connection's write: "
                 "median | p95 |\n|---|---|---:|---:|---:|---:|\n";
    for (auto const& [command, arguments] : reads) {
        if (bench.registry.find(command) == nullptr) continue;
        Json const parsed = Json::parse(arguments);
        Timings after_command;
        Timings after_other;
        for (int round = 0; round < bench.rounds; ++round) {
            // The two kinds of write take turns within a round, and one read follows each. A
            // second read after the same write would find the figures already rebuilt and measure
            // a warm call.
            bench.command_write();
            auto started = Clock::now();
            (void)dispatch_once(bench.registry, *bench.host, command, parsed);
            after_command.samples.push_back(milliseconds(Clock::now() - started));
            bench.other_connection_write();
            started = Clock::now();
            (void)dispatch_once(bench.registry, *bench.host, command, parsed);
            after_other.samples.push_back(milliseconds(Clock::now() - started));
        }
        // Removes the expense left by an odd number of rounds, so the next command in the table
        // starts from the same data.
        if (bench.added_expense) bench.command_write();
        std::cout << "| `" << command << "` | `" << arguments << "` | " << ms(after_command.median()) << " | "
                  << ms(after_command.p95()) << " | " << ms(after_other.median()) << " | " << ms(after_other.p95())
                  << " |\n";
    }
}

void print_report(Bench& bench, std::vector<screens::Screen> const& screens_list, Timings const& open,
                  Timings const& switching, std::vector<std::string>& misses) {
    std::map<std::string, ReadResult> measured; // each command once, with the arguments of its first screen
    std::map<std::string, std::string> measured_arguments;
    for (auto const& screen : screens_list)
        for (auto const& read : screen.reads)
            if (!measured.contains(read.command + read.arguments_json)) {
                // All reads are measured before anything is printed. Several tables below use the
                // results, and a read shared by two screens is measured once and looked up by the
                // same key.
                measured.emplace(read.command + read.arguments_json, bench.measure(read));
                measured_arguments[read.command + read.arguments_json] = read.arguments_json;
            }
    // Taken at this point so that the figure covers the screens' reads, but not the writes and the
    // further profiles that come later.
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
    std::set<std::string> printed;
    for (auto const& screen : screens_list) {
        for (auto const& read : screen.reads) {
            auto const key = read.command + read.arguments_json;
            // insert() reports whether the key was new, so a read that several screens share gets
            // one row and at most one entry per missed target.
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
                // A bare median of 0 gives the ratio 0 instead of a division by zero, and so
                // counts as met.
                double const ratio = bare_median > 0 ? median / bare_median : 0;
                bool const ratio_ok = ratio <= kRatioTarget;
                std::cout << ms(bare_median) << " | " << ms(result.bare.p95()) << " | ";
                ratio_cell = fmt::format("{:.2f}", ratio);
                ratio_target = met(ratio_ok);
                if (!ratio_ok) misses.push_back(fmt::format("`{}`: {:.2f}x its bare SQL", read.command, ratio));
            } else {
                // Tells a read that has no statements from one whose statements did not prepare;
                // the message itself goes to stderr to keep the table intact.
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
        // Adds medians weighted by the number of calls: a read with a median of 0.4 ms made for
        // three vehicles contributes 1.2 ms. `counted` still rises by one, since it is set against
        // the number of distinct entries of the screen.
        double sum = 0;
        int counted = 0;
        std::vector<std::string> missing;
        for (auto const& read : screen.reads) {
            auto const& result = measured.at(read.command + read.arguments_json);
            if (!result.status.empty()) {
                // A command that is not built is listed by its name alone; a refusal or a missing
                // answer brings its reason along.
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
        // With reads missing, a sum within the target is "met so far", because those reads would
        // add to it. A sum above the target is a miss either way, since adding more could not
        // bring it back.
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
}

// Targets of a screen's opening reads in a row, by profile size, and of
// Today's reads right after a write against the same reads warm.
double screen_target_ms(int expenses) { return expenses >= 1'000'000 ? 100.0 : kScreenTargetMs; }
// Limit for Today's median after a command's write over its warm median. With 10 ms warm, 12 ms is
// within it and 12.5 ms is reported as 1.25x.
constexpr double kAfterWriteRatioTarget = 1.2;

using GrowthTimes = std::map<std::string, Bench::ScreenTimes>;

GrowthTimes measure_growth(Bench& bench, std::vector<screens::Screen> const& screens_list, int growth_rounds) {
    GrowthTimes times;
    for (auto const& screen : screens_list) times.emplace(screen.name, bench.measure_screen(screen, growth_rounds));
    return times;
}

// Another generated profile, opened as the default one, its screens measured.
Result<GrowthTimes> measure_other_profile(ProfileChoice const& choice,
                                          std::optional<std::filesystem::path> const& cache, int growth_rounds) {
    // A separate Bench with its own folder, host and database state, so the profile already open
    // in the main one stays as it is.
    Bench other;
    other.choice = choice;
    other.cache = cache;
    std::cerr << "profile " << choice.label() << "\n";
    TRY(other.build_profile());
    other.set_up_host();
    // A newly set up host has no profile open yet. The main run gets its profile opened by
    // measure_switch(), which is not run here.
    TRY(commands::datasets::switch_dataset(*other.host, "default"));
    other.host->wait_for_tasks();
    // The screens are built from this profile's own ids, year and month; those of the main profile
    // might name other rows or another month.
    auto times = measure_growth(other, screens::screens_on_open(other.ids), growth_rounds);
    // Background tasks must be finished before `other` goes out of scope and takes its database
    // and folder with it.
    other.host->wait_for_tasks();
    return times;
}

void print_growth(std::vector<std::pair<ProfileChoice, GrowthTimes>> const& profiles,
                  std::vector<screens::Screen> const& screens_list, int growth_rounds,
                  std::vector<std::string>& misses) {
    std::cout << "\n## Growth\n\n"
              << "Each screen's opening reads made one after another through the dispatcher, as the page makes them, "
              << "on generated profiles of ten years with 10,000, 100,000 and 1,000,000 expenses (the rest of the "
              << "profile as above) ending in December, and of 100,000 ending in March (a year of two and a half "
              << "months). Median over " << growth_rounds << " rounds, in milliseconds; each round is a command's "
              << "write (an expense added on the last day, or deleted again), the reads (\"after a write\"), the "
              << "reads again (\"warm\"), another connection's write and the reads once more (below). Targets: "
              << "each screen <= " << kScreenTargetMs << " ms at 100k and <= 100 ms at 1M, warm and after a write; "
              << "Today after a write <= " << kAfterWriteRatioTarget << "x Today warm.\n\n| Screen |";
    // Each profile takes two columns, and the separator row and the cells below have to keep that
    // count for the table to render.
    for (auto const& [choice, times] : profiles) std::cout << " " << choice.label() << ": warm | after a write |";
    std::cout << "\n|---|";
    for (std::size_t index = 0; index < profiles.size(); ++index) std::cout << "---:|---:|";
    std::cout << "\n";
    for (auto const& screen : screens_list) {
        std::cout << "| " << screen.name << " |";
        for (auto const& [choice, times] : profiles) {
            auto const found = times.find(screen.name);
            if (found == times.end()) {
                // Two empty cells, to keep the following profiles in their own columns.
                std::cout << " | |";
                continue;
            }
            auto const warm = found->second.warm.median();
            auto const after = found->second.after_write.median();
            auto const target = screen_target_ms(choice.expenses);
            // The 10k profile is shown for comparison but has no target, so it gets no bold
            // figures and adds nothing to the missed list.
            bool const judged = choice.expenses >= 100'000;
            auto const mark = [&](double value) {
                return judged && value > target ? "**" + ms(value) + "**" : ms(value);
            };
            std::cout << " " << mark(warm) << " | " << mark(after) << " |";
            // The larger of the two values decides, so a screen over its limit both warm and after
            // a write is listed once for a profile, with both figures.
            if (judged && std::max(warm, after) > target)
                misses.push_back(fmt::format("screen {} on the {} profile: {:.1f} ms warm, {:.1f} ms after a write "
                                             "(target {:.0f} ms)",
                                             screen.name, choice.label(), warm, after, target));
            // Multiplying the warm time instead of dividing by it keeps the test meaningful when
            // the warm median is 0.
            if (screen.name == "Today" && judged && after > kAfterWriteRatioTarget * warm)
                misses.push_back(
                    fmt::format("Today after a write on the {} profile: {:.2f}x warm", choice.label(), after / warm));
        }
        std::cout << "\n";
    }
    std::cout << "\nToday's reads after a write against warm: ";
    for (auto const& [choice, times] : profiles) {
        auto const found = times.find("Today");
        if (found == times.end()) continue;
        std::cout << fmt::format("{} {:.2f}x; ", choice.label(),
                                 found->second.after_write.median() / found->second.warm.median());
    }
    std::cout << "target <= " << kAfterWriteRatioTarget << "x at 100k and 1M.\n\n"
              << "After another connection's write, which drops every kept figure (the whole-history passes run "
              << "again), the screens that use them:\n\n| Screen |";
    for (auto const& [choice, times] : profiles) std::cout << " " << choice.label() << " |";
    std::cout << "\n|---|";
    for (std::size_t index = 0; index < profiles.size(); ++index) std::cout << "---:|";
    std::cout << "\n";
    for (auto const& screen : screens_list) {
        // A screen gets a row when, on at least one profile, the other connection's write costs
        // clearly more than a warm pass: over 1.5 times plus 0.5 ms. Warm at 10 ms needs more than
        // 15.5 ms, warm at 0.2 ms more than 0.8 ms; the fixed part keeps timer noise on tiny
        // screens out of the table.
        bool shown = false;
        for (auto const& [choice, times] : profiles)
            if (auto const found = times.find(screen.name); found != times.end())
                shown = shown || found->second.after_other_write.median() > 1.5 * found->second.warm.median() + 0.5;
        if (!shown) continue;
        std::cout << "| " << screen.name << " |";
        for (auto const& [choice, times] : profiles) {
            auto const found = times.find(screen.name);
            std::cout << " " << (found == times.end() ? "" : ms(found->second.after_other_write.median())) << " |";
        }
        std::cout << "\n";
    }
}

// One write's wall time and disk syncs per call.
struct WriteFigures {
    std::string what;
    // Text returned by the last round. One that starts with "refused" also makes the write a
    // missed target.
    std::string detail;
    std::string why; // what commits the write makes
    Timings wall;
    std::vector<screens::SyncCounts> syncs;
};

// `part` picks the count to show, so one function fills three columns. Equal counts give a single
// number and differing ones the median with the range: 2, 2, 2 reads "2", while 2, 2, 4 reads "2
// (2–4)".
std::string sync_cell(std::vector<screens::SyncCounts> const& syncs, std::int64_t (*part)(screens::SyncCounts const&)) {
    std::vector<std::int64_t> values;
    for (auto const& each : syncs) values.push_back(part(each));
    std::ranges::sort(values);
    if (values.empty()) return "";
    auto const median = values[values.size() / 2];
    if (values.front() == values.back()) return std::to_string(median);
    return fmt::format("{} ({}–{})", median, values.front(), values.back());
}

// `write` receives the round number, so it can vary its data, and returns the note for the table;
// a later round replaces the note of an earlier one.
template <typename Write>
WriteFigures time_write(std::string what, int write_rounds, Write&& write) {
    WriteFigures figures{std::move(what), {}, {}, {}, {}};
    for (int round = 0; round < write_rounds; ++round) {
        // The counters run on for the whole process, so the cost of a round is the difference
        // between two readings. Both readings are taken outside the timed span.
        auto const syncs_before = screens::sync_counts();
        auto const started = Clock::now();
        figures.detail = write(round);
        figures.wall.samples.push_back(milliseconds(Clock::now() - started));
        figures.syncs.push_back(screens::sync_counts() - syncs_before);
    }
    return figures;
}

void print_writes(Bench& bench, std::vector<std::string>& misses) {
    std::vector<WriteFigures> writes;
    // The start-up backfill first: the generated profile's recurring
    // templates have not been applied, as after months without a start.
    writes.push_back(time_write("start-up backfill of the recurring templates", 1, [&](int) {
        // This write calls the database functions directly and so has to hold the lock itself. It
        // runs for one round because a second one would find the occurrences already made.
        auto guard = bench.db_state->lock_open();
        auto& connection = *(*guard)->connection;
        auto const applied = db::recurring::apply_all_due(connection);
        // The audit records need the list of created expenses, so they are written only when the
        // backfill succeeded.
        if (applied) commands::recurring::audit_created_expenses(connection, applied->created);
        auto const income = commands::recurring_income::apply_recurring_income(connection);
        return fmt::format("{} expenses and {} income entries made", applied ? applied->created.size() : 0,
                           income ? income->size() : 0);
    }));
    writes.back().why = "one transaction for every made row and balance move, one for all their audit records";
    // Looked up once before the rounds, so that neither this query nor its lock is part of the
    // timed calls.
    auto const category = bench.first_category();
    auto const day = dates::format_iso_date(bench.choice.last_day);
    writes.push_back(time_write("`create_expense`", 21, [&](int round) {
        auto const reply = dispatch_once(bench.registry, *bench.host, "create_expense",
                                         Json{{"merchant", "Corner cafe"},
                                              {"amount_cents", 1000 + round},
                                              {"budget_category_id", category},
                                              {"date", day},
                                              {"account_id", bench.ids.first_account_id}});
        return reply.rejected ? "refused: " + refusal_message(reply.text) : std::string("on an account");
    }));
    writes.back().why = "one transaction for the expense and its account's balance, one for its side records (audit, "
                        "net-worth snapshot)";
    std::int64_t asset_id = 0;
    {
        // The block gives the lock back before the next write is dispatched, as the command takes
        // it too.
        auto guard = bench.db_state->lock_open();
        asset_id = first_value(*(*guard)->connection, "SELECT MIN(id) FROM passive_assets").value_or(0);
    }
    // The value grows by one cent a round, so each call stores a new value instead of repeating
    // the last one.
    writes.push_back(time_write("`update_asset_value`", 21, [&](int round) {
        auto const reply = dispatch_once(bench.registry, *bench.host, "update_asset_value",
                                         Json{{"id", asset_id}, {"value_cents", 2'500'000 + round}});
        return reply.rejected ? "refused: " + refusal_message(reply.text) : std::string();
    }));
    writes.back().why = "the value's update, then its side records (audit, net-worth snapshot) in one transaction";
    std::vector<std::int64_t> categories;
    {
        // Up to 20 categories are read under the lock, which is released with the block before the
        // imports are dispatched.
        auto guard = bench.db_state->lock_open();
        auto statement =
            (*guard)
                ->connection->prepare("SELECT id FROM budget_categories WHERE deleted_at IS NULL ORDER BY id LIMIT 20")
                .value();
        while (statement.step().value()) categories.push_back(statement.column_int64(0));
    }
    writes.push_back(time_write("`confirm_import`, 500 rows", 5, [&](int round) {
        Json rows = Json::array();
        for (int row = 0; row < 500; ++row) {
            // Chosen and suggested category are neighbours in the list, wrapping at its end: with
            // 20 categories, row 19 takes index 19 and is suggested index 0. They differ as long
            // as there are at least two. An empty list would make the remainder a division by
            // zero, so the profile must have a live category.
            auto const chosen = categories[static_cast<std::size_t>(row) % categories.size()];
            auto const suggested = categories[static_cast<std::size_t>(row + 1) % categories.size()];
            // Round and row both go into the merchant's name, so no two rows of the five imports
            // share one.
            rows.push_back(Json{{"merchant", fmt::format("Statement shop {} {}", round, row)},
                                {"amount_cents", 500 + row},
                                {"budget_category_id", chosen},
                                {"date", day},
                                {"original_suggested_category_id", suggested}});
        }
        auto const reply = dispatch_once(bench.registry, *bench.host, "confirm_import", Json{{"transactions", rows}});
        return reply.rejected ? "refused: " + refusal_message(reply.text)
                              : std::string("each row's category differs from the suggested one (learned)");
    }));
    writes.back().why = "one transaction for the 500 expenses; the rows' lessons (a sync per statement "
                        "where each commits by itself, one in all where they share a transaction); the import's audit "
                        "record";

    std::cout << "\n## Writes\n\n"
              << "Wall time and disk syncs of the writes, on the " << bench.choice.label() << " profile in a folder "
              << "on the machine's disk (not a memory file system), with the program's durability settings (WAL, "
              << "SQLite's default synchronous level, FULL). Syncs are counted in-process by a VFS that wraps the "
              << "default one and counts each file's xSync (one fdatasync on Linux): a sync of the WAL ends a "
              << "commit; a sync of the database file is a checkpoint copying the WAL back (SQLite runs one when "
              << "a commit leaves the WAL over 1,000 pages: two syncs, the WAL's and the file's). Median (and "
              << "range) over the calls; times in milliseconds.\n\n"
              << "| Write | Calls | Median | p95 / max | Syncs per call | of the WAL | of the database file | Note | "
                 "Why the syncs |\n"
              << "|---|---:|---:|---:|---:|---:|---:|---|---|\n";
    for (auto const& each : writes) {
        // With 5 calls the p95 index is the last one, so the column shows the maximum; with 21
        // calls it is the second largest, and with one call the sample itself.
        std::cout << "| " << each.what << " | " << each.wall.samples.size() << " | " << ms(each.wall.median()) << " | "
                  << ms(each.wall.p95()) << " | "
                  << sync_cell(each.syncs, [](screens::SyncCounts const& counts) { return counts.total(); }) << " | "
                  << sync_cell(each.syncs, [](screens::SyncCounts const& counts) { return counts.wal; }) << " | "
                  << sync_cell(each.syncs, [](screens::SyncCounts const& counts) { return counts.database; }) << " | "
                  << each.detail << " | " << each.why << " |\n";
        if (each.detail.starts_with("refused")) misses.push_back(each.what + ": " + each.detail);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Comes before any database is opened: a connection is tied to its VFS at opening time, so one
    // opened earlier would not be counted.
    if (!screens::install_sync_counter()) std::cerr << "the sync counter could not be installed\n";
    Bench bench;
    int growth_rounds = 21;
    bool growth = true;
    for (int index = 1; index < argc; ++index) {
        std::string_view const option = argv[index];
        // An option that needs a value but stands last is skipped, as are unknown options. Where a
        // value follows, the increment inside the branch consumes it. atoi gives 0 for text that
        // is no number, and the lower bound turns that into 3 rounds.
        bool const has_value = index + 1 < argc;
        if (option == "--rounds" && has_value)
            bench.rounds = std::max(3, std::atoi(argv[++index]));
        else if (option == "--growth-rounds" && has_value)
            growth_rounds = std::max(3, std::atoi(argv[++index]));
        else if (option == "--cache" && has_value)
            bench.cache = std::filesystem::path(argv[++index]);
        else if (option == "--no-growth")
            growth = false;
    }
    if (auto built = bench.build_profile(); !built) {
        std::cerr << "cannot build the profile: " << built.error().display() << "\n";
        return 1;
    }
    bench.set_up_host();
    // Opening is timed before any switch, while the host has no profile open. The switch
    // measurement follows and leaves the generated profile active, as print_report() needs.
    auto const open = bench.measure_open();
    auto const switching = bench.measure_switch();
    // Built after the profile, since its arguments come from the ids found there.
    auto const screens_list = screens::screens_on_open(bench.ids);
    std::cout << fmt::format("Profile: the generated profile of `bench/profile_generator` (ending {}); reads use "
                             "that month and year, and the clock is pinned to that day.\n\n",
                             dates::format_iso_date(bench.choice.last_day));
    std::vector<std::string> misses;
    print_report(bench, screens_list, open, switching, misses);

    if (growth) {
        std::vector<std::pair<ProfileChoice, GrowthTimes>> profiles;
        // A profile that cannot be built or measured is reported on stderr and left out of the
        // table; the remaining ones still run.
        auto const add = [&](int expenses, date::year_month_day last_day) -> bool {
            auto measured = measure_other_profile({expenses, last_day}, bench.cache, growth_rounds);
            if (!measured) {
                std::cerr << "cannot measure a profile: " << measured.error().display() << "\n";
                return false;
            }
            profiles.emplace_back(ProfileChoice{expenses, last_day}, std::move(*measured));
            return true;
        };
        auto const december = bench.choice.last_day;
        add(10'000, december);
        std::cerr << "profile " << bench.choice.label() << "\n";
        // The main profile is measured in place, between the 10k and the 1M one, so the columns go
        // up in size without generating it again.
        profiles.emplace_back(bench.choice, measure_growth(bench, screens_list, growth_rounds));
        add(1'000'000, december);
        // Same size as the main profile but ending on 14 March of that year, which shows how the
        // figures depend on how much of the year has passed.
        add(100'000, date::year_month_day{december.year(), date::month{3}, date::day{14}});
        print_growth(profiles, screens_list, growth_rounds, misses);
    }
    // Comes after the reads and the growth table because it adds expenses that stay in the
    // profile, which would change what the earlier sections measure.
    print_writes(bench, misses);

    std::cout << "\n## Targets missed\n\n";
    if (misses.empty()) std::cout << "None.\n";
    // Gathered by the sections above in the order they ran. Misses do not change the exit code,
    // which is 1 only when the main profile cannot be built.
    for (auto const& each : misses) std::cout << "- " << each << "\n";
    // Lets the pool finish before `bench` is destroyed together with the database and the folder
    // its tasks may use.
    bench.host->wait_for_tasks();
    return 0;
}
