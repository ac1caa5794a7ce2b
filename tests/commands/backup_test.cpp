// "export_backup" and "import_backup" end to end: a temp application-data
// folder with real profile databases, a recording host, scripted dialogs.
// The database-layer details (torn copies, rollback steps, kills) are in
// tests/db/backup_test.cpp; here: the dialogs, the locks, the location rule,
// the replies and the log lines.
#include "commands/backup.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "db/backup.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "platform/dialogs.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"
#include "support/log_capture.hpp"
#include "support/named_pipe.hpp"
#include "support/recording_host.hpp"
#include "support/schema_texts.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::backup {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;

constexpr char const* kPoisoned = "poisoned lock: another task failed inside";

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// the function returns.
void write_bytes(fs::path const& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Joins the names of all budget groups with commas, so one string tells which database is being
// read and whether rows were added. It relies on the migrations leaving the table empty: a profile
// with one inserted group reads "old", not "something,old".
std::string marker_of(db::Connection& connection) {
    auto statement = connection.prepare("SELECT group_concat(name, ',') FROM budget_groups");
    if (!statement || !statement->step().value_or(false)) return "(unreadable)";
    return statement->column_text(0);
}

// A profile database file named by its budget group, at an optional older
// schema version.
void make_backup(fs::path const& file, std::string_view marker,
                 std::size_t versions = static_cast<std::size_t>(db::kLatestSchemaVersion)) {
    fs::create_directories(file.parent_path());
    auto connection = db::Connection::open(file).value();
    // Applies the first migrations in order, so 5 leaves a database at version 5. The table that
    // takes the marker already exists by then.
    db::apply_migrations(connection, db::MIGRATIONS.first(versions)).value();
    connection.execute("INSERT INTO budget_groups (name) VALUES (?1)", marker).value();
}

// One installation with scripted dialogs; activate() opens a profile as the
// switch would.
struct World {
    testing::TempDir app;
    testing::TempDir outside; // somewhere the person keeps files
    // Built from app.path(), so app has to be declared above it.
    testing::RecordingHost host{app.path()};
    // The host and the test hold the same state object, so the tests can look at, replace or
    // poison exactly what the commands use.
    std::shared_ptr<storage::DbState> state = host.manage(std::make_shared<storage::DbState>());
    // An answer given with answer_next() serves one dialog; a dialog with no answer waiting counts
    // as cancelled.
    std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();

    World() { host.states().manage<platform::DialogService>(dialogs); }

    // The "default" profile lives in the application-data folder itself, any other id in
    // datasets/<id> below it. The database is opened and marked first; the id and the connection
    // are then set under one lock, so they cannot be seen out of step.
    fs::path activate(std::string const& id = "default", std::string_view marker = "old") {
        auto const folder = lodra::storage::datasets::dataset_dir(app.path(), id);
        auto connection = db::open_dataset_database(folder).value();
        connection.execute("INSERT INTO budget_groups (name) VALUES (?1)", marker).value();
        auto guard = state->lock().value();
        guard->dataset_id = id;
        guard->connection = std::move(connection);
        return folder / "lodra.db";
    }

    // Reads through the same locked access as the commands. "(none)" means the access itself
    // failed, while "(unreadable)" comes from a query that failed on an open database.
    std::string serving() {
        return state->with_database([](db::Connection& c) -> Result<std::string> { return marker_of(c); })
            .value_or("(none)");
    }

    std::int64_t schema_version() { return state->with_database(&db::current_schema_version).value(); }

    // Lets an exception escape from work done under the state's lock, which marks the lock as
    // poisoned for later users. The exception is caught here so that the test can go on to call a
    // command.
    void poison() {
        try {
            (void)state->with_database([](db::Connection&) -> Result<void> { throw std::runtime_error("bug"); });
        } catch (std::runtime_error const&) {}
    }
};

std::vector<platform::FileFilter> const kExpectedFilters{{"SQLite Database", {"db"}}};

// ================================================================= export

TEST(BackupExport, AsksForAFileWithTheFilterAndTodaysNameAndRepliesNullWhenCancelled) {
    World world;
    world.activate();
    // Fixes the date in the suggested name. Noon UTC falls on the same day in any zone less than
    // twelve hours away, and the expected name shows month and day padded to two digits.
    clock::ScopedPin pin(std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + std::chrono::hours{12});

    auto const reply = export_backup(world.host);

    ASSERT_TRUE(reply);
    // Cancelling is a success that holds no value, not an error, so the outer Result is checked
    // first and then the optional inside it.
    EXPECT_FALSE(*reply);
    auto const requests = world.dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].default_name, "lodra-backup-2026-03-07.db");
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "SQLite Database");
    EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"db"});
    EXPECT_TRUE(fs::is_empty(world.outside.path()));
}

