// "delete_all_data" end to end on a real profile database in a temp
// application-data folder: what goes, what stays, the row count in the log,
// and that a failing delete or commit leaves every table as it was.
#include "commands/danger_zone.hpp"

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "db/config.hpp"
#include "db/danger_zone.hpp"
#include "db/database.hpp"
#include "support/log_capture.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::danger_zone {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

// Fills a real database through SQL, runs the wipe on it, then inspects rows, files and captured
// log lines. World opens the database, shares its state with a host and offers query helpers that
// go through that same state, so the tests read what the command really left behind. The wipe
// commits the emptied tables first and removes the profile's folders afterwards. The failure tests
// rest on that order: an error up to the commit leaves rows and folders in place, while a later
// one is reported with the rows already gone.
constexpr char const* kPoisoned = "poisoned lock: another task failed inside";

// One linked row in every table that the wipe empties, in an order that
// satisfies the foreign keys.
constexpr char const* kOneOfEverything = R"sql(
INSERT INTO budget_groups (name) VALUES ('Home');
INSERT INTO budget_categories (group_id, name, target_cents) VALUES (1, 'Rent', 100000);
INSERT INTO accounts (name, institution, account_type) VALUES ('Chequing', 'Bank', 'chequing');
INSERT INTO expenses (merchant, amount_cents, budget_category_id, date, account_id)
    VALUES ('Landlord', 100000, 1, '2026-03-01', 1);
INSERT INTO merchant_category_hints (merchant, budget_category_id) VALUES ('Landlord', 1);
INSERT INTO recurring_expense_templates (merchant, amount_cents, budget_category_id, day_of_month)
    VALUES ('Landlord', 100000, 1, 1);
INSERT INTO income_sources (name, income_type) VALUES ('Job', 'employment');
INSERT INTO recurring_income_templates (source_id, amount_cents, day_of_month, account_id) VALUES (1, 500000, 15, 1);
INSERT INTO income_entries (source_id, amount_cents, date, month, account_id, recurring_income_template_id)
    VALUES (1, 500000, '2026-03-15', '2026-03', 1, 1);
INSERT INTO vehicles (nickname) VALUES ('Car');
INSERT INTO maintenance_tasks (vehicle_id, task_type_key) VALUES (1, 'oil_change');
INSERT INTO maintenance_service_logs (vehicle_id, task_id, service_date, odometer_km) VALUES (1, 1, '2026-01-10', 12000);
INSERT INTO chat_conversations (title) VALUES ('Budget');
INSERT INTO chat_messages (conversation_id, role, content) VALUES (1, 'user', 'Hello');
INSERT INTO passive_assets (name, asset_type, value_cents) VALUES ('House', 'real_estate', 1);
INSERT INTO net_worth_snapshots (total_cents, snapshot_date, breakdown_json) VALUES (1, '2026-03-01', '{}');
INSERT INTO projects (name, target_cents) VALUES ('Trip', 200000);
INSERT INTO project_contributions (project_id, account_id, amount_cents, source, date)
    VALUES (1, 1, 5000, 'manual', '2026-03-02');
INSERT INTO project_images (project_id, image_bytes, mime_type, original_filename, byte_size)
    VALUES (1, x'89504E47', 'image/png', 'a.png', 4);
INSERT INTO audit_log (entity_type, entity_id, action) VALUES ('account', 1, 'create');
)sql";

// More rows in a few tables, so the total differs from a row per table.
constexpr char const* kSomeMore = R"sql(
INSERT INTO audit_log (entity_type, entity_id, action) VALUES ('expense', 1, 'create'), ('expense', 1, 'update');
INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) VALUES ('Cafe', 450, 1, '2026-03-03');
INSERT INTO chat_messages (conversation_id, role, content) VALUES (1, 'assistant', 'Hi');
INSERT INTO accounts (name, institution, account_type) VALUES ('Savings', 'Bank', 'savings');
)sql";

