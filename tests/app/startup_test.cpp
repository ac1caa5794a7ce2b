// The start-up sequence against real folders, files and the real log, and
// the recurring apply it starts in the background.
#include "app/startup.hpp"

#include <fstream>
#include <functional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/ai_state.hpp"
#include "app/console_host.hpp"
#include "app/recurring_startup.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "db/database.hpp"
#include "db/net_worth.hpp"
#include "storage/db_state.hpp"
#include "support/log_capture.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "support/vehicle_database_fake.hpp"

namespace lodra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The messages of the day's log, without the vehicle catalog's: its refresh
// runs on the pool beside the recurring apply, in either order, and has its
// own tests.
std::vector<std::string> log_messages(fs::path const& folder) {
    // The name carries the pinned day. If the file does not exist, the first getline fails and the
    // result is empty.
    std::ifstream file(folder / "lodra.log.2026-12-17");
    std::vector<std::string> messages;
    for (std::string line; std::getline(file, line);) {
        if (line.find(" lodra_lib::maintenance::catalog: ") != std::string::npos) continue;
        // Cuts after the first colon that a space follows. In "<time> ERROR
        // lodra_lib::db::recurring: Skipped" the colons inside the target have no space after
        // them, so "Skipped" is what remains. Later colons in the message are kept.
        messages.push_back(line.substr(line.find(": ") + 2));
    }
    return messages;
}

class Startup : public ::testing::Test {
protected:
    // Some tests uninstall the log themselves in order to read the file, so a second call has to
    // be harmless.
    void TearDown() override { log::uninstall(); }

    // Just the path; the folder does not exist until a test or setup() creates it.
    fs::path app_dir() const { return dir_ / "com.lodra.finances"; }

    // 23:00 UTC on 17 December 2026. This day names the log file that log_messages opens and dates
    // the snapshot a start writes, so the literals in the tests depend on it.
    clock::ScopedPin pin_{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{23}};
    testing::TempDir dir_;
};

TEST_F(Startup, FirstStartPreparesEverythingInOrder) {
    ConsoleHost host(app_dir());
    // The refresh that setup() starts then fails locally instead of reaching the network. Its log
    // lines are the ones log_messages filters out.
    testing::aim_vehicle_database_at_closed_port(host);
    ASSERT_TRUE(setup(host));
    // The last two messages come from a background task, so the log is complete only after this
    // wait.
    host.wait_for_tasks();

    EXPECT_TRUE(fs::exists(app_dir() / "lodra.db"));
    EXPECT_TRUE(fs::exists(app_dir() / "datasets.json"));
    auto const messages = log_messages(app_dir());
    // Guards front() and end() - 2 below, which are not valid on a shorter log.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages.front(), "No legacy application data to migrate");
    auto const started = std::find(messages.begin(), messages.end(), "Lodra started, database initialized");
    ASSERT_NE(started, messages.end());
    // The two AI lines must follow the start line directly. Both are expected on an installation
    // without any AI settings.
    EXPECT_EQ(*std::next(started), "AI not configured, skipping client initialization");
    EXPECT_EQ(*std::next(started, 2), "AI client initialized");
    // Taking the end of the log works because the recurring apply is the last to write once the
    // catalog lines are filtered out. Expenses come before income.
    EXPECT_THAT(std::vector<std::string>(messages.end() - 2, messages.end()),
                ElementsAre("Background recurring apply: no missing expenses",
                            "Background recurring apply: no missing income"));

    // The states are looked up by type, and a null result means that setup() did not register one.
    auto state = host.states().get<storage::DbState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->lock_open().value()->dataset_id, "default");
    EXPECT_NE(host.states().get<ai::AiStateLock>(), nullptr);
}

TEST_F(Startup, SecondStartAppendsToTheSameDaysLog) {
    {
        ConsoleHost host(app_dir());
        testing::aim_vehicle_database_at_closed_port(host);
        ASSERT_TRUE(setup(host));
        host.wait_for_tasks();
        // Closes the first run's log before the second setup() installs its own. The end of the
        // block then destroys the first host, so the second start has the folder to itself, as
        // after a real exit.
        log::uninstall();
    }
    // Counted between the runs. A log that was truncated on opening would lose these lines, while
    // an appended one can only grow beyond them.
    auto const first_run_lines = log_messages(app_dir()).size();
    ConsoleHost host(app_dir());
    testing::aim_vehicle_database_at_closed_port(host);
    ASSERT_TRUE(setup(host));
    host.wait_for_tasks();
    EXPECT_GT(log_messages(app_dir()).size(), first_run_lines);
}