TEST(BackupExport, WritesTheActiveProfileToTheChosenFileAndLogsIt) {
    testing::LogCapture log;
    World world;
    world.activate("default", "mine");
    // The space in the name checks that the path reaches the database layer and the log line
    // unaltered.
    auto const chosen = world.outside / "saved backup.db";
    world.dialogs->answer_next(chosen);

    auto const reply = export_backup(world.host);

    ASSERT_TRUE(reply) << reply.error().message();
    ASSERT_TRUE(*reply);
    EXPECT_EQ((*reply)->path, chosen.string());
    EXPECT_EQ(json::to_compact((*reply)->to_json()).value(), R"({"path":")" + chosen.string() + R"("})");
    // Opened the way a restore opens its candidate, so the export is shown to be readable by the
    // import side as well.
    auto copy = db::backup::open_candidate(chosen).value();
    EXPECT_EQ(marker_of(copy), "mine");
    EXPECT_TRUE(db::backup::is_usable_backup(chosen));
    EXPECT_THAT(log.messages(), Contains("Database backup exported to " + chosen.string()));
    EXPECT_EQ(world.serving(), "mine");
}

TEST(BackupExport, AnExportTakenWhileAnotherThreadKeepsWritingPassesIntegrityCheck) {
    World world;
    world.activate();
    std::atomic<bool> stop{false};
    // Writes without pause through the shared state, so the exports have to copy a database that
    // is changing. Each row carries 2000 random bytes as 4000 hex digits, enough to make the file
    // grow by about a page per insert.
    std::thread writer([&] {
        while (!stop) {
            (void)world.state->with_database([](db::Connection& c) -> Result<void> {
                TRY(c.execute("INSERT INTO audit_log (entity_type, entity_id, action, new_value) "
                              "VALUES ('expense', 1, 'create', hex(randomblob(2000)))"));
                return {};
            });
        }
    });
    for (int round = 0; round < 6; ++round) {
        auto const chosen = world.outside / ("round-" + std::to_string(round) + ".db");
        world.dialogs->answer_next(chosen);
        ASSERT_TRUE(export_backup(world.host)) << round;
        // Checked in each round, since a torn copy depends on timing and one export could succeed
        // by luck.
        EXPECT_TRUE(db::backup::is_usable_backup(chosen)) << round;
    }
    // The flag must be set before the join, or the writer would loop forever and the join would
    // never return.
    stop = true;
    writer.join();
}

// The dialog may stay open a long time; a profile switch meanwhile must not
// put another profile's data in the file the person named.
class SwitchingDialogs final : public platform::DialogService {
public:
    explicit SwitchingDialogs(std::function<void()> on_save, fs::path answer)
        : on_save_(std::move(on_save)), answer_(std::move(answer)) {}
    std::optional<fs::path> pick_file_to_open(std::vector<platform::FileFilter> const&) override { return {}; }
    std::optional<fs::path> pick_file_to_save(std::vector<platform::FileFilter> const&, std::string const&) override {
        // Runs while export_backup is waiting for the dialog, which is the moment a profile switch
        // has to be simulated. The callback takes the state's lock itself, so the export must not
        // hold that lock while a dialog is open.
        on_save_();
        return answer_;
    }

private:
    std::function<void()> on_save_;
    fs::path answer_;
};