// The temporary stream closes at the end of the statement, so the bytes are on file when this
// returns. The parent folder must exist: a stream does not create it, and by default a failed open
// raises nothing.
void write_bytes(fs::path const& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// The active profile "default" with its database open, and other files of
// the installation around it.
struct World {
    // Declared first because the host is built from its path, and so destroyed last, after the
    // host and this struct's hold on the state.
    testing::TempDir app;
    testing::RecordingHost host{app.path()};
    // The host manages this same object, so a command that is given only the host, as in the
    // dispatch test, wipes the database that the helpers below fill and count.
    std::shared_ptr<storage::DbState> state = host.manage(std::make_shared<storage::DbState>());

    World() {
        // The guard is held to the end of the constructor, which is why nothing here goes through
        // on_db: that would ask for the state while it is still locked.
        auto guard = state->lock().value();
        guard->dataset_id = "default";
        guard->connection = db::open_dataset_database(app.path()).value();
        fs::create_directories(app / "profiles");
        write_bytes(app / "profiles" / "account-a.json", "{}");
        write_bytes(app / "profiles" / "account-b.json", "{}");
        write_bytes(app / "profiles" / "avatars.db", "pictures");
        write_bytes(app / "datasets.json", "[]");
        // A statement picture pasted for an import.
        fs::create_directories(app / "imports");
        write_bytes(app / "imports" / "paste-1-0.png", "a statement");
    }

    // Every helper below reaches the connection through this call, so each takes the state for one
    // piece of work and gives it back before the next.
    template <typename Work>
    auto on_db(Work&& work) {
        return state->with_database(std::forward<Work>(work));
    }

    void run(std::string const& sql) {
        on_db([&](db::Connection& c) { return c.execute_batch(sql); }).value();
    }

    // Reads the first column of the first row and ignores whether step found one, so the query
    // must yield a row. COUNT and MAX do so even on an empty table.
    std::int64_t count(std::string const& sql) {
        return on_db([&](db::Connection& c) -> Result<std::int64_t> {
                   auto statement = TRY(c.prepare(sql));
                   TRY(statement.step());
                   return statement.column_int64(0);
               })
            .value();
    }

    // Every table of the schema, SQLite's own aside, by name.
    std::set<std::string> schema_tables() {
        return on_db([](db::Connection& c) -> Result<std::set<std::string>> {
                   // An underscore in LIKE matches any single character, so it is escaped to mean
                   // itself. The filter drops tables such as sqlite_sequence, which SQLite creates
                   // for AUTOINCREMENT and which neither list should have to name.
                   auto statement = TRY(c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                  "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
                   std::set<std::string> names;
                   while (TRY(statement.step())) names.insert(statement.column_text(0));
                   return names;
               })
            .value();
    }

    // The row count of every table of the schema but the kept ones, taken
    // from the schema itself rather than from the wipe's own list.
    std::map<std::string, std::int64_t> table_counts() {
        std::map<std::string, std::int64_t> counts;
        // schema_tables has returned a finished set by now, so count does not run inside another
        // query's callback.
        for (auto const& table : schema_tables()) {
            if (std::ranges::find(db::danger_zone::kKeptTables, table) != db::danger_zone::kKeptTables.end()) continue;
            counts[table] = count("SELECT COUNT(*) FROM \"" + table + "\"");
        }
        return counts;
    }

    // Kept tables are left out of the sum, so configuration and schema version rows never show up
    // in the figure compared with the log.
    std::int64_t total_rows() {
        std::int64_t total = 0;
        for (auto const& [table, rows] : table_counts()) total += rows;
        return total;
    }

    // The exception leaves with_database while the state is in use, which marks the lock as
    // poisoned. It is caught here so that the test can go on and see how the next caller is
    // refused.
    void poison() {
        try {
            (void)state->with_database([](db::Connection&) -> Result<void> { throw std::runtime_error("bug"); });
        } catch (std::runtime_error const&) {}
    }
};

// Spells out the expected message in one place; the row count is the sum over all wiped tables,
// not the number of tables.
std::string wipe_line(std::int64_t rows) {
    return "Danger Zone wipe complete: " + std::to_string(rows) + " rows deleted";
}

TEST(DangerZone, EmptiesEveryDataTableAndKeepsConfigSchemaAndOtherFiles) {
    World world;
    world.run(kOneOfEverything);
    world.run(kSomeMore);
    world.on_db([](db::Connection& c) { return db::config::set_config(c, "onboarding_completed", "true"); }).value();
    auto const rows_before = world.total_rows();
    // The first script adds one row to each of 20 tables and the second adds 5 more: two audit
    // entries, an expense, a chat message and an account. The configuration value set just above
    // is not counted.
    ASSERT_EQ(rows_before, 25);
    // Every table holds a row first, so "empty afterwards" tests each one.
    for (auto const& [table, rows] : world.table_counts()) ASSERT_GT(rows, 0) << table << " has no row to wipe";
    // Counts indexes and triggers as well as tables, so a wipe that dropped and rebuilt only the
    // tables would show.
    auto const schema_objects = world.count("SELECT COUNT(*) FROM sqlite_master");
    // Created after the setup and before the wipe, so the captured messages include those of the
    // call under test.
    testing::LogCapture log;

    ASSERT_TRUE(delete_all_data(world.host, *world.state));

    for (auto const& [table, rows] : world.table_counts()) EXPECT_EQ(rows, 0) << table;
    EXPECT_EQ(world
                  .on_db([](db::Connection& c) -> Result<std::optional<std::string>> {
                      return db::config::get_config(c, "onboarding_completed");
                  })
                  .value(),
              "true");
    EXPECT_EQ(world.count("SELECT COUNT(*) FROM schema_version"), 28);
    EXPECT_EQ(world.count("SELECT COUNT(*) FROM sqlite_master"), schema_objects) << "tables and indexes stay";
    EXPECT_THAT(log.messages(), Contains(wipe_line(rows_before)));
    auto const lines = log.lines();
    // The line is checked with its level and target too, and with a literal 25, so it does not
    // depend on the helper that computed rows_before.
    EXPECT_THAT(lines, Contains(::testing::HasSubstr(" INFO lodra_lib::commands::danger_zone: " + wipe_line(25))));
    EXPECT_FALSE(fs::exists(world.app / "profiles")) << "every account's documents and pictures go";
    EXPECT_FALSE(fs::exists(world.app / "imports")) << "pasted statement pictures go";
    EXPECT_TRUE(fs::exists(world.app / "datasets.json"));
    EXPECT_TRUE(fs::exists(world.app / "lodra.db"));
    // The integrity check gives the single row "ok" for a sound file and a row per problem
    // otherwise, so exactly one match is expected.
    EXPECT_EQ(world.count("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
}

// A table added to the schema must be added to the wipe (in foreign-key
// order) or to the kept tables; forgetting both lists, or naming a table in
// both, fails here.
TEST(DangerZone, EveryTableOfTheSchemaIsWipedOrKeptAndNoneIsBoth) {
    World world;
    std::set<std::string> const wiped(db::danger_zone::kWipedTables.begin(), db::danger_zone::kWipedTables.end());
    std::set<std::string> const kept(db::danger_zone::kKeptTables.begin(), db::danger_zone::kKeptTables.end());
    // Building a set drops repeats, so a table named twice makes the set smaller than the list it
    // came from.
    EXPECT_EQ(wiped.size(), db::danger_zone::kWipedTables.size()) << "a table is named twice";

    std::set<std::string> listed = wiped;
    // insert reports false when the name is already there, which at this point means that the
    // wiped list has it.
    for (auto const& table : kept) EXPECT_TRUE(listed.insert(table).second) << table << " is both wiped and kept";
    // Equality works both ways: it catches a schema table that neither list names and a listed
    // name that the schema no longer has.
    EXPECT_EQ(world.schema_tables(), listed);
}

TEST(DangerZone, NewRowsContinueAutoincrementIdsButBudgetIdsStartAgain) {
    World world;
    world.run(kOneOfEverything);
    world.run(kSomeMore); // accounts 1 and 2, expenses 1 and 2
    ASSERT_TRUE(delete_all_data(world.host, *world.state));

    world.run("INSERT INTO budget_groups (name) VALUES ('New')");
    // Group 1 exists only because budget ids start again; the expense below relies on category 1
    // in the same way. Had the ids continued, these foreign keys would point at nothing.
    world.run("INSERT INTO budget_categories (group_id, name, target_cents) VALUES (1, 'New', 1)");
    world.run("INSERT INTO accounts (name, institution, account_type) VALUES ('New', 'Bank', 'chequing')");
    world.run(
        "INSERT INTO expenses (merchant, amount_cents, budget_category_id, date) VALUES ('New', 1, 1, '2026-03-05')");
    world.run("INSERT INTO projects (name, target_cents) VALUES ('New', 1)");
    EXPECT_EQ(world.count("SELECT MAX(id) FROM budget_groups"), 1);
    EXPECT_EQ(world.count("SELECT MAX(id) FROM budget_categories"), 1);
    // Accounts 1 and 2 were deleted, yet the new one gets 3, because AUTOINCREMENT remembers the
    // highest id ever used. Expenses go from 2 to 3 and projects from 1 to 2 by the same rule.
    EXPECT_EQ(world.count("SELECT MAX(id) FROM accounts"), 3);
    EXPECT_EQ(world.count("SELECT MAX(id) FROM expenses"), 3);
    EXPECT_EQ(world.count("SELECT MAX(id) FROM projects"), 2);
}

TEST(DangerZone, CompactsTheFileAndLeavesNoDeletedPagesInTheLog) {
    World world;
    world.run(kOneOfEverything);
    // Each of the 3000 rows carries 500 random bytes as 1000 hex characters, about 3 MB in all, so
    // that the file is far larger than an empty schema needs.
    world.run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
              "INSERT INTO audit_log (entity_type, entity_id, action, new_value) "
              "SELECT 'expense', i, 'create', hex(randomblob(500)) FROM n");
    // Moves the new pages from the write-ahead log into the main file; otherwise size_before could
    // miss most of them and the comparison would mean little.
    world.run("PRAGMA wal_checkpoint(TRUNCATE)");
    auto const size_before = fs::file_size(world.app / "lodra.db");

    ASSERT_TRUE(delete_all_data(world.host, *world.state));

    EXPECT_LT(fs::file_size(world.app / "lodra.db"), size_before / 4);
    // file_size throws for a missing file, so the log must still exist, as it does while the
    // connection is open, but hold no bytes. Deleted rows could otherwise still be read from it.
    EXPECT_EQ(fs::file_size(world.app / "lodra.db-wal"), 0u);
    // Pages on the free list would be emptied space still held inside the file; zero means that it
    // was given back.
    EXPECT_EQ(world.count("SELECT freelist_count FROM pragma_freelist_count"), 0);
}

TEST(DangerZone, AnEmptyDatabaseLogsZeroAndStillRemovesProfiles) {
    World world;
    testing::LogCapture log;
    ASSERT_TRUE(delete_all_data(world.host, *world.state));
    EXPECT_THAT(log.messages(), Contains(wipe_line(0)));
    EXPECT_FALSE(fs::exists(world.app / "profiles"));

    // And again, with the folder already gone.
    ASSERT_TRUE(delete_all_data(world.host, *world.state));
}

struct FailureCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and must differ between cases.
    char const* name;
    char const* setup_sql; // makes one statement of the wipe fail
    // The bare SQLite text, either from RAISE or from the engine itself, which the command passes
    // on as a database error.
    char const* message;
};

class DangerZoneFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DangerZoneFailure, LeavesEveryTableAndTheProfilesFolderAsTheyWere) {
    World world;
    world.run(kOneOfEverything);
    world.run(kSomeMore);
    world.run(GetParam().setup_sql);
    // Taken after the setup SQL, so a table which that script adds, such as "holds", is part of
    // the comparison as well.
    auto const before = world.table_counts();
    testing::LogCapture log;

    auto const failed = delete_all_data(world.host, *world.state);

    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::database(GetParam().message));
    // Comparing whole maps also catches rows lost from tables that were emptied before the failing
    // statement.
    EXPECT_EQ(world.table_counts(), before);
    EXPECT_TRUE(fs::exists(world.app / "profiles" / "avatars.db"));
    EXPECT_TRUE(fs::exists(world.app / "imports" / "paste-1-0.png"));
    EXPECT_THAT(log.messages(), Not(Contains(::testing::StartsWith("Danger Zone wipe complete"))));
    // The connection is usable and outside any transaction.
    world.run("INSERT INTO budget_groups (name) VALUES ('after')");
}