// ------------------------------------------------- the net-worth snapshot at start

struct SnapshotRow {
    std::string date;
    std::int64_t total_cents;
    std::string breakdown_json;
    // EXPECT_EQ on vectors of rows needs the equality, and the stream operator lets a failed
    // comparison print readable rows. The id and the creation time are not part of a row, since a
    // refresh may change them.
    friend bool operator==(SnapshotRow const&, SnapshotRow const&) = default;
    friend std::ostream& operator<<(std::ostream& out, SnapshotRow const& row) {
        return out << row.date << " " << row.total_cents << " " << row.breakdown_json;
    }
};

// Goes through the program's own serializer, so the expected text has the same key order and
// spacing as the stored text and can be compared as a plain string. Parts not named here keep
// their default values.
std::string breakdown_text(std::int64_t cash_cents, std::int64_t housing_cents) {
    return json::to_compact(
               db::net_worth::NetWorthBreakdown{.cash_cents = cash_cents, .housing_cents = housing_cents}.to_json())
        .value();
}

// What the profile holds before the start (as a killed process left it) and
// the snapshots after it.
struct SnapshotCase {
    // Becomes the test's name, so it must be unique and made of letters, digits and underscores.
    char const* name;
    // SQL statements, run in this order on a new database.
    std::vector<std::string> arrange;
    std::vector<SnapshotRow> after;
    // Asks for the stricter comparison, in which the rows must be the very same ones and not just
    // equal in date, total and breakdown.
    bool writes_nothing = false;
};

class StartupSnapshot : public Startup, public ::testing::WithParamInterface<SnapshotCase> {
protected:
    // Reads every column as text, so that two readings can be compared whole. The id and the
    // creation time are included because a row deleted and inserted again with equal values would
    // differ in them. Being static, it can be called from a lambda without a capture.
    static std::vector<std::vector<std::string>> rows(db::Connection& connection) {
        auto statement = connection
                             .prepare("SELECT id, snapshot_date, total_cents, breakdown_json, created_at "
                                      "FROM net_worth_snapshots ORDER BY snapshot_date")
                             .value();
        std::vector<std::vector<std::string>> all;
        // step() gives true while there is a row and false at the end. An empty table gives an
        // empty vector.
        while (statement.step().value())
            all.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2),
                           statement.column_text(3), statement.column_text(4)});
        return all;
    }
};

TEST_P(StartupSnapshot, IsRefreshedOnlyWhenItDisagreesWithAccountsAndAssets) {
    auto const& c = GetParam();
    fs::create_directories(app_dir());
    std::vector<std::vector<std::string>> before;
    {
        // Opening through open_database creates the tables that the statements insert into. The
        // block closes the connection before the start, so setup() opens the profile as a new
        // process would.
        auto connection = db::open_database(app_dir() / "lodra.db").value();
        for (auto const& sql : c.arrange) connection.execute_batch(sql).value();
        before = rows(connection);
    }
    ConsoleHost host(app_dir());
    testing::aim_vehicle_database_at_closed_port(host);
    ASSERT_TRUE(setup(host));
    host.wait_for_tasks();

    // Reads through the connection that the start registered, under its lock, instead of opening
    // the file a second time.
    auto const stored = host.states().get<storage::DbState>()->with_database(
        [](db::Connection& connection) -> Result<std::vector<std::vector<std::string>>> { return rows(connection); });
    ASSERT_TRUE(stored);
    std::vector<SnapshotRow> after;
    // Columns 1, 2 and 3 are date, total and breakdown. The total was read as text and is turned
    // back into a number here.
    for (auto const& row : *stored) after.push_back({row[1], std::stoll(row[2]), row[3]});
    EXPECT_EQ(after, c.after);
    if (c.writes_nothing) {
        // Rewriting a snapshot with the same figures would pass the comparison above; this one
        // catches it.
        EXPECT_EQ(*stored, before) << "ids and creation times stay too";
    }
}

// 100000 cents in a chequing account, which the breakdown counts as cash.
std::string const kChequing =
    "INSERT INTO accounts (name, institution, account_type, balance_cents) VALUES ('Chequing', 'Bank', 'chequing', "
    "100000)";
// 50000000 cents of real estate, which the breakdown counts as housing.
std::string const kHouse =
    "INSERT INTO passive_assets (name, asset_type, value_cents) VALUES ('House', 'real_estate', 50000000)";
