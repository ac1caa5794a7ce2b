// Backup files and restores at the database layer, on real files: consistent
// copies of a database other threads keep writing, the checks of a candidate
// file (which must never change it), and the restore with its rollback,
// including a process killed between any two steps.
#include "db/backup.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/migrations.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::db::backup {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;

constexpr auto kAllVersions = static_cast<std::size_t>(kLatestSchemaVersion);

std::string read_bytes(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_bytes(fs::path const& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

fs::path with_suffix(fs::path path, char const* suffix) { return path += suffix; }

// A profile database whose budget groups name it, so a test can tell which
// file a connection serves. `versions` below 28 gives an old-schema file.
Connection make_profile(fs::path const& file, std::string_view marker, std::size_t versions = kAllVersions) {
    auto connection = Connection::open(file).value();
    connection.execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;").value();
    apply_migrations(connection, MIGRATIONS.first(versions)).value();
    connection.execute("INSERT INTO budget_groups (name) VALUES (?1)", marker).value();
    return connection;
}

void make_profile_file(fs::path const& file, std::string_view marker, std::size_t versions = kAllVersions) {
    (void)make_profile(file, marker, versions); // closing folds the log into the file
}

std::string marker_of(Connection& connection) {
    auto statement = connection.prepare("SELECT group_concat(name, ',') FROM budget_groups").value();
    EXPECT_TRUE(statement.step().value());
    return statement.column_text(0);
}

std::string integrity_of(Connection& connection) {
    auto statement = connection.prepare("PRAGMA integrity_check").value();
    EXPECT_TRUE(statement.step().value());
    return statement.column_text(0);
}

std::int64_t single_int(Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql).value();
    EXPECT_TRUE(statement.step().value());
    return statement.column_int64(0);
}

// ============================================================ backup copies

// Runs the copy under a plain mutex, as the commands do with the DbState lock.
CopyUnderLock under(std::mutex& lock, Connection& live) {
    return [&](PageCopy const& copy) -> Result<void> {
        std::lock_guard held(lock);
        return copy(live);
    };
}

TEST(BackupCopy, ExportsTakenWhileOtherThreadsKeepWritingAreWholeAndConsistent) {
    testing::TempDir dir;
    auto const live_path = dir / "lodra.db";
    auto live = make_profile(live_path, "live");
    // Every transaction adds one pair, so a consistent snapshot holds an even
    // count. Frequent checkpoints rewrite the main file while copies run:
    // exactly what tears a plain file copy.
    live.execute_batch("CREATE TABLE pairs (id INTEGER PRIMARY KEY, payload BLOB NOT NULL)").value();
    std::mutex lock;
    std::atomic<bool> stop{false};

    auto const write_pairs = [&](Connection& connection, std::mutex* guard) {
        connection.execute_batch("PRAGMA wal_autocheckpoint=8").value();
        while (!stop) {
            std::unique_lock<std::mutex> held;
            if (guard != nullptr) held = std::unique_lock(*guard);
            auto transaction = Transaction::begin(connection, Transaction::Behaviour::Immediate).value();
            for (int row = 0; row < 2; ++row)
                connection.execute("INSERT INTO pairs (payload) VALUES (randomblob(3000))").value();
            transaction.commit().value();
        }
    };
    auto other = open_database(live_path).value(); // a second writer on the same file
    std::thread same_connection_writer(write_pairs, std::ref(live), &lock);
    std::thread other_connection_writer(write_pairs, std::ref(other), nullptr);

    for (int round = 0; round < 12; ++round) {
        auto const target = dir / ("export-" + std::to_string(round) + ".db");
        ASSERT_TRUE(write_backup_file(target, under(lock, live))) << round;
        auto copy = open_candidate(target).value();
        EXPECT_EQ(integrity_of(copy), "ok") << round;
        EXPECT_EQ(single_int(copy, "SELECT COUNT(*) % 2 FROM pairs"), 0) << round;
        EXPECT_EQ(marker_of(copy), "live");
    }
    stop = true;
    same_connection_writer.join();
    other_connection_writer.join();
    EXPECT_GT(single_int(live, "SELECT COUNT(*) FROM pairs"), 0);
}

TEST(BackupCopy, HoldsRowsStillInTheWriteAheadLogAndNeedsNoSidecar) {
    testing::TempDir dir;
    auto live = make_profile(dir / "lodra.db", "in-log");
    live.execute_batch("PRAGMA wal_autocheckpoint=0").value(); // keep the row in the log only
    live.execute("INSERT INTO budget_groups (name) VALUES ('late')").value();
    std::mutex lock;

    ASSERT_TRUE(write_backup_file(dir / "out.db", under(lock, live)));
    EXPECT_FALSE(fs::exists(dir / "out.db-wal"));
    auto copy = open_candidate(dir / "out.db").value();
    EXPECT_EQ(marker_of(copy), "in-log,late");
}

TEST(BackupCopy, ReplacesAnExistingFileAndLeavesNoWorkingFile) {
    testing::TempDir dir;
    auto live = make_profile(dir / "lodra.db", "live");
    write_bytes(dir / "out.db", "an older file that is not even a database");
    std::mutex lock;

    ASSERT_TRUE(write_backup_file(dir / "out.db", under(lock, live)));
    auto copy = open_candidate(dir / "out.db").value();
    EXPECT_EQ(marker_of(copy), "live");
    EXPECT_FALSE(fs::exists(dir / "out.db.partial"));
    EXPECT_FALSE(fs::exists(dir / "out.db.partial-journal"));
}

TEST(BackupCopy, FailuresLeaveNothingBehind) {
    testing::TempDir dir;
    auto live = make_profile(dir / "lodra.db", "live");
    std::mutex lock;

    // An error of the lock holder (a poisoned lock, no profile) passes unchanged.
    auto const refused = write_backup_file(
        dir / "out.db", [](PageCopy const&) -> Result<void> { return fail(AppError::not_configured()); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::not_configured());
    EXPECT_FALSE(fs::exists(dir / "out.db"));
    EXPECT_FALSE(fs::exists(dir / "out.db.partial"));

    auto const nowhere = write_backup_file(dir / "missing" / "out.db", under(lock, live));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), AppError::file("Failed to copy database: unable to open database file"));

    fs::create_directory(dir / "folder.db");
    auto const onto_folder = write_backup_file(dir / "folder.db", under(lock, live));
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error(), AppError::file("Failed to copy database: Is a directory"));
    EXPECT_FALSE(fs::exists(dir / "folder.db.partial"));
}