// RAISE(ABORT) undoes only its own statement, so the eighteen earlier deletes come back only if
// the wipe rolls back its transaction. In the second case "holds" is unknown to the wipe and its
// row still points at account 1; deleting that account is allowed at first because the check is
// deferred, and COMMIT then refuses.
INSTANTIATE_TEST_SUITE_P(
    Cases, DangerZoneFailure,
    ::testing::Values(
        // The nineteenth statement fails after eighteen tables were emptied.
        FailureCase{"failing_delete",
                    "CREATE TRIGGER keep_accounts BEFORE DELETE ON accounts "
                    "BEGIN SELECT RAISE(ABORT, 'accounts are kept'); END;",
                    "accounts are kept"},
        // Every statement passes; the deferred check fails the commit.
        FailureCase{"failing_commit",
                    "CREATE TABLE holds (account_id INTEGER REFERENCES accounts(id) DEFERRABLE INITIALLY DEFERRED);"
                    "INSERT INTO holds VALUES (1);",
                    "FOREIGN KEY constraint failed"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DangerZone, RefusesWithoutAnOpenDatabaseOrWithAPoisonedLock) {
    {
        World world;
        // The temporary guard is released at the end of this statement, so the command can lock
        // the state on the next line.
        world.state->lock().value()->connection.reset();
        auto const refused = delete_all_data(world.host, *world.state);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::not_configured());
        EXPECT_TRUE(fs::exists(world.app / "profiles"));
    }
    {
        World world;
        world.run(kOneOfEverything);
        world.poison();
        auto const refused = delete_all_data(world.host, *world.state);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::database(kPoisoned));
        // The folder is still there, which shows that the refusal comes before any file is
        // removed.
        EXPECT_TRUE(fs::exists(world.app / "profiles"));
    }
}