TEST(BackupExport, RefusesWhenTheActiveProfileChangedWhileTheDialogWasOpen) {
    testing::TempDir app;
    testing::TempDir outside;
    testing::RecordingHost host(app.path());
    auto state = host.manage(std::make_shared<storage::DbState>());
    // Replaces the id and the connection under one lock, as a switch does. Called first for
    // "default" and then, from inside the dialog, for "other".
    auto const open = [&](std::string const& id) {
        auto guard = state->lock().value();
        guard->dataset_id = id;
        guard->connection = db::open_dataset_database(lodra::storage::datasets::dataset_dir(app.path(), id)).value();
    };
    open("default");
    host.states().manage<platform::DialogService>(
        std::make_shared<SwitchingDialogs>([&] { open("other"); }, outside / "x.db"));

    auto const refused = export_backup(host);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::file("Failed to copy database: the active profile changed during the export"));
    // The refusal has to come before the file is created; even an empty file would look like a
    // backup to the person who chose the name.
    EXPECT_FALSE(fs::exists(outside / "x.db"));
}

TEST(BackupExport, RefusalsAndFailures) {
    {
        SCOPED_TRACE("no profile open: no dialog");
        World world;
        auto const refused = export_backup(world.host);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::not_configured());
        // No recorded request shows that the profile is checked before the person is asked for a
        // file name.
        EXPECT_TRUE(world.dialogs->requests().empty());
    }
    {
        SCOPED_TRACE("poisoned lock");
        World world;
        world.activate();
        world.poison();
        auto const refused = export_backup(world.host);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::database(kPoisoned));
        EXPECT_TRUE(world.dialogs->requests().empty());
    }
    {
        SCOPED_TRACE("app folder unresolvable");
        World world;
        world.activate();
        // Set after activate(), which uses the folder's path directly, so the profile is open and
        // just the command's own lookup fails.
        world.host.set_app_data_dir_error(AppError::file("Failed to resolve app data dir: no home"));
        auto const refused = export_backup(world.host);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::file("Failed to resolve app data dir: no home"));
    }
    // The log and the shared-memory file belong to the open database as much as the main file
    // does, so writing a copy over any of the three would damage it.
    for (char const* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(std::string("the open database itself") + suffix);
        World world;
        auto database = world.activate();
        // += appends to the file name without a separator, giving "lodra.db-wal", where /= would
        // have named a file inside a folder.
        world.dialogs->answer_next(database += suffix);
        auto const refused = export_backup(world.host);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  AppError::file("Failed to copy database: the chosen file is the profile's open database"));
        EXPECT_EQ(world.serving(), "old");
    }
    {
        SCOPED_TRACE("chosen folder missing");
        World world;
        world.activate();
        world.dialogs->answer_next(world.outside / "gone" / "x.db");
        auto const failed = export_backup(world.host);
        ASSERT_FALSE(failed);
        // The text after the colon is SQLite's own message for a file it cannot open; the export
        // does not create the missing folder.
        EXPECT_EQ(failed.error(), AppError::file("Failed to copy database: unable to open database file"));
    }
}

// ================================================================= import

TEST(RestoreImport, ACancelledDialogRepliesFalseAndChangesNothing) {
    World world;
    world.activate();
    auto const reply = import_backup(world.host);
    ASSERT_TRUE(reply);
    // Unlike the export, which answers null, a cancelled import answers false.
    EXPECT_FALSE(*reply);
    auto const requests = world.dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "SQLite Database");
    EXPECT_EQ(world.serving(), "old");
}