// ======================================================= candidate backups

struct CandidateCase {
    char const* name;
    void (*make)(fs::path const& file);
    bool usable;
};

class BackupCandidate : public ::testing::TestWithParam<CandidateCase> {};

std::size_t entries_in(fs::path const& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST_P(BackupCandidate, IsJudgedWithoutBeingChanged) {
    testing::TempDir dir;
    auto const file = dir / "candidate.db";
    GetParam().make(file);
    bool const is_file = fs::is_regular_file(file);
    auto const before = is_file ? read_bytes(file) : std::string();
    auto const entries_before = entries_in(dir.path());

    EXPECT_EQ(is_usable_backup(file), GetParam().usable);

    if (is_file) EXPECT_EQ(read_bytes(file), before) << "the candidate was changed";
    EXPECT_EQ(entries_in(dir.path()), entries_before) << "something was created beside the candidate";
}

std::string profile_bytes() {
    testing::TempDir dir;
    make_profile_file(dir / "p.db", "x");
    return read_bytes(dir / "p.db");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupCandidate,
    ::testing::Values(
        CandidateCase{"profile", [](fs::path const& f) { make_profile_file(f, "ok"); }, true},
        CandidateCase{"old_schema_profile", [](fs::path const& f) { make_profile_file(f, "ok", 2); }, true},
        // A plain copy of a live profile file is marked for write-ahead
        // logging; it is read as it is, without a log beside it.
        CandidateCase{"copied_profile_file", [](fs::path const& f) { write_bytes(f, profile_bytes()); }, true},
        CandidateCase{"missing", [](fs::path const&) {}, false},
        CandidateCase{"folder", [](fs::path const& f) { fs::create_directory(f); }, false},
        // Opening a named pipe waits for a writer that never comes.
        CandidateCase{"named_pipe", [](fs::path const& f) { ::mkfifo(f.c_str(), 0600); }, false},
        CandidateCase{"link_to_a_profile",
                      [](fs::path const& f) {
                          make_profile_file(f.parent_path() / "real.db", "linked");
                          fs::create_symlink(f.parent_path() / "real.db", f);
                      },
                      true},
        CandidateCase{"empty_file", [](fs::path const& f) { write_bytes(f, ""); }, false},
        CandidateCase{"text_file", [](fs::path const& f) { write_bytes(f, "name,amount\nrent,1200\n"); }, false},
        CandidateCase{"truncated",
                      [](fs::path const& f) {
                          auto const bytes = profile_bytes();
                          write_bytes(f, bytes.substr(0, bytes.size() / 2));
                      },
                      false},
        CandidateCase{"damaged_pages",
                      [](fs::path const& f) {
                          auto bytes = profile_bytes();
                          for (std::size_t at = 4096; at + 72 < bytes.size(); at += 4096)
                              bytes.replace(at + 8, 64, std::string(64, '\x5a'));
                          write_bytes(f, bytes);
                      },
                      false},
        CandidateCase{"no_budget_groups",
                      [](fs::path const& f) {
                          Connection::open(f).value().execute_batch("CREATE TABLE expenses (id INTEGER)").value();
                      },
                      false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(BackupCandidate, NamesWithUriCharactersAreReadAsNames) {
    testing::TempDir dir;
    auto const file = dir / "my backup?v=1#2 100%.db";
    make_profile_file(file, "odd name");
    EXPECT_TRUE(is_usable_backup(file));
    auto opened = open_candidate(file).value();
    EXPECT_EQ(marker_of(opened), "odd name");
}

// A rollback journal left by a writer that died mid-transaction: opening the
// file for writing would roll it back and so change the person's file.
TEST(BackupCandidate, AHotJournalBesideTheFileIsLeftAlone) {
    testing::TempDir dir;
    auto const file = dir / "crashed.db";
    {
        auto connection = Connection::open(file).value();
        apply_migrations(connection, MIGRATIONS).value();
        connection.execute_batch("CREATE TABLE filler (payload BLOB);"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                                 "INSERT INTO filler SELECT randomblob(4000) FROM n;")
            .value();
    }
    pid_t const writer = ::fork();
    if (writer == 0) {
        auto connection = Connection::open(file);
        if (connection)
            (void)connection->execute_batch(
                "PRAGMA cache_size=4; BEGIN; UPDATE filler SET payload = randomblob(4000);");
        ::_exit(0); // dies inside the transaction: the journal stays hot
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(fs::exists(with_suffix(file, "-journal")));
    auto const file_before = read_bytes(file);
    auto const journal_before = read_bytes(with_suffix(file, "-journal"));

    (void)is_usable_backup(file);

    EXPECT_EQ(read_bytes(file), file_before);
    EXPECT_EQ(read_bytes(with_suffix(file, "-journal")), journal_before);

    // The control: an ordinary read-write open does roll the journal back.
    auto writable = Connection::open(file).value();
    (void)single_int(writable, "SELECT COUNT(*) FROM filler");
    EXPECT_NE(read_bytes(file), file_before);
}

// ================================================================= restore

// A profile folder with a live database ("old") and a backup file beside it
// ("restored", optionally at an old schema version).
struct RestoreWorld {
    testing::TempDir dir;
    fs::path database = dir / "lodra.db";
    fs::path backup_file = dir / "backup.db";
    std::optional<Connection> slot;

    explicit RestoreWorld(std::size_t backup_versions = kAllVersions) {
        slot = make_profile(database, "old");
        make_profile_file(backup_file, "restored", backup_versions);
    }

    Result<void> restore(RestoreHook const& hook = {}) { return restore_database(slot, database, backup_file, hook); }

    std::string serving() { return slot ? marker_of(*slot) : "(empty)"; }
    bool leftovers() const { return fs::exists(safety_copy_path(database)) || fs::exists(staging_path(database)); }
};

RestoreHook fail_at(RestoreStep failing, std::string message = "injected failure") {
    return [failing, message](RestoreStep step) -> Result<void> {
        if (step == failing) return fail(AppError::file(message));
        return {};
    };
}

TEST(RestoreDatabase, AnOldBackupIsRestoredAndBroughtToTheLatestVersion) {
    testing::LogCapture log;
    RestoreWorld world(5);
    bool sidecars_gone_before_open = false;
    auto const watch = [&](RestoreStep step) -> Result<void> {
        if (step == RestoreStep::OpenRestored)
            sidecars_gone_before_open = !fs::exists(with_suffix(world.database, "-wal")) &&
                                        !fs::exists(with_suffix(world.database, "-shm"));
        return {};
    };

    ASSERT_TRUE(world.restore(watch));

    EXPECT_EQ(world.serving(), "restored");
    EXPECT_EQ(current_schema_version(*world.slot).value(), kLatestSchemaVersion);
    EXPECT_EQ(single_int(*world.slot, "SELECT COUNT(*) FROM schema_version"), kLatestSchemaVersion);
    EXPECT_EQ(world.slot->file_path(), world.database.string());
    EXPECT_TRUE(sidecars_gone_before_open);
    EXPECT_FALSE(world.leftovers());
    auto backup = open_candidate(world.backup_file).value();
    EXPECT_EQ(current_schema_version(backup).value(), 5) << "the backup is only read";
    EXPECT_THAT(log.messages(), Contains("Applied migration v6"));
}

TEST(RestoreDatabase, EveryFailingStepPutsThePreviousDatabaseBackOpen) {
    for (auto const step : {RestoreStep::WriteSafetyCopy, RestoreStep::StageBackup, RestoreStep::ReplaceDatabase,
                            RestoreStep::OpenRestored}) {
        SCOPED_TRACE(std::string(step_name(step)));
        RestoreWorld world;
        auto const failed = world.restore(fail_at(step));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), AppError::file("injected failure"));
        EXPECT_EQ(world.serving(), "old");
        EXPECT_EQ(world.slot->file_path(), world.database.string());
        EXPECT_EQ(integrity_of(*world.slot), "ok");
        EXPECT_FALSE(world.leftovers());
    }
}

TEST(RestoreDatabase, AFailureBeforeTheLiveConnectionClosesChangesNothing) {
    RestoreWorld world;
    auto* const handle = world.slot->handle();
    auto const failed = world.restore(fail_at(RestoreStep::CloseLiveDatabase));
    ASSERT_FALSE(failed);
    EXPECT_EQ(world.slot->handle(), handle);
    EXPECT_EQ(world.serving(), "old");
}

TEST(RestoreDatabase, RealFailuresAreReportedWithTheirTextsAndRolledBack) {
    struct Case {
        char const* name;
        void (*spoil)(RestoreWorld& world);
        AppError expected;
    };
    Case const cases[] = {
        {"backup vanished", [](RestoreWorld& w) { fs::remove(w.backup_file); },
         AppError::file("Failed to restore database: No such file or directory")},
        // A table that a later migration creates makes that migration fail.
        {"backup cannot migrate",
         [](RestoreWorld& w) {
             fs::remove(w.backup_file);
             auto old = make_profile(w.backup_file, "restored", 10);
             old.execute_batch("CREATE TABLE income_sources (id INTEGER)").value();
         },
         AppError::database("table income_sources already exists")},
        {"backup is not a database", [](RestoreWorld& w) { write_bytes(w.backup_file, std::string(8192, 'x')); },
         AppError::database("file is not a database")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreWorld world;
        c.spoil(world);
        auto const failed = world.restore();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.expected);
        EXPECT_EQ(world.serving(), "old");
        EXPECT_EQ(current_schema_version(*world.slot).value(), kLatestSchemaVersion);
        EXPECT_FALSE(world.leftovers());
    }
}

TEST(RestoreDatabase, AStaleSafetyCopyIsNeverPutBack) {
    RestoreWorld world;
    make_profile_file(safety_copy_path(world.database), "stale");
    auto const failed = world.restore(fail_at(RestoreStep::WriteSafetyCopy));
    ASSERT_FALSE(failed);
    EXPECT_EQ(world.serving(), "old");
}

TEST(RestoreDatabase, ASafetyCopyThatCannotBeRemovedIsOnlyAWarning) {
    testing::LogCapture log;
    RestoreWorld world;
    ASSERT_TRUE(world.restore(fail_at(RestoreStep::RemoveSafetyCopy, "busy")));
    EXPECT_EQ(world.serving(), "restored");
    EXPECT_TRUE(fs::exists(safety_copy_path(world.database)));
    EXPECT_THAT(log.messages(),
                Contains("Failed to remove safety copy " + safety_copy_path(world.database).string() + ": busy"));
}

TEST(RestoreDatabase, ARollbackThatCannotPutTheOldFileBackKeepsItAndReportsTheFirstError) {
    testing::LogCapture log;
    RestoreWorld world;
    auto const hook = [](RestoreStep step) -> Result<void> {
        if (step == RestoreStep::OpenRestored) return fail(AppError::database("first"));
        if (step == RestoreStep::PutBackSafetyCopy) return fail(AppError::file("disk gone"));
        return {};
    };
    auto const failed = world.restore(hook);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::database("first"));
    EXPECT_EQ(world.serving(), "restored") << "reopened as the failed step left it";
    ASSERT_TRUE(fs::exists(safety_copy_path(world.database))) << "the only copy of the old data stays";
    auto kept = open_candidate(safety_copy_path(world.database)).value();
    EXPECT_EQ(marker_of(kept), "old");
    EXPECT_THAT(log.messages(), Contains("Failed to put the pre-restore database back: disk gone"));
}

TEST(RestoreDatabase, ARollbackThatCannotReopenLeavesThePlaceholder) {
    testing::LogCapture log;
    RestoreWorld world;
    auto const hook = [](RestoreStep step) -> Result<void> {
        if (step == RestoreStep::OpenRestored) return fail(AppError::database("first"));
        if (step == RestoreStep::ReopenAfterRollback) return fail(AppError::database("cannot open"));
        return {};
    };
    auto const failed = world.restore(hook);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::database("first"));
    ASSERT_TRUE(world.slot);
    EXPECT_EQ(world.slot->file_path(), "") << "the in-memory placeholder";
    EXPECT_FALSE(world.slot->prepare("SELECT COUNT(*) FROM budget_groups"));
    EXPECT_THAT(log.messages(), Contains("Failed to reopen the database after rollback: " +
                                         AppError::database("cannot open").display()));
    EXPECT_FALSE(world.leftovers());
    auto reopened = open_database(world.database).value();
    EXPECT_EQ(marker_of(reopened), "old") << "the old file is back on disk";
}

// ------------------------------------------------- a kill between two steps

enum class Outcome { Old, Restored };

struct KillCase {
    RestoreStep kill_at;
    std::optional<RestoreStep> fail_at; // makes the restore roll back first
    Outcome on_disk;
};

class RestoreKilled : public ::testing::TestWithParam<KillCase> {};

// The restore runs in a child process that dies with _exit() at the chosen
// step: no destructor, no close, no cleanup, like a crash. The database left
// behind must open (with migrations) and be one of the two whole files.
TEST_P(RestoreKilled, LeavesAWholeDatabaseThatOpens) {
    auto const& c = GetParam();
    testing::TempDir dir;
    auto const database = dir / "lodra.db";
    auto const backup_file = dir / "backup.db";
    make_profile_file(database, "old");
    make_profile_file(backup_file, "restored", 12);

    pid_t const child = ::fork();
    if (child == 0) {
        auto live = open_database(database);
        if (!live) ::_exit(2);
        std::optional<Connection> slot(std::move(*live));
        (void)restore_database(slot, database, backup_file, [&](RestoreStep step) -> Result<void> {
            if (step == c.kill_at) ::_exit(0);
            if (c.fail_at && step == *c.fail_at) return fail(AppError::file("injected"));
            return {};
        });
        ::_exit(3); // the step was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not stop at the step";

    auto opened = open_database(database);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(integrity_of(*opened), "ok");
    EXPECT_EQ(marker_of(*opened), c.on_disk == Outcome::Old ? "old" : "restored");
    EXPECT_EQ(current_schema_version(*opened).value(), kLatestSchemaVersion);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, RestoreKilled,
    ::testing::Values(KillCase{RestoreStep::CloseLiveDatabase, std::nullopt, Outcome::Old},
                      KillCase{RestoreStep::WriteSafetyCopy, std::nullopt, Outcome::Old},
                      KillCase{RestoreStep::StageBackup, std::nullopt, Outcome::Old},
                      KillCase{RestoreStep::ReplaceDatabase, std::nullopt, Outcome::Old},
                      KillCase{RestoreStep::OpenRestored, std::nullopt, Outcome::Restored},
                      KillCase{RestoreStep::RemoveSafetyCopy, std::nullopt, Outcome::Restored},
                      KillCase{RestoreStep::PutBackSafetyCopy, RestoreStep::OpenRestored, Outcome::Restored},
                      KillCase{RestoreStep::ReopenAfterRollback, RestoreStep::OpenRestored, Outcome::Old}),
    [](auto const& info) {
        std::string name(step_name(info.param.kill_at));
        for (auto& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

} // namespace
} // namespace lodra::db::backup