TEST(DangerZone, RemovesTheActiveProfilesPastedStatementsOnly) {
    World world;
    // The active profile is "default", whose folders lie directly under the application folder, so
    // this one belongs to another profile and must survive.
    auto const other = world.app / "datasets" / "abc" / "imports";
    fs::create_directories(other);
    write_bytes(other / "paste-2-0.jpg", "another profile's statement");
    // The default profile's "imports" is a link to a folder elsewhere.
    testing::TempDir elsewhere;
    write_bytes(elsewhere / "kept.png", "not the profile's");
    // World has already made a real folder of this name, and a link cannot be created over it.
    fs::remove_all(world.app / "imports");
    fs::create_directory_symlink(elsewhere.path(), world.app / "imports");

    ASSERT_TRUE(delete_all_data(world.host, *world.state));

    // symlink_status looks at the link itself. Plain exists would follow it, and would also report
    // a leftover link with a missing target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.app / "imports")));
    EXPECT_TRUE(fs::exists(elsewhere / "kept.png")) << "a link is removed, not followed";
    EXPECT_TRUE(fs::exists(other / "paste-2-0.jpg"));
}

// After the commit the data is gone whatever follows; the reply still says
// what went wrong.
TEST(DangerZone, FailuresAfterTheWipeAreRepliedWithTheDataAlreadyGone) {
    {
        World world;
        world.run(kOneOfEverything);
        // Only the folder lookup fails. The database is reached through the state, so the rows are
        // deleted and committed before the error comes up.
        world.host.set_app_data_dir_error(AppError::file("Failed to resolve app data dir: no home"));
        auto const failed = delete_all_data(world.host, *world.state);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), AppError::file("Failed to resolve app data dir: no home"));
        EXPECT_EQ(world.total_rows(), 0);
        EXPECT_TRUE(fs::exists(world.app / "profiles"));
    }
    {
        // A folder path the system refuses to look at (a name over NAME_MAX).
        World world;
        auto const unreachable = world.app / std::string(300, 'x');
        // A second host supplies the bad path while the state is still World's, so the wipe runs
        // on the good database and only the removal of files meets the 300-character name.
        testing::RecordingHost host(unreachable);
        auto const failed = delete_all_data(host, *world.state);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), AppError::file("Failed to delete profiles: File name too long"));
        EXPECT_EQ(world.total_rows(), 0);
    }
}

TEST(DangerZone, RepliesNullToThePage) {
    World world;
    world.run(kOneOfEverything);
    // The reply may come from another thread, so the test waits on a future instead of reading a
    // variable. The promise is captured by reference and must outlive the reply, which the
    // blocking get() below ensures.
    std::promise<std::pair<ReplyStatus, std::string>> answered;
    ASSERT_TRUE(dispatch("delete_all_data", Payload(), world.host, Reply([&](ReplyStatus status, std::string text) {
                             answered.set_value({status, std::move(text)});
                         })));
    // The command has no value to return, and the page receives that as the JSON text null, not as
    // an empty string.
    EXPECT_EQ(answered.get_future().get(), std::pair(ReplyStatus::Resolved, std::string("null")));
    EXPECT_EQ(world.total_rows(), 0);
}

} // namespace
} // namespace lodra::commands::danger_zone