TEST(RestoreImport, AnOldSchemaBackupIsRestoredAtTheLatestVersion) {
    testing::LogCapture log;
    World world;
    auto const database = world.activate();
    auto const chosen = world.outside / "old.db";
    // Version 5 lacks every later migration, so the restore has to run versions 6 to 28 on the
    // copied data and still keep the marker.
    make_backup(chosen, "restored", 5);
    world.dialogs->answer_next(chosen);
    // The setup above runs migrations under the same log capture, so the lines present before the
    // import are counted and only the difference is judged.
    auto const v5_lines_before = std::ranges::count(log.messages(), "Applied migration v5");
    auto const v6_lines_before = std::ranges::count(log.messages(), "Applied migration v6");

    auto const reply = import_backup(world.host);

    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_TRUE(*reply);
    EXPECT_EQ(world.serving(), "restored");
    // Written as a number, so this line and the "(28)" in the newer_version case need changing
    // whenever a migration is added.
    EXPECT_EQ(world.schema_version(), 28);
    // The safety copy exists only for the time of the restore; one left behind would mean that the
    // restore did not finish its work.
    EXPECT_FALSE(fs::exists(db::backup::safety_copy_path(database)));
    EXPECT_THAT(log.messages(), Contains("Database restored from " + chosen.string()));
    EXPECT_EQ(std::ranges::count(log.messages(), "Applied migration v6"), v6_lines_before + 1);
    EXPECT_EQ(std::ranges::count(log.messages(), "Applied migration v5"), v5_lines_before)
        << "only the missing versions are applied; the check's reference schema logs nothing";
    EXPECT_EQ(world.state->lock().value()->dataset_id, "default") << "the active profile stays";
    EXPECT_TRUE(world.host.events().empty());
}

// make is a plain function pointer, so a lambda used here cannot capture anything; it gets the
// path where the candidate must be placed.
struct BadCandidate {
    char const* name;
    void (*make)(fs::path const& file);
    char const* reason; // as the WARN line gives it
};

class RestoreImportInvalid : public ::testing::TestWithParam<BadCandidate> {};

TEST_P(RestoreImportInvalid, IsRefusedAndTheActiveProfileIsUntouched) {
    testing::LogCapture log;
    World world;
    auto const database = world.activate();
    // The address of the open SQLite connection. Finding the same one afterwards shows that the
    // profile was not closed and opened again, which the marker alone would not tell.
    auto* const handle = world.state->lock().value()->connection->handle();
    auto const chosen = world.outside / "candidate.db";
    GetParam().make(chosen);
    world.dialogs->answer_next(chosen);

    // Opening a named pipe that has no writer can block without end, so the import runs under a
    // time limit and a hang becomes a failed test.
    auto const answered =
        testing::finishes_within(std::chrono::seconds(10), chosen, [&] { return import_backup(world.host); });

    ASSERT_TRUE(answered.has_value()) << "import_backup waited on the chosen file";
    auto const& refused = *answered;
    ASSERT_FALSE(refused);
    // The person gets the same message whatever is wrong with the file; the particular reason goes
    // to the log alone.
    EXPECT_EQ(refused.error(), AppError::file("Invalid backup file"));
    EXPECT_THAT(log.messages(), Contains(std::string("Backup file refused: ") + GetParam().reason));
    EXPECT_EQ(world.state->lock().value()->connection->handle(), handle);
    EXPECT_EQ(world.serving(), "old");
    EXPECT_EQ(world.schema_version(), db::kLatestSchemaVersion);
    EXPECT_FALSE(fs::exists(db::backup::safety_copy_path(database)));
}

// A whole backup with one statement run on it afterwards.
template <char const* Sql>
void backup_then(fs::path const& file) {
    make_backup(file, "x");
    // The connection is a temporary that lasts until the end of the statement, so the file is no
    // longer held open when the import reads it.
    db::Connection::open(file).value().execute_batch(Sql).value();
}

