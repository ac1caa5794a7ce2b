// Write sequences killed with SIGKILL at random points (support/crash_trial.hpp).
// After each kill: every database passes SQLite's integrity check, every
// committed change is there and nothing else but the one in flight, the JSON
// files read back whole, and the program starts on what was left.
#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "app/console_host.hpp"
#include "app/startup.hpp"
#include "commands/registry.hpp"
#include "core/dates.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "db/account.hpp"
#include "db/connection.hpp"
#include "db/database.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "platform/dialogs.hpp"
#include "storage/datasets.hpp"
#include "support/crash_trial.hpp"
#include "support/temp_dir.hpp"
#include "support/vehicle_database_fake.hpp"

namespace lodra::testing {
namespace {

namespace fs = std::filesystem;
using Rng = std::mt19937_64;

// The reply of one command, synchronous or not.
struct Answer {
    bool resolved = false;
    std::string text;
};

Answer call(commands::Host& host, std::string_view name, Json payload = Json::object()) {
    auto answered = std::make_shared<std::promise<Answer>>();
    commands::Reply reply([answered](commands::ReplyStatus status, std::string text) {
        answered->set_value({status == commands::ReplyStatus::Resolved, std::move(text)});
    });
    if (!commands::dispatch(name, commands::Payload(std::move(payload)), host, reply))
        return {false, "not found: " + std::string(name)};
    return answered->get_future().get();
}

// Starts the program on `app_dir` the way it starts for a person (in a child
// process, see run_in_child), then lets it go again. Empty when it started,
// else the fatal text.
std::string start_program(fs::path const& app_dir) {
    return run_in_child([&app_dir] {
        app::ConsoleHost host(app_dir, 2);
        aim_vehicle_database_at_closed_port(host);
        auto const started = app::setup(host);
        host.wait_for_tasks();
        return started ? std::string() : started.error().text;
    });
}

// Every JSON file under the folder parses strictly; empty when all do.
std::string torn_json_files(fs::path const& folder) {
    std::string torn;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        std::ifstream file(entry.path());
        std::string const text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!Json::accept(text)) torn += entry.path().string() + " ";
    }
    return torn;
}

// Where inside the next change the kill lands: up to `longest` after the
// change before it committed (about as long as one change takes).
std::chrono::microseconds random_delay(Rng& rng, int longest = 3000) {
    return std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest)(rng));
}

// The program as a trial's child runs it: started as a person starts it, its
// start-up catalog refresh aimed at a closed loopback port. A start that
// fails ends the child with status 4.
// `prepare` registers what the sequence needs before the start-up runs.
struct ChildProgram {
    explicit ChildProgram(fs::path const& app_dir, std::function<void(app::ConsoleHost&)> const& prepare = {})
        : host(app_dir, 2) {
        aim_vehicle_database_at_closed_port(host);
        if (prepare) prepare(host);
        if (!app::setup(host)) ::_exit(4);
    }
    app::ConsoleHost host;
};