// The values are pasted into the SQL unescaped, so they must not contain a single quote. The
// creation time is 08:00 on the given date, while the clock stands at 23:00 on the 17th, so a row
// written by the start can be told from an arranged one.
std::string snapshot(std::string const& date, std::int64_t total, std::string const& breakdown) {
    return "INSERT INTO net_worth_snapshots (total_cents, snapshot_date, breakdown_json, created_at) VALUES (" +
           std::to_string(total) + ", '" + date + "', '" + breakdown + "', '" + date + " 08:00:00')";
}

// With both items the total is 100000 + 50000000 = 50100000. A snapshot of 100000 disagrees with
// that and leads to a write on the 17th: a new row if the last one is from the 10th, an update if
// it is already today's. In "earlier_day_agrees" the row of the 10th already says 50100000, so
// today gets no row at all. An empty profile without snapshots counts as agreeing too.
INSTANTIATE_TEST_SUITE_P(
    Startup, StartupSnapshot,
    ::testing::Values(
        // Killed after the asset was stored, before its refresh: a new row
        // for today; the earlier day's stays as it was.
        SnapshotCase{"asset_stored_without_its_refresh",
                     {kChequing, snapshot("2026-12-10", 100000, breakdown_text(100000, 0)), kHouse},
                     {{"2026-12-10", 100000, breakdown_text(100000, 0)},
                      {"2026-12-17", 50100000, breakdown_text(100000, 50000000)}}},
        SnapshotCase{"todays_row_behind",
                     {kChequing, snapshot("2026-12-17", 100000, breakdown_text(100000, 0)), kHouse},
                     {{"2026-12-17", 50100000, breakdown_text(100000, 50000000)}}},
        SnapshotCase{
            "first_account_without_its_refresh", {kChequing}, {{"2026-12-17", 100000, breakdown_text(100000, 0)}}},
        SnapshotCase{"earlier_day_agrees",
                     {kChequing, kHouse, snapshot("2026-12-10", 50100000, breakdown_text(100000, 50000000))},
                     {{"2026-12-10", 50100000, breakdown_text(100000, 50000000)}},
                     true},
        SnapshotCase{"today_agrees",
                     {kChequing, snapshot("2026-12-17", 100000, breakdown_text(100000, 0))},
                     {{"2026-12-17", 100000, breakdown_text(100000, 0)}},
                     true},
        SnapshotCase{"nothing_recorded_and_nothing_owned", {}, {}, true}),
    [](auto const& info) { return std::string(info.param.name); });

// The start-ups that must stop: what is arranged in the temp folder, the
// data folder the host is given, and the fatal text.
struct FatalCase {
    char const* label;
    // Receives both folders because a case may need a host folder other than app_dir().
    std::function<fs::path(fs::path const& temp, fs::path const& app_dir)> arrange; // gives the host's folder
    ::testing::Matcher<std::string> text;
};

// Startup supplies the temp folder and the pinned clock, the interface supplies GetParam().
class StartupFatal : public Startup, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(StartupFatal, StopsWithTheStepsMessage) {
    auto const& c = GetParam();
    // The arrangement runs while the constructor's argument is evaluated, so the folder is in its
    // bad state before the host exists.
    ConsoleHost host(c.arrange(dir_.path(), app_dir()));
    auto const started = setup(host);
    // Has to stop the test on a success, as there is no error to read then.
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().text, c.text);
}

// Each case gets one step further than a host folder that cannot be made: first to reading the
// registry, then to selecting the default profile. StartsWith is used where the rest of the text
// comes from the system or a library, Eq where the whole message is the program's own.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFatal,
    ::testing::Values(FatalCase{"FolderThatCannotBeCreated",
                                [](fs::path const& temp, fs::path const&) {
                                    std::ofstream(temp / "blocker") << "x";
                                    // The parent is a regular file, so no folder can be created
                                    // below it.
                                    return temp / "blocker" / "data";
                                },
                                StartsWith("failed to create app data dir: ")},
                      FatalCase{"UnreadableRegistry",
                                [](fs::path const&, fs::path const& app_dir) {
                                    fs::create_directories(app_dir);
                                    std::ofstream(app_dir / "datasets.json") << "[{\"id\": ";
                                    return app_dir;
                                },
                                StartsWith("dataset registry is corrupt or unreadable: ")},
                      FatalCase{"RegistryWithoutTheDefaultProfile",
                                [](fs::path const&, fs::path const& app_dir) {
                                    fs::create_directories(app_dir);
                                    // Valid JSON, unlike the case before, so reading succeeds and
                                    // the start fails later, when the default profile is not in
                                    // the list.
                                    std::ofstream(app_dir / "datasets.json") << "[]";
                                    return app_dir;
                                },
                                Eq("failed to select the default dataset: Validation error: Unknown dataset: default")},
                      FatalCase{"UnopenableDefaultDatabase",
                                [](fs::path const&, fs::path const& app_dir) {
                                    fs::create_directories(app_dir / "lodra.db"); // a folder where the file belongs
                                    return app_dir;
                                },
                                StartsWith("failed to select the default dataset: Database error: ")}),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(Startup, AFatalRegistryLeavesOnlyTheMigrationLineInTheLog) {
    fs::create_directories(app_dir());
    std::ofstream(app_dir() / "datasets.json") << "[{\"id\": ";
    ConsoleHost host(app_dir());
    ASSERT_FALSE(setup(host));
    // Closes the log so that the file can be read in full. The migration line shows that the log
    // is installed before the registry is read, and the absence of others that the start went no
    // further.
    log::uninstall();
    EXPECT_THAT(log_messages(app_dir()), ElementsAre("No legacy application data to migrate"));
}