// Restored, it would delete every account at the next expense.
constexpr char kTrigger[] = "CREATE TRIGGER wipe AFTER INSERT ON expenses BEGIN DELETE FROM accounts; END";
// An array at namespace scope and not a pointer to a literal, because a template argument has to
// name an object with static storage. This makes each backup_then<...> an ordinary function that
// fits BadCandidate::make.
constexpr char kView[] = "CREATE VIEW spending AS SELECT * FROM expenses";
constexpr char kNewerVersion[] = "INSERT INTO schema_version (version, applied_at) VALUES (9999, datetime('now'))";

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreImportInvalid,
    ::testing::Values(
        BadCandidate{"text_named_db", [](fs::path const& f) { write_bytes(f, "not a database at all\n"); },
                     "its schema cannot be read: file is not a database"},
        BadCandidate{"missing", [](fs::path const&) {}, "it cannot be read: No such file or directory"},
        BadCandidate{"folder", [](fs::path const& f) { fs::create_directories(f); },
                     "it cannot be read: Is a directory"},
        // A regular file whose reads fail; root can read any file whatever
        // its permissions, so a permission fault would not show here.
        BadCandidate{"unreadable", [](fs::path const& f) { fs::create_symlink("/proc/self/mem", f); },
                     "it does not open as a database: disk I/O error"},
        BadCandidate{"named_pipe", [](fs::path const& f) { testing::NamedPipe pipe(f); },
                     "it cannot be read: not a regular file"},
        BadCandidate{"link_to_a_named_pipe",
                     [](fs::path const& f) {
                         testing::NamedPipe pipe(f.parent_path() / "pipe");
                         // The candidate is judged by what the link leads to: the link has to be
                         // followed before asking whether the file is a regular one.
                         fs::create_symlink(pipe.path(), f);
                     },
                     "it cannot be read: not a regular file"},
        BadCandidate{"truncated",
                     [](fs::path const& f) {
                         make_backup(f, "x");
                         // The first third keeps the SQLite header, so the file is still
                         // recognised as a database and fails for its lost pages, not with "file
                         // is not a database" as the text file does.
                         fs::resize_file(f, fs::file_size(f) / 3);
                     },
                     "its schema cannot be read: database disk image is malformed"},
        BadCandidate{"damaged",
                     [](fs::path const& f) {
                         make_backup(f, "x");
                         std::fstream file(f, std::ios::in | std::ios::out | std::ios::binary);
                         // Skips the first page, which carries the header, then spoils eight bytes
                         // in each later page: at 4112, 8208, 12304 and so on. The size stays the
                         // same, so this is damage inside the pages and not a short file.
                         for (std::streamoff at = 4096 + 16; at < static_cast<std::streamoff>(fs::file_size(f));
                              at += 4096) {
                             file.seekp(at);
                             file.write("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 8);
                         }
                     },
                     "its schema cannot be read: database disk image is malformed"},
        BadCandidate{"no_schema",
                     [](fs::path const& f) {
                         // A sound SQLite database that belongs to some other program, so passing
                         // as a database is not enough.
                         db::Connection::open(f).value().execute_batch("CREATE TABLE notes (text TEXT)").value();
                     },
                     "it has no schema_version table"},
        BadCandidate{"only_an_odd_budget_groups_table",
                     [](fs::path const& f) {
                         // Sharing a table name with a profile does not help: the schema_version
                         // table is looked for before any other table is compared.
                         db::Connection::open(f).value().execute_batch("CREATE TABLE budget_groups (x)").value();
                     },
                     "it has no schema_version table"},
        BadCandidate{"trigger", &backup_then<kTrigger>, "it holds a trigger \"wipe\""},
        BadCandidate{"view", &backup_then<kView>, "it holds a view \"spending\""},
        BadCandidate{"newer_version", &backup_then<kNewerVersion>,
                     "its schema version 9999 is newer than this program's (28)"},
        // Accepted once, it then failed to migrate ("table income_sources
        // already exists"); the rollback of such a failure is tested with
        // restore_database itself.
        BadCandidate{
            "table_of_a_later_version",
            [](fs::path const& f) {
                // At version 10 the table does not belong yet, though a later migration creates
                // one by this name. The tables must therefore be compared with the schema of the
                // backup's own version, not with the latest one.
                make_backup(f, "x", 10);
                db::Connection::open(f).value().execute_batch("CREATE TABLE income_sources (id INTEGER)").value();
            },
            "it holds an unknown table \"income_sources\""},
        BadCandidate{"pending_write_ahead_log",
                     [](fs::path const& f) {
                         make_backup(f, "x");
                         // The filler is no real write-ahead log, yet the backup is refused, so
                         // the check does not depend on SQLite being able to read the log.
                         // Ignoring the log could restore a database without its last changes.
                         write_bytes(f.string() + "-wal", std::string(4096, '\1'));
                     },
                     "a write-ahead log beside it holds changes that are not in the file"}),
    [](auto const& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- location rule

struct LocationCase {
    char const* name;
    char const* active; // active profile id
    char const* backup; // relative to the application-data folder, or "/abs"
    bool permitted;
};

class RestoreLocation : public ::testing::TestWithParam<LocationCase> {};

// Asks the rule directly, with no database, dialog or lock. The table's paths need not exist, so
// the answer must not depend on finding the files.
TEST_P(RestoreLocation, FollowsTheRule) {
    auto const& c = GetParam();
    fs::path const app = "/home/me/.local/share/lodra";
    auto const profile = lodra::storage::datasets::dataset_dir(app, c.active);
    // A relative entry is joined to the application folder: "datasets/abc/lodra.db" becomes
    // "/home/me/.local/share/lodra/datasets/abc/lodra.db".
    auto const backup_path = c.backup[0] == '/' ? fs::path(c.backup) : app / c.backup;
    EXPECT_EQ(is_permitted_restore_source(backup_path, profile / "lodra.db", app, profile), c.permitted);
}

// Outside the application folder everything listed is permitted. Inside it, the default profile
// may use files that are not under datasets, and another profile may use those in its own folder;
// the active database and its safety and staged copies are refused in both cases. Folder names are
// compared whole, so "datasets2" is not "datasets" and "abcd" is not "abc".
INSTANTIATE_TEST_SUITE_P(
    Table, RestoreLocation,
    ::testing::Values(LocationCase{"default_own_database", "default", "lodra.db", false},
                      LocationCase{"default_own_safety_copy", "default", "lodra.db.pre-restore", false},
                      LocationCase{"default_own_staged_copy", "default", "lodra.db.restoring", false},
                      LocationCase{"default_other_file_in_app_folder", "default", "old-backup.db", true},
                      LocationCase{"default_file_in_a_subfolder", "default", "exports/old.db", true},
                      LocationCase{"default_other_profile_database", "default", "datasets/abc/lodra.db", false},
                      LocationCase{"default_anything_under_datasets", "default", "datasets/x.db", false},
                      LocationCase{"default_datasets2_is_not_datasets", "default", "datasets2/x.db", true},
                      LocationCase{"default_outside", "default", "/home/me/Documents/lodra.db", true},
                      LocationCase{"profile_own_database", "abc", "datasets/abc/lodra.db", false},
                      LocationCase{"profile_own_safety_copy", "abc", "datasets/abc/lodra.db.pre-restore", false},
                      LocationCase{"profile_file_in_own_folder", "abc", "datasets/abc/saved.db", true},
                      LocationCase{"profile_other_profile", "abc", "datasets/xyz/lodra.db", false},
                      LocationCase{"profile_default_database", "abc", "lodra.db", false},
                      LocationCase{"profile_file_in_app_folder", "abc", "old-backup.db", false},
                      LocationCase{"profile_folder_prefix_only", "abc", "datasets/abcd/x.db", false},
                      LocationCase{"profile_outside", "abc", "/tmp/x.db", true}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(RestoreImport, RefusesAnotherProfilesDataEvenThroughALinkedFolder) {
    World world;
    // The application-data folder as the shell names it is a link; the
    // chosen path goes through the real folder.
    auto const link = world.outside / "link-to-app";
    fs::create_directory_symlink(world.app.path(), link);
    // A second host over the same state and dialogs, differing from world.host in the folder path
    // it reports. Compared as plain text, the chosen file would seem to lie outside the
    // application folder and be permitted.
    testing::RecordingHost host(link);
    host.manage(world.state);
    host.states().manage<platform::DialogService>(world.dialogs);
    world.activate("default");
    auto const other = world.app / "datasets" / "other" / "lodra.db";
    // A complete, valid backup, so its location is the only ground for refusing it.
    make_backup(other, "other profile");
    world.dialogs->answer_next(other);

    auto const refused = import_backup(host);

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::file("Cannot restore from a file inside another profile's data"));
    EXPECT_EQ(world.serving(), "old");
}

TEST(RestoreImport, RestoresFromTheAppFolderAndRefusesTheOwnDatabase) {
    World world;
    auto const database = world.activate();
    // Right after a write the profile's own file has its log beside it; the
    // location rule answers first all the same. (The checkpoint stands for
    // the earlier ones of a profile in use: it puts the schema in the file.)
    world.state
        ->with_database([](db::Connection& c) -> Result<void> {
            // TRUNCATE moves the log into the database and cuts it to zero bytes, so the size
            // asserted below can come only from the insert that follows.
            TRY(c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
            TRY(c.execute("INSERT INTO budget_groups (name) VALUES ('just written')"));
            return {};
        })
        .value();
    ASSERT_GT(fs::file_size(database.string() + "-wal"), 0u);
    world.dialogs->answer_next(database);
    auto const refused = import_backup(world.host);
    ASSERT_FALSE(refused);
    // The profile's own open database gets the same message as another profile's file.
    EXPECT_EQ(refused.error(), AppError::file("Cannot restore from a file inside another profile's data"));

    // The default profile may restore from other files in the application folder, so this one
    // differs from the refused one by its name and not by its folder.
    make_backup(world.app / "kept.db", "kept");
    world.dialogs->answer_next(world.app / "kept.db");
    auto const restored = import_backup(world.host);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_EQ(world.serving(), "kept");
}

// The default profile's database with its stored CREATE texts rewritten,
// exported, changed, and then restored from that export.
Result<bool> export_then_restore(World& world, void (*rewrite)(db::Connection&)) {
    {
        // The inner block ends this connection before activate() opens the same file again, so the
        // profile reads the rewritten texts from disk and not a schema already loaded.
        auto connection = db::open_dataset_database(world.app.path()).value();
        rewrite(connection);
    }
    world.activate("default", "exported");
    auto const saved = world.outside / "saved.db";
    world.dialogs->answer_next(saved);
    EXPECT_TRUE(export_backup(world.host).value());
    // This row is in the profile but not in the export, so the marker tells the outcome:
    // "exported" after a restore, "exported,after the export" after a refusal.
    world.state
        ->with_database(
            [](db::Connection& c) { return c.execute("INSERT INTO budget_groups (name) VALUES ('after the export')"); })
        .value();
    // The first answer was used up by the export, so the same path has to be given again for the
    // import.
    world.dialogs->answer_next(saved);
    return import_backup(world.host);
}

TEST(RestoreImport, TakesBackAnExportWhoseStoredTextsAreLaidOutOtherwise) {
    World world;
    // The stored CREATE texts differ in layout alone, so the check must compare what they declare;
    // comparing the texts themselves would refuse a profile's own export.
    auto const restored = export_then_restore(world, &testing::lay_out_schema_otherwise);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_TRUE(*restored);
    EXPECT_EQ(world.serving(), "exported");
}

TEST(RestoreImport, RefusesAnExportWhoseColumnTypesDiffer) {
    testing::LogCapture log;
    World world;
    auto const refused = export_then_restore(world, [](db::Connection& connection) {
        // Changes one declared type in the stored text of the expenses table and touches no rows.
        // The export still succeeds, so the difference is found when the file is checked for
        // import.
        testing::rewrite_schema(connection, "UPDATE sqlite_master SET sql = replace(sql, 'amount_cents INTEGER', "
                                            "'amount_cents TEXT') WHERE name = 'expenses'");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::file("Invalid backup file"));
    EXPECT_THAT(log.messages(),
                Contains("Backup file refused: its table \"expenses\" differs in column \"amount_cents\""));
    EXPECT_EQ(world.serving(), "exported,after the export");
}

// Every block offers a valid backup from a permitted place, so the refusal must come from the
// state of the program and not from the file.
TEST(RestoreImport, RefusalsAfterTheChecks) {
    {
        SCOPED_TRACE("no active profile");
        // activate() is left out on purpose: with no open profile there is nothing for the backup
        // to replace.
        World world;
        make_backup(world.outside / "b.db", "b");
        world.dialogs->answer_next(world.outside / "b.db");
        auto const refused = import_backup(world.host);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::not_configured());
    }
    {
        SCOPED_TRACE("poisoned lock");
        World world;
        world.activate();
        world.poison();
        make_backup(world.outside / "b.db", "b");
        world.dialogs->answer_next(world.outside / "b.db");
        auto const refused = import_backup(world.host);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::database(kPoisoned));
    }
    {
        SCOPED_TRACE("app folder unresolvable");
        World world;
        world.activate();
        // Without the application folder the location rule cannot be applied, so the import has to
        // stop with the folder's error instead of going on unchecked.
        world.host.set_app_data_dir_error(AppError::file("Failed to resolve app data dir: no home"));
        make_backup(world.outside / "b.db", "b");
        world.dialogs->answer_next(world.outside / "b.db");
        auto const refused = import_backup(world.host);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::file("Failed to resolve app data dir: no home"));
    }
}

// ============================================================== the wire

std::pair<ReplyStatus, std::string> call(testing::RecordingHost& host, std::string_view name) {
    // The reply may come from another thread, so it is passed through a promise and get() waits
    // for it. The callback refers to this local, which stays alive until the answer is there; a
    // second reply would throw, because a promise can be set once.
    std::promise<std::pair<ReplyStatus, std::string>> answered;
    auto answer = answered.get_future();
    // Neither command takes arguments, so an empty payload is enough.
    EXPECT_TRUE(dispatch(name, Payload(), host, Reply([&](ReplyStatus status, std::string text) {
                             answered.set_value({status, std::move(text)});
                         })));
    return answer.get();
}

TEST(BackupCommands, AnswerThePageWithTheAgreedShapes) {
    World world;
    world.activate();
    auto const chosen = world.outside / "wire.db";

    world.dialogs->answer_next(chosen);
    EXPECT_EQ(call(world.host, "export_backup"),
              std::pair(ReplyStatus::Resolved, R"({"path":")" + chosen.string() + R"("})"));
    // No answer is left for this dialog, so it counts as cancelled, and the page receives the JSON
    // word null instead of an object.
    EXPECT_EQ(call(world.host, "export_backup"), std::pair(ReplyStatus::Resolved, std::string("null")));

    // Restores the file that the first call exported, so the two commands are also shown to fit
    // together over the wire.
    world.dialogs->answer_next(chosen);
    EXPECT_EQ(call(world.host, "import_backup"), std::pair(ReplyStatus::Resolved, std::string("true")));
    EXPECT_EQ(call(world.host, "import_backup"), std::pair(ReplyStatus::Resolved, std::string("false")));

    world.dialogs->answer_next(world.outside / "nothing-here.db");
    // A file that does not exist is rejected with the general message, not with the detail that
    // the log line gives.
    EXPECT_EQ(call(world.host, "import_backup"),
              std::pair(ReplyStatus::Rejected, AppError::file("Invalid backup file").to_json_text()));
}

} // namespace
} // namespace lodra::commands::backup