// A trial counts only when the kill ended it: not a hang, not the sequence
// stopping by itself.
::testing::AssertionResult ended_by_the_kill(CrashTrialOutcome const& outcome) {
    if (outcome.stalled) return ::testing::AssertionFailure() << "the sequence hung";
    if (!outcome.killed)
        return ::testing::AssertionFailure() << "the sequence ended by itself with status " << outcome.exit_status;
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------ expenses on accounts

struct Row {
    std::int64_t amount = 0;
    std::int64_t account = 0; // 0: no account
    friend bool operator==(Row const&, Row const&) = default;
};
// Expenses under their id, income entries under minus theirs.
using Rows = std::map<std::int64_t, Row>;

constexpr std::int64_t kCheckingOpening = 500'000;

class Ledger {
public:
    explicit Ledger(fs::path app_dir) : app_dir_(std::move(app_dir)) {
        EXPECT_EQ(start_program(app_dir_), "");
        auto connection = db::Connection::open(app_dir_ / "lodra.db").value();
        connection.execute("INSERT INTO budget_groups (name) VALUES ('Home')").value();
        connection
            .execute("INSERT INTO budget_categories (group_id, name, target_cents) "
                     "VALUES ((SELECT MIN(id) FROM budget_groups), 'Groceries', 0)")
            .value();
        category_ = connection.last_insert_rowid();
        connection
            .execute("INSERT INTO accounts (name, institution, account_type, currency, balance_cents) "
                     "VALUES ('Checking', 'Bank', 'checking', 'CAD', ?1)",
                     kCheckingOpening)
            .value();
        checking_ = connection.last_insert_rowid();
        connection
            .execute("INSERT INTO accounts (name, institution, account_type, currency, balance_cents) "
                     "VALUES ('Card', 'Bank', ?1, 'CAD', 0)",
                     std::string(db::account::kCreditCard))
            .value();
        card_ = connection.last_insert_rowid();
        connection.execute("INSERT INTO income_sources (name, income_type) VALUES ('Employer', 'employment')").value();
        source_ = connection.last_insert_rowid();
    }

    // The child's sequence: creates, edits and deletes of expenses and
    // income entries through the commands, each journalled as "<key> <amount>
    // <account>" (key: the expense's id, or minus the income entry's; amount
    // 0: deleted; key 0: not known before the commit).
    void write_forever(CrashJournal& journal, std::uint64_t seed) const {
        ChildProgram program(app_dir_);
        auto& host = program.host;
        Rng rng(seed);
        std::vector<std::int64_t> keys;
        for (;;) {
            auto const amount = std::uniform_int_distribution<std::int64_t>(1, 99'999)(rng);
            std::int64_t const drawn_account = std::array<std::int64_t, 3>{0, checking_, card_}[rng() % 3];
            auto const kind = keys.empty() ? 0 : rng() % 4; // 0, 1: create; 2: edit; 3: delete
            std::int64_t key = 0;
            std::size_t at = 0;
            if (kind >= 2) {
                at = rng() % keys.size();
                key = keys[at];
            }
            bool const income = kind >= 2 ? key < 0 : rng() % 3 == 0;
            // Income stays off the card: a card keeps the sign of what it
            // owes, so money paid in past zero makes its balance depend on
            // the order of the writes, not only on the rows that survive.
            std::int64_t const account = income && drawn_account == card_ ? checking_ : drawn_account;
            Json payload = income ? Json{{"source_id", source_},
                                         {"amount_cents", amount},
                                         {"date", "2026-12-17"},
                                         {"account_id", account ? Json(account) : Json(nullptr)}}
                                  : Json{{"merchant", "Shop"},
                                         {"amount_cents", amount},
                                         {"budget_category_id", category_},
                                         {"date", "2026-12-17"},
                                         {"account_id", account ? Json(account) : Json(nullptr)}};
            if (kind >= 2) payload["id"] = income ? -key : key;
            if (kind == 3) {
                payload = Json{{"id", income ? -key : key}};
                keys.erase(keys.begin() + static_cast<long>(at));
            }
            auto const change = [&](std::int64_t known_key) {
                return std::to_string(known_key) + " " + std::to_string(kind == 3 ? 0 : amount) + " " +
                       std::to_string(account) + (income ? " i" : " e");
            };
            journal.begin(change(key));
            std::string const verb = kind == 3 ? "delete_" : kind == 2 ? "update_" : "create_";
            auto const answer = call(host, verb + (income ? "income_entry" : "expense"), std::move(payload));
            if (!answer.resolved) ::_exit(6);
            if (kind < 2) {
                auto const id = Json::parse(answer.text)["id"].get<std::int64_t>();
                key = income ? -id : id;
                keys.push_back(key);
            }
            journal.done(change(key));
        }
    }

    Rows rows_on_disk() const {
        auto connection = db::Connection::open(app_dir_ / "lodra.db").value();
        auto statement = connection
                             .prepare("SELECT id, amount_cents, COALESCE(account_id, 0) FROM expenses "
                                      "UNION ALL SELECT -id, amount_cents, COALESCE(account_id, 0) FROM income_entries")
                             .value();
        Rows rows;
        while (statement.step().value())
            rows[statement.column_int64(0)] = {statement.column_int64(1), statement.column_int64(2)};
        return rows;
    }

    std::int64_t balance(std::int64_t account) const {
        auto connection = db::Connection::open(app_dir_ / "lodra.db").value();
        auto statement = connection.prepare("SELECT balance_cents FROM accounts WHERE id = ?1").value();
        statement.bind(1, account).value();
        EXPECT_TRUE(statement.step().value());
        return statement.column_int64(0);
    }

    std::int64_t checking() const { return checking_; }
    std::int64_t card() const { return card_; }

private:
    fs::path app_dir_;
    std::int64_t category_ = 0;
    std::int64_t checking_ = 0;
    std::int64_t card_ = 0;
    std::int64_t source_ = 0;
};

struct Change {
    std::int64_t id = 0;
    Row row;
};

Change parse_change(std::string const& text) {
    Change change;
    std::istringstream(text) >> change.id >> change.row.amount >> change.row.account;
    return change;
}

void apply_change(Rows& rows, Change const& change) {
    if (change.row.amount == 0)
        rows.erase(change.id);
    else
        rows[change.id] = change.row;
}

// The rows the journal says committed, and whether the disk holds exactly
// them or them with the change in flight.
// Gives whether the change in flight had landed.
bool expect_committed_rows_only(CrashTrialOutcome const& outcome, Rows const& on_disk) {
    Rows committed;
    for (auto const& line : outcome.committed) apply_change(committed, parse_change(line));
    if (on_disk == committed) return false;
    EXPECT_TRUE(outcome.in_flight) << "rows differ from the committed changes and nothing was in flight";
    if (!outcome.in_flight) return false;
    auto in_flight = parse_change(*outcome.in_flight);
    if (in_flight.id == 0) { // a creation: its id is the one row the journal does not know
        for (auto const& [id, row] : on_disk)
            if (!committed.contains(id)) in_flight.id = id;
    }
    apply_change(committed, in_flight);
    EXPECT_EQ(on_disk, committed) << "the disk holds neither the committed state nor it plus the change in flight";
    return true;
}

// A series of kills of one sequence (crash_trials(4) of them): each trial
// gets an application folder of its own, not created yet, and the series'
// random numbers; at the end the series prints its figures, for the long runs
// by hand.
class CrashSeries {
public:
    CrashSeries(std::string_view sequence, std::uint64_t seed) : sequence_(sequence), rng_(seed) {}
    CrashSeries(CrashSeries const&) = delete;
    CrashSeries& operator=(CrashSeries const&) = delete;
    ~CrashSeries() {
        std::printf("crash trials (%s): %zu kills after %zu committed changes; %zu inside a change, "
                    "%zu of which had landed\n",
                    sequence_.c_str(), kills_, changes_, inside_, landed_);
    }

    template <typename Trial>
    void run(Trial trial) {
        auto const trials = crash_trials(4);
        for (std::size_t index = 0; index < trials && !::testing::Test::HasFatalFailure(); ++index) {
            SCOPED_TRACE("trial " + std::to_string(index));
            TempDir dir;
            trial(dir / "app", rng_);
        }
    }

    // One killed trial; `landed`: the change in flight was found on disk.
    void count(CrashTrialOutcome const& outcome, bool landed) {
        ++kills_;
        changes_ += outcome.committed.size();
        inside_ += outcome.in_flight.has_value();
        landed_ += landed;
    }

private:
    std::string sequence_;
    Rng rng_;
    std::size_t kills_ = 0, changes_ = 0, inside_ = 0, landed_ = 0;
};

TEST(CrashTrialLedger, BalancesMatchTheSurvivingExpensesAndIncomeAfterEveryKill) {
    if (bus_thread_running()) GTEST_SKIP() << "an earlier test in this process started the bus thread; run alone";
    CrashSeries series("expenses and income", 20261217);
    series.run([&](fs::path const& app_dir, Rng& rng) {
        Ledger ledger(app_dir);
        auto const seed = rng();
        auto const outcome = run_crash_trial([&](CrashJournal& journal) { ledger.write_forever(journal, seed); },
                                             1 + rng() % 40, random_delay(rng));
        ASSERT_TRUE(ended_by_the_kill(outcome));

        EXPECT_EQ(integrity_of_every_database(app_dir), "ok");
        auto const rows = ledger.rows_on_disk();
        series.count(outcome, expect_committed_rows_only(outcome, rows));
        // An expense takes money out of an account, income puts it in; on a
        // card, what is owed is the money taken out.
        std::int64_t spent_from_checking = 0;
        std::int64_t owed_on_card = 0;
        for (auto const& [key, row] : rows) {
            auto const outflow = key > 0 ? row.amount : -row.amount;
            if (row.account == ledger.checking()) spent_from_checking += outflow;
            if (row.account == ledger.card()) owed_on_card += outflow;
        }
        EXPECT_EQ(ledger.balance(ledger.checking()), kCheckingOpening - spent_from_checking);
        EXPECT_EQ(ledger.balance(ledger.card()), owed_on_card);
        EXPECT_EQ(torn_json_files(app_dir), "");
        EXPECT_EQ(start_program(app_dir), "");
    });
}

// ------------------------------------------ profile create, rename, delete

using Labels = std::map<std::string, std::string>; // id -> label; "-" as the label: deleted

// The child's sequence: profiles created, renamed and deleted through the
// commands, journalled as "<id> <label>" (id "?" when not known before).
void write_profiles_forever(fs::path const& app_dir, CrashJournal& journal, std::uint64_t seed) {
    ChildProgram program(app_dir);
    auto& host = program.host;
    Rng rng(seed);
    std::vector<std::string> ids;
    for (std::uint64_t step = 0;; ++step) {
        auto const kind = ids.empty() ? 0 : rng() % 3; // 0: create; 1: rename; 2: delete
        if (kind == 0) {
            journal.begin("? new");
            auto const answer = call(host, "create_dataset", Json::object());
            if (!answer.resolved) ::_exit(6);
            auto const created = Json::parse(answer.text);
            ids.push_back(created["id"].get<std::string>());
            journal.done(ids.back() + " " + created["label"].get<std::string>());
            continue;
        }
        auto const at = rng() % ids.size();
        auto const id = ids[at];
        auto const label = kind == 1 ? "Renamed" + std::to_string(step) : std::string("-");
        journal.begin(id + " " + label);
        auto const answer = kind == 1 ? call(host, "rename_dataset", Json{{"dataset_id", id}, {"label", label}})
                                      : call(host, "delete_dataset", Json{{"dataset_id", id}});
        if (!answer.resolved) ::_exit(6);
        if (kind == 2) ids.erase(ids.begin() + static_cast<long>(at));
        journal.done(id + " " + label);
    }
}

void apply_label(Labels& labels, std::string const& line) {
    auto const space = line.find(' ');
    auto const id = line.substr(0, space);
    auto const label = line.substr(space + 1);
    if (label == "-")
        labels.erase(id);
    else
        labels[id] = label;
}

Labels listed_profiles(fs::path const& app_dir) {
    Labels labels;
    auto const entries = storage::datasets::list_datasets(app_dir).value();
    for (auto const& entry : entries)
        if (entry.id != "default") labels[entry.id] = entry.label;
    return labels;
}

TEST(CrashTrialProfiles, TheRegistryHoldsTheCommittedProfilesAfterEveryKill) {
    if (bus_thread_running()) GTEST_SKIP() << "an earlier test in this process started the bus thread; run alone";
    CrashSeries series("profiles", 20261218);
    series.run([&](fs::path const& app_dir, Rng& rng) {
        ASSERT_EQ(start_program(app_dir), "");
        auto const seed = rng();
        auto const outcome =
            run_crash_trial([&](CrashJournal& journal) { write_profiles_forever(app_dir, journal, seed); },
                            1 + rng() % 12, random_delay(rng));
        ASSERT_TRUE(ended_by_the_kill(outcome));

        EXPECT_EQ(torn_json_files(app_dir), "");
        EXPECT_EQ(integrity_of_every_database(app_dir), "ok");
        // The start-up clears what the kill left half-done; then the registry
        // lists the committed profiles, with or without the change in flight.
        ASSERT_EQ(start_program(app_dir), "");
        Labels committed;
        for (auto const& line : outcome.committed) apply_label(committed, line);
        auto const listed = listed_profiles(app_dir);
        series.count(outcome, listed != committed);
        if (listed != committed) {
            ASSERT_TRUE(outcome.in_flight) << "the registry differs and nothing was in flight";
            auto const& in_flight = *outcome.in_flight;
            if (in_flight.starts_with("? ")) { // a creation: one more profile, whatever its label
                EXPECT_EQ(listed.size(), committed.size() + 1);
                for (auto const& [id, label] : committed) EXPECT_EQ(listed.contains(id) ? listed.at(id) : "", label);
            } else {
                apply_label(committed, in_flight);
                EXPECT_EQ(listed, committed);
            }
        }
        for (auto const& [id, label] : listed)
            EXPECT_TRUE(fs::is_regular_file(storage::datasets::dataset_database_path(app_dir, id))) << id;
        EXPECT_EQ(integrity_of_every_database(app_dir), "ok");
    });
}

// ------------------------------------------------ budget template, whole

struct BudgetShape {
    std::int64_t groups = 0;
    std::int64_t categories = 0;
    friend bool operator==(BudgetShape const&, BudgetShape const&) = default;
};

BudgetShape budget_shape(fs::path const& database) {
    auto connection = db::Connection::open(database).value();
    auto statement = connection
                         .prepare("SELECT (SELECT count(*) FROM budget_groups), "
                                  "(SELECT count(*) FROM budget_categories)")
                         .value();
    EXPECT_TRUE(statement.step().value());
    return {statement.column_int64(0), statement.column_int64(1)};
}

TEST(CrashTrialBudgetTemplate, AnApplicationIsWholeOrAbsentAfterEveryKill) {
    if (bus_thread_running()) GTEST_SKIP() << "an earlier test in this process started the bus thread; run alone";
    CrashSeries series("budget template", 20261219);
    // What one application of the starter budget gives an empty profile.
    TempDir reference;
    ASSERT_EQ(start_program(reference / "app"), "");
    ASSERT_EQ(
        run_in_child([&] {
            ChildProgram program(reference / "app");
            auto const answer = call(program.host, "apply_system_template", Json{{"template_id", "canadian-starter"}});
            return answer.resolved ? std::string() : answer.text;
        }),
        "");
    auto const applied = budget_shape(reference / "app" / "lodra.db");
    ASSERT_GT(applied.categories, 10);

    series.run([&](fs::path const& app_dir, Rng& rng) {
        ASSERT_EQ(start_program(app_dir), "");
        // The first application is the one the kill aims at; the ones after
        // it find every group and category there and add nothing.
        auto const outcome = run_crash_trial(
            [&](CrashJournal& journal) {
                ChildProgram program(app_dir);
                auto& host = program.host;
                journal.done("started");
                for (;;) {
                    journal.begin("apply");
                    if (!call(host, "apply_system_template", Json{{"template_id", "canadian-starter"}}).resolved)
                        ::_exit(6);
                    journal.done("apply");
                }
            },
            1, random_delay(rng, 4000));
        ASSERT_TRUE(ended_by_the_kill(outcome));

        EXPECT_EQ(integrity_of_every_database(app_dir), "ok");
        auto const shape = budget_shape(app_dir / "lodra.db");
        bool const first_application_killed = outcome.committed.size() <= 1; // only "started" committed
        if (first_application_killed) {
            EXPECT_TRUE(shape == applied || shape == BudgetShape{})
                << "half an application: " << shape.groups << " groups, " << shape.categories << " categories";
        } else {
            EXPECT_EQ(shape, applied);
        }
        series.count(outcome, first_application_killed && shape == applied);
        EXPECT_EQ(start_program(app_dir), "");
    });
}

// ------------------------------------------------------- backup restore

// A profile database named by its one budget group.
void make_marked_backup(fs::path const& file, std::string_view marker) {
    fs::create_directories(file.parent_path());
    auto connection = db::open_database(file).value();
    connection.execute("INSERT INTO budget_groups (name) VALUES (?1)", std::string(marker)).value();
}

std::string marker_in(fs::path const& database) {
    auto connection = db::Connection::open(database).value();
    auto statement = connection.prepare("SELECT group_concat(name, ',') FROM budget_groups").value();
    EXPECT_TRUE(statement.step().value());
    return statement.is_null(0) ? std::string() : statement.column_text(0);
}

TEST(CrashTrialRestore, TheProfileHoldsOneWholeDatabaseAfterEveryKill) {
    if (bus_thread_running()) GTEST_SKIP() << "an earlier test in this process started the bus thread; run alone";
    CrashSeries series("backup restore", 20261220);
    series.run([&](fs::path const& app_dir, Rng& rng) {
        ASSERT_EQ(start_program(app_dir), "");
        auto const outside = app_dir.parent_path() / "outside";
        std::array<fs::path, 2> const backups{outside / "a.db", outside / "b.db"};
        make_marked_backup(backups[0], "A");
        make_marked_backup(backups[1], "B");
        // Restores of A and B in turn, each journalled by its marker.
        auto const outcome = run_crash_trial(
            [&](CrashJournal& journal) {
                auto dialogs = std::make_shared<platform::ScriptedDialogs>();
                ChildProgram program(
                    app_dir, [&](app::ConsoleHost& host) { host.states().manage<platform::DialogService>(dialogs); });
                auto& host = program.host;
                for (std::size_t step = 0;; ++step) {
                    auto const marker = step % 2 == 0 ? "A" : "B";
                    dialogs->answer_next(backups[step % 2]);
                    journal.begin(marker);
                    auto const answer = call(host, "import_backup");
                    if (!answer.resolved || answer.text != "true") ::_exit(6);
                    journal.done(marker);
                }
            },
            1 + rng() % 6, random_delay(rng, 30'000));
        ASSERT_TRUE(ended_by_the_kill(outcome));

        EXPECT_EQ(torn_json_files(app_dir), "");
        // The start-up finishes or undoes what the kill interrupted; then the
        // profile holds the last restored database, or the one in flight.
        ASSERT_EQ(start_program(app_dir), "");
        EXPECT_EQ(integrity_of_every_database(app_dir), "ok");
        auto const marker = marker_in(app_dir / "lodra.db");
        auto const last = outcome.committed.empty() ? std::string() : outcome.committed.back();
        if (marker != last) {
            EXPECT_EQ(marker, outcome.in_flight.value_or("(nothing in flight)"));
        }
        series.count(outcome, marker != last);
        // Both backups are as they were: a restore only reads its file.
        EXPECT_EQ(marker_in(backups[0]), "A");
        EXPECT_EQ(marker_in(backups[1]), "B");
    });
}

// ---------------------------------------------------- vehicle service logs

using Readings = std::map<std::int64_t, std::int64_t>; // log id -> odometer reading; reading 0: deleted

// The child's sequence: a vehicle with its default tasks, then services of
// its first task logged (each later and further than the one before) and
// deleted through the commands, journalled as "<log id> <reading>" (log id
// 0: not known before the commit; reading 0: deleted).
void write_service_logs_forever(fs::path const& app_dir, CrashJournal& journal, std::uint64_t seed) {
    ChildProgram program(app_dir);
    auto& host = program.host;
    auto const vehicle = call(host, "create_vehicle", Json{{"odometer_km", 1000}, {"use_default_template", true}});
    if (!vehicle.resolved) ::_exit(6);
    auto const vehicle_id = Json::parse(vehicle.text)["id"].get<std::int64_t>();
    auto const tasks = call(host, "get_vehicle", Json{{"id", vehicle_id}});
    if (!tasks.resolved) ::_exit(6);
    auto const task_id = Json::parse(tasks.text)["tasks"].at(0)["id"].get<std::int64_t>();
    journal.done("0 0 " + std::to_string(task_id)); // the task the logs are of
    Rng rng(seed);
    std::vector<std::int64_t> logs;
    for (int step = 1;; ++step) {
        if (!logs.empty() && rng() % 3 == 0) {
            auto const at = rng() % logs.size();
            auto const id = logs[at];
            journal.begin(std::to_string(id) + " 0");
            if (!call(host, "delete_service_log", Json{{"log_id", id}}).resolved) ::_exit(6);
            logs.erase(logs.begin() + static_cast<long>(at));
            journal.done(std::to_string(id) + " 0");
            continue;
        }
        auto const reading = 1000 + 10 * step;
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2001 + step / 336, 1 + step / 28 % 12, 1 + step % 28);
        journal.begin("0 " + std::to_string(reading));
        auto const logged =
            call(host, "log_maintenance_service",
                 Json{{"input", {{"task_id", task_id}, {"service_date", date}, {"odometer_km", reading}}}});
        if (!logged.resolved) ::_exit(6);
        logs.push_back(Json::parse(logged.text)["log"]["id"].get<std::int64_t>());
        journal.done(std::to_string(logs.back()) + " " + std::to_string(reading));
    }
}

struct ServiceState {
    Readings logs;
    std::optional<std::int64_t> task_last_reading;
    std::int64_t vehicle_reading = 0;
};

ServiceState service_state(fs::path const& database, std::int64_t task_id) {
    auto connection = db::Connection::open(database).value();
    ServiceState state;
    auto logs = connection.prepare("SELECT id, odometer_km FROM maintenance_service_logs").value();
    while (logs.step().value()) state.logs[logs.column_int64(0)] = logs.column_int64(1);
    auto task = connection
                    .prepare("SELECT t.last_service_odometer_km, v.odometer_km FROM maintenance_tasks t "
                             "JOIN vehicles v ON v.id = t.vehicle_id WHERE t.id = ?1")
                    .value();
    task.bind(1, task_id).value();
    if (task.step().value()) {
        if (!task.is_null(0)) state.task_last_reading = task.column_int64(0);
        state.vehicle_reading = task.column_int64(1);
    }
    return state;
}

void apply_reading(Readings& logs, std::string const& line) {
    std::int64_t id = 0, reading = 0;
    std::istringstream(line) >> id >> reading;
    if (id == 0) return;
    if (reading == 0)
        logs.erase(id);
    else
        logs[id] = reading;
}

TEST(CrashTrialServiceLogs, TheTaskAndVehicleAgreeWithTheSurvivingLogsAfterEveryKill) {
    if (bus_thread_running()) GTEST_SKIP() << "an earlier test in this process started the bus thread; run alone";
    CrashSeries series("service logs", 20261221);
    series.run([&](fs::path const& app_dir, Rng& rng) {
        ASSERT_EQ(start_program(app_dir), "");
        auto const seed = rng();
        auto const outcome =
            run_crash_trial([&](CrashJournal& journal) { write_service_logs_forever(app_dir, journal, seed); },
                            2 + rng() % 30, random_delay(rng));
        ASSERT_TRUE(ended_by_the_kill(outcome));

        EXPECT_EQ(integrity_of_every_database(app_dir), "ok");
        ASSERT_FALSE(outcome.committed.empty());
        std::int64_t task_id = 0;
        std::istringstream(outcome.committed.front().substr(4)) >> task_id;
        auto const state = service_state(app_dir / "lodra.db", task_id);
        Readings committed;
        for (auto const& line : outcome.committed) apply_reading(committed, line);
        series.count(outcome, state.logs != committed);
        if (state.logs != committed) {
            ASSERT_TRUE(outcome.in_flight) << "the logs differ from the committed ones and nothing was in flight";
            std::int64_t id = 0, reading = 0;
            std::istringstream(*outcome.in_flight) >> id >> reading;
            if (id == 0) { // a new log: the one row the journal does not know
                for (auto const& [known, value] : state.logs)
                    if (!committed.contains(known)) id = known;
                EXPECT_EQ(state.logs.at(id), reading);
            }
            apply_reading(committed, std::to_string(id) + " " + std::to_string(reading));
            EXPECT_EQ(state.logs, committed);
        }
        // The task's last service is its newest surviving log (readings grow
        // with the dates), and the vehicle reads at least as far.
        std::optional<std::int64_t> newest;
        for (auto const& [id, reading] : state.logs) newest = std::max(newest.value_or(0), reading);
        EXPECT_EQ(state.task_last_reading, newest);
        EXPECT_GE(state.vehicle_reading, newest.value_or(1000));
        EXPECT_EQ(start_program(app_dir), "");
    });
}

// ------------------------------------------------- vehicle catalog refresh

TEST(CrashTrialCatalog, TheCachedCatalogReadsBackWholeAfterEveryKill) {
    if (bus_thread_running()) GTEST_SKIP() << "an earlier test in this process started the bus thread; run alone";
    CrashSeries series("catalog refresh", 20261222);
    // The child writes what a refresh writes (the makes, then the stamp) over
    // and over, a long list so that a write takes a while. The fetch is left
    // out: a child forked from a parent that runs a server's threads may hang
    // in the network library, and the fetch writes nothing.
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("Make " + std::to_string(i));
    series.run([&](fs::path const& app_dir, Rng& rng) {
        auto const catalog = maintenance::catalog::catalog_dir(app_dir);
        auto const outcome = run_crash_trial(
            [&](CrashJournal& journal) {
                for (;;) {
                    journal.begin("refresh");
                    if (!maintenance::catalog::write_cached_makes(catalog, names)) ::_exit(6);
                    if (!maintenance::catalog::write_meta(
                            catalog, maintenance::catalog::CatalogMeta{"2026-12-18T00:00:00+00:00"}))
                        ::_exit(6);
                    journal.done("refresh");
                }
            },
            1 + rng() % 4, random_delay(rng, 20'000));
        ASSERT_TRUE(ended_by_the_kill(outcome));
        series.count(outcome, false); // the files are replaced whole: either refresh is all there

        EXPECT_EQ(torn_json_files(catalog), "");
        // A refresh committed before the kill left a whole catalog behind.
        auto const makes = maintenance::catalog::read_cached_makes(catalog);
        ASSERT_TRUE(makes.has_value());
        EXPECT_EQ(makes->size(), names.size());
        EXPECT_TRUE(maintenance::catalog::read_meta(catalog).has_value());
        EXPECT_EQ(start_program(app_dir), "");
    });
}

// ------------------------------------------- savings allocation, confirmed

TEST(CrashTrialAllocation, EveryConfirmationIsWholeOrAbsentAfterEveryKill) {
    if (bus_thread_running()) GTEST_SKIP() << "an earlier test in this process started the bus thread; run alone";
    CrashSeries series("allocation confirmation", 20261223);
    constexpr int kRowsPerConfirmation = 5;
    auto const today = dates::today_local();
    auto const last_month = date::year_month_day{date::sys_days{today.year() / today.month() / 1} - date::days{1}};
    series.run([&](fs::path const& app_dir, Rng& rng) {
        ASSERT_EQ(start_program(app_dir), "");
        // Last month's income over its expenses is the surplus the split
        // offers; a funded chequing account makes saving the step.
        std::vector<std::int64_t> projects;
        std::int64_t account = 0;
        {
            auto connection = db::Connection::open(app_dir / "lodra.db").value();
            connection
                .execute("INSERT INTO accounts (name, institution, account_type, currency, balance_cents) "
                         "VALUES ('Chequing', 'Bank', 'chequing', 'CAD', 600000)")
                .value();
            account = connection.last_insert_rowid();
            connection.execute("INSERT INTO budget_groups (name) VALUES ('Home')").value();
            connection
                .execute("INSERT INTO budget_categories (group_id, name, target_cents) "
                         "VALUES ((SELECT MIN(id) FROM budget_groups), 'Fun', 0)")
                .value();
            auto const day = dates::format_iso_date(last_month);
            connection
                .execute("INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) "
                         "VALUES ('Shop', 100000, (SELECT MIN(id) FROM budget_categories), ?1)",
                         day)
                .value();
            connection.execute("INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment')").value();
            connection
                .execute("INSERT INTO income_entries (source_id, amount_cents, date, month) VALUES "
                         "((SELECT MIN(id) FROM income_sources), 50100000, ?1, ?2)",
                         day, day.substr(0, 7))
                .value();
            for (int index = 0; index < kRowsPerConfirmation; ++index) {
                connection
                    .execute("INSERT INTO projects (name, target_cents, priority) VALUES (?1, 100000000, ?2)",
                             "Project " + std::to_string(index), index)
                    .value();
                projects.push_back(connection.last_insert_rowid());
            }
        }
        Json rows = Json::array();
        for (auto const project : projects)
            rows.push_back({{"project_id", project},
                            {"account_id", account},
                            {"amount_cents", 100},
                            {"date", dates::format_iso_date(today)}});
        auto const outcome = run_crash_trial(
            [&](CrashJournal& journal) {
                ChildProgram program(app_dir);
                auto& host = program.host;
                for (;;) {
                    journal.begin("confirm");
                    auto const answer = call(host, "confirm_project_allocations", Json{{"allocations", rows}});
                    if (!answer.resolved) ::_exit(6);
                    journal.done("confirm");
                }
            },
            1 + rng() % 10, random_delay(rng));
        ASSERT_TRUE(ended_by_the_kill(outcome));

        EXPECT_EQ(integrity_of_every_database(app_dir), "ok");
        auto connection = db::Connection::open(app_dir / "lodra.db").value();
        auto statement = connection.prepare("SELECT count(*) FROM project_contributions").value();
        ASSERT_TRUE(statement.step().value());
        auto const stored = statement.column_int64(0);
        auto const committed = static_cast<std::int64_t>(outcome.committed.size()) * kRowsPerConfirmation;
        series.count(outcome, stored != committed);
        if (stored != committed) {
            EXPECT_TRUE(outcome.in_flight);
            EXPECT_EQ(stored, committed + kRowsPerConfirmation) << "part of a confirmation was stored";
        }
        EXPECT_EQ(start_program(app_dir), "");
    });
}

// ------------------------------------------------- chat actions, confirmed

struct ChatActionCounts {
    std::int64_t expenses = 0;
    std::int64_t audit_rows = 0;
    std::int64_t outcomes = 0;
};

ChatActionCounts chat_action_counts(fs::path const& database) {
    auto connection = db::Connection::open(database).value();
    auto statement = connection
                         .prepare("SELECT (SELECT count(*) FROM expenses), "
                                  "(SELECT count(*) FROM audit_log WHERE action = 'chat_action'), "
                                  "(SELECT count(*) FROM chat_messages WHERE role = 'assistant')")
                         .value();
    EXPECT_TRUE(statement.step().value());
    return {statement.column_int64(0), statement.column_int64(1), statement.column_int64(2)};
}

TEST(CrashTrialChatActions, EachConfirmedCardLeavesItsExpenseThenItsRecordsAfterEveryKill) {
    if (bus_thread_running()) GTEST_SKIP() << "an earlier test in this process started the bus thread; run alone";
    CrashSeries series("chat actions", 20261224);
    series.run([&](fs::path const& app_dir, Rng& rng) {
        ASSERT_EQ(start_program(app_dir), "");
        std::int64_t conversation = 0;
        {
            auto connection = db::Connection::open(app_dir / "lodra.db").value();
            connection.execute("INSERT INTO budget_groups (name) VALUES ('Home')").value();
            connection
                .execute("INSERT INTO budget_categories (group_id, name, target_cents) "
                         "VALUES ((SELECT MIN(id) FROM budget_groups), 'Groceries', 0)")
                .value();
            connection.execute("INSERT INTO chat_conversations (title) VALUES ('Cards')").value();
            conversation = connection.last_insert_rowid();
        }
        auto const outcome = run_crash_trial(
            [&](CrashJournal& journal) {
                ChildProgram program(app_dir);
                auto& host = program.host;
                for (int step = 1;; ++step) {
                    journal.begin("card");
                    auto const answer = call(host, "execute_chat_action",
                                             Json{{"action_type", "create_expense"},
                                                  {"params",
                                                   {{"category_name", "Groceries"},
                                                    {"merchant", "Shop"},
                                                    {"amount_cents", step},
                                                    {"date", "2026-12-17"}}},
                                                  {"conversation_id", conversation}});
                    if (!answer.resolved) ::_exit(6);
                    journal.done("card");
                }
            },
            1 + rng() % 30, random_delay(rng));
        ASSERT_TRUE(ended_by_the_kill(outcome));

        EXPECT_EQ(integrity_of_every_database(app_dir), "ok");
        auto const counts = chat_action_counts(app_dir / "lodra.db");
        auto const committed = static_cast<std::int64_t>(outcome.committed.size());
        series.count(outcome, counts.expenses != committed);
        // A card's expense, then its audit row, then its outcome message are
        // each stored by themselves: the card in flight may have stopped
        // between them, but never an earlier one, and never out of order.
        EXPECT_TRUE(counts.expenses == committed || (outcome.in_flight && counts.expenses == committed + 1))
            << counts.expenses << " expenses after " << committed << " cards";
        EXPECT_GE(counts.audit_rows, committed);
        EXPECT_LE(counts.audit_rows, counts.expenses);
        EXPECT_GE(counts.outcomes, committed);
        EXPECT_LE(counts.outcomes, counts.audit_rows);
        EXPECT_EQ(start_program(app_dir), "");
    });
}

} // namespace
} // namespace lodra::testing