// ------------------------------------------------- the recurring apply at start-up

// A profile database behind a registered DbState, a host that records
// events, and the real log with the clock pinned to 2026-03-14.
class RecurringStartup : public ::testing::Test {
protected:
    // The lock guard is a temporary and is released at the end of the statement, so the apply can
    // take the lock later. Since log_ already exists here, what open_database logs is captured
    // too.
    RecurringStartup() : host_(dir_.path()) {
        state_->lock().value()->connection = db::open_database(dir_ / "lodra.db").value();
        host_.states().manage(state_);
    }

    // The lock is released on return while the reference lives on, so use it between applies and
    // not while one is running.
    db::Connection& db() { return *state_->lock().value()->connection; }

    // A failed statement ends this helper and marks the test as failed, but the test itself goes
    // on.
    void exec(std::string const& sql) { ASSERT_TRUE(db().execute_batch(sql)) << sql; }

    // A monthly template on the 5th, created on New Year's Day: January,
    // February and March are owed by 2026-03-14.
    void add_template_owing_three_months() {
        // The group comes before the category and the category before the template, as each row
        // refers to the one before it. The template gets no explicit id; as the first one it
        // becomes 1.
        exec("INSERT INTO budget_groups (id, name) VALUES (1, 'Home');"
             "INSERT INTO budget_categories (id, group_id, name, target_cents) VALUES (1, 1, 'Gym', 0);"
             "INSERT INTO recurring_expense_templates (merchant, amount_cents, budget_category_id, day_of_month, "
             "is_active, created_at, updated_at) VALUES ('Gym', 4500, 1, 5, 1, '2026-01-01 00:00:00', "
             "'2026-01-01 00:00:00');");
    }

    // Runs the apply and gives the log lines it wrote (opening the database
    // above logged its own).
    std::vector<std::string> apply() {
        // The lines are read straight after the call, so this relies on the host having finished
        // the task by the time the call returns.
        auto const earlier = log_.lines().size();
        apply_recurring_in_background(host_);
        auto lines = log_.lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(earlier), lines.end()};
    }

    testing::TempDir dir_;
    testing::LogCapture log_;
    // Shared between the fixture and the host, so a connection reset or a lock poisoned by a test
    // is what the apply meets.
    std::shared_ptr<storage::DbState> state_ = std::make_shared<storage::DbState>();
    // Declared last because its constructor takes the path of dir_, which must exist by then.
    testing::RecordingHost host_;
};

// "<level> <target>: <message>" of a whole log line.
std::string without_time(std::string const& line) { return line.substr(line.find(' ') + 1); }

TEST_F(RecurringStartup, OwedExpensesAreCreatedLoggedAndAnnouncedWithTheirCount) {
    add_template_owing_three_months();
    auto const lines = apply();

    ASSERT_THAT(lines, SizeIs(2));
    // The leading space is part of the level, which is padded to the width of ERROR. without_time
    // cuts at the first space and leaves the padding in place.
    EXPECT_EQ(without_time(lines[0]), " INFO lodra_lib: Background recurring apply: created 3 expense(s)");
    EXPECT_EQ(without_time(lines[1]), " INFO lodra_lib: Background recurring apply: no missing income");
    auto const events = host_.events();
    // One event carries the count of all three expenses. The income part created nothing and
    // therefore sends none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "recurring:applied");
    EXPECT_EQ(events[0].payload, OrderedJson(3));
}

TEST_F(RecurringStartup, AFailingExpenseApplyDoesNotStopTheIncomeApply) {
    add_template_owing_three_months();
    // The templates cannot even be listed; a failure of one template alone
    // would be skipped inside the apply instead.
    exec("ALTER TABLE recurring_expense_templates RENAME TO mislaid_templates;");
    auto const lines = apply();

    ASSERT_THAT(lines, SizeIs(2));
    // The missing table's name in the text shows that the arranged failure is the one that was
    // hit, and not some other.
    EXPECT_THAT(without_time(lines[0]), AllOf(StartsWith("ERROR lodra_lib: Background recurring apply failed: "),
                                              HasSubstr("recurring_expense_templates")));
    // The income part runs although the expense part ended with an error, since the two fail
    // independently.
    EXPECT_EQ(without_time(lines[1]), " INFO lodra_lib: Background recurring apply: no missing income");
    EXPECT_TRUE(host_.events().empty());
}

TEST_F(RecurringStartup, ATemplateThatFailsIsAFailureAndWhatWasCreatedIsStillAnnounced) {
    add_template_owing_three_months();
    // A template on a retired category cannot book; the Gym's months can.
    exec("INSERT INTO budget_categories (id, group_id, name, target_cents, deleted_at) "
         "VALUES (2, 1, 'Retired', 0, '2026-02-01 00:00:00');"
         "INSERT INTO recurring_expense_templates (merchant, amount_cents, budget_category_id, day_of_month, "
         "is_active, created_at, updated_at) VALUES ('Alarm', 900, 2, 5, 1, '2026-01-01 00:00:00', "
         "'2026-01-01 00:00:00');");
    auto const lines = apply();

    // The four lines are the skipped template, the expenses created from the other, the failure of
    // the apply as a whole, and the income part. The Alarm template owes three months as well but
    // is reported once, not once for each month.
    ASSERT_THAT(lines, SizeIs(4));
    // The number is the template's id: Gym was inserted first and has 1, Alarm has 2.
    EXPECT_EQ(without_time(lines[0]), "ERROR lodra_lib::db::recurring: Skipped recurring expense template 2: "
                                      "Validation error: Budget category not found");
    EXPECT_EQ(without_time(lines[1]), " INFO lodra_lib: Background recurring apply: created 3 expense(s)");
    EXPECT_EQ(without_time(lines[2]),
              "ERROR lodra_lib: Background recurring apply failed: Validation error: Budget category not found");
    EXPECT_EQ(without_time(lines[3]), " INFO lodra_lib: Background recurring apply: no missing income");
    auto const events = host_.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "recurring:applied");
    // Counts the three Gym expenses alone. The failure does not hold back the event for what was
    // stored.
    EXPECT_EQ(events[0].payload, OrderedJson(3));
}

TEST_F(RecurringStartup, APoisonedLockIsOneErrorLine) {
    // An exception that leaves the callback marks the lock as poisoned and still reaches the
    // caller, so it is caught here.
    try {
        (void)state_->with_database([](db::Connection&) -> Result<void> { throw std::runtime_error("bug"); });
    } catch (std::runtime_error const&) {}
    // Without this check a lock that was not poisoned would show up further down as a confusing
    // mismatch of log lines.
    ASSERT_TRUE(state_->is_poisoned());
    auto const lines = apply();

    // One line and not two: both parts run under the same lock, so neither starts.
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_EQ(without_time(lines[0]), "ERROR lodra_lib: Failed to lock database for recurring apply: poisoned lock: "
                                      "another task failed inside");
    EXPECT_TRUE(host_.events().empty());
}

TEST_F(RecurringStartup, NoOpenDatabaseIsOneErrorLine) {
    // The state stays registered and lockable; it just holds no connection. The apply reports this
    // with the same line as a state that was never registered.
    state_->lock().value()->connection.reset();
    auto const lines = apply();

    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_EQ(without_time(lines[0]), "ERROR lodra_lib: No dataset selected; skipping background recurring apply");
    EXPECT_TRUE(host_.events().empty());
}

// A plain TEST, because the fixture registers a DbState in its constructor and this case needs a
// host without one.
TEST(RecurringStartupWithoutState, NoRegisteredStateIsOneErrorLine) {
    testing::TempDir dir;
    testing::LogCapture log;
    testing::RecordingHost host(dir.path());
    apply_recurring_in_background(host);

    ASSERT_THAT(log.lines(), SizeIs(1));
    EXPECT_EQ(without_time(log.lines()[0]),
              "ERROR lodra_lib: No dataset selected; skipping background recurring apply");
    EXPECT_TRUE(host.events().empty());
}

} // namespace
} // namespace lodra::app
