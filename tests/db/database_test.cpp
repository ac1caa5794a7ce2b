// Opening profile databases: connection options, the migration runner's
// bookkeeping (gaps, newer files, failures and retries) and its log lines.
#include "db/database.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::db {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::vector<std::int64_t> recorded_versions(Connection& connection) {
    auto statement = connection.prepare("SELECT version FROM schema_version ORDER BY version").value();
    std::vector<std::int64_t> versions;
    while (statement.step().value()) versions.push_back(statement.column_int64(0));
    return versions;
}

// Both ends are included, so range(1, 28) holds 28 values; a first above last gives an empty list.
std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> values;
    for (auto v = first; v <= last; ++v) values.push_back(v);
    return values;
}

bool table_exists(Connection& connection, std::string const& name) {
    // The type filter matters because sqlite_master lists indexes, triggers and views too. Whether
    // a row comes back is the answer; the selected 1 itself is not read.
    auto statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1").value();
    EXPECT_TRUE(statement.bind_all(name));
    return statement.step().value();
}

std::string pragma_text(Connection& connection, std::string const& pragma) {
    auto statement = connection.prepare("PRAGMA " + pragma).value();
    EXPECT_TRUE(statement.step().value());
    return statement.column_text(0);
}

TEST(OpenDatabase, NewFolderGetsEveryVersionInOrderWithOneLogLineEach) {
    testing::LogCapture log;
    testing::TempDir dir;
    // Neither level exists yet, so the open has to create the parent as well as the profile
    // folder.
    auto const folder = dir / "nested" / "profile";

    auto connection = open_dataset_database(folder).value();

    EXPECT_TRUE(std::filesystem::exists(folder / "lodra.db"));
    EXPECT_THAT(recorded_versions(connection), ElementsAreArray(range(1, 28)));
    // Thirty messages are expected: the open line, one for each of versions 1 to 28, and the
    // closing line. Adding a migration means raising the 28s throughout these tests.
    std::vector<std::string> expected{"Database opened at " + (folder / "lodra.db").string()};
    for (int version = 1; version <= 28; ++version) expected.push_back("Applied migration v" + std::to_string(version));
    expected.push_back("Migrations complete. Current schema version: 28");
    EXPECT_THAT(log.messages(), ElementsAreArray(expected));
    for (auto const& line : log.lines()) EXPECT_THAT(line, HasSubstr("  INFO lodra_lib::db: "));
}

TEST(OpenDatabase, ConnectionUsesWalAndEnforcesForeignKeys) {
    testing::TempDir dir;
    auto connection = open_database(dir / "lodra.db").value();
    EXPECT_EQ(pragma_text(connection, "journal_mode"), "wal");
    // The journal mode is stored in the file, but SQLite keeps foreign_keys per connection, so it
    // has to be switched on at each open.
    EXPECT_EQ(pragma_text(connection, "foreign_keys"), "1");
    // No budget group 99 exists. With foreign_keys off, SQLite would accept this row silently.
    auto const orphan = connection.execute(
        "INSERT INTO budget_categories (group_id, name, target_cents) VALUES (?1, ?2, ?3)", 99, "Rent", 100);
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error(), AppError::database("FOREIGN KEY constraint failed"));
}

TEST(OpenDatabase, UpToDateFileWritesNothingAndLogsOnlyTwoLines) {
    testing::TempDir dir;
    auto const path = dir / "lodra.db";
    { auto first = open_database(path).value(); }
    // The first connection is closed by now. Closing the last connection of a WAL database folds
    // the log into the main file, so this size already includes the 28 migrations.
    auto const size_before = std::filesystem::file_size(path);

    testing::LogCapture log;
    auto connection = open_database(path).value();
    EXPECT_THAT(log.messages(),
                ElementsAre("Database opened at " + path.string(), "Migrations complete. Current schema version: 28"));
    EXPECT_THAT(recorded_versions(connection), ElementsAreArray(range(1, 28)));
    EXPECT_EQ(std::filesystem::file_size(path), size_before);
}

TEST(OpenDatabase, GapsInAnOldFilesHistoryAreNeverFilled) {
    testing::TempDir dir;
    auto const path = dir / "lodra.db";
    {
        // The file's history records 1-5 and 9 although the tables of 6-8
        // exist: running any of 6-8 again would fail on them.
        auto connection = Connection::open(path).value();
        // Applying the first nine for real creates their tables; the delete then removes just the
        // bookkeeping rows.
        ASSERT_TRUE(apply_migrations(connection, MIGRATIONS.first(9)));
        ASSERT_TRUE(connection.execute("DELETE FROM schema_version WHERE version BETWEEN ?1 AND ?2", 6, 8));
    }

    auto connection = open_database(path).value();
    // Work resumes after the highest recorded version, here 9, so 10 to 28 are added and 6 to 8
    // stay absent: 6 + 19 = 25 rows.
    auto expected = std::vector<std::int64_t>{1, 2, 3, 4, 5, 9};
    for (auto v : range(10, 28)) expected.push_back(v);
    EXPECT_THAT(recorded_versions(connection), ElementsAreArray(expected));
}

TEST(OpenDatabase, FileFromANewerReleaseOpensUnchanged) {
    testing::TempDir dir;
    auto const path = dir / "lodra.db";
    {
        auto connection = open_database(path).value();
        ASSERT_TRUE(connection.execute("INSERT INTO schema_version (version, applied_at) VALUES (?1, ?2)", 31,
                                       "2030-01-01 00:00:00"));
    }
    testing::LogCapture log;
    auto connection = open_database(path).value();
    auto expected = range(1, 28);
    expected.push_back(31);
    EXPECT_THAT(recorded_versions(connection), ElementsAreArray(expected));
    // The closing line names 28, the newest version in the built-in list, although the highest row
    // in the table is 31.
    EXPECT_EQ(log.messages().back(), "Migrations complete. Current schema version: 28");
}

TEST(OpenDatabase, FailedVersionLeavesNoTraceAndIsRetriedOnTheNextOpen) {
    testing::TempDir dir;
    auto const path = dir / "lodra.db";
    {
        // accounts is created by version 5; made by hand first, version 5 fails.
        auto connection = Connection::open(path).value();
        ASSERT_TRUE(connection.execute_batch("CREATE TABLE accounts (id INTEGER PRIMARY KEY)"));
    }
    auto const failed = open_database(path);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::database("table accounts already exists"));
    {
        auto connection = Connection::open(path).value();
        // Versions 1 to 4 stay recorded: the failure undoes version 5 alone, not the whole run.
        EXPECT_THAT(recorded_versions(connection), ElementsAre(1, 2, 3, 4));
        EXPECT_FALSE(table_exists(connection, "audit_log")) << "no later version may run";
        // With the obstacle gone, the next open can carry on at version 5 instead of starting
        // over.
        ASSERT_TRUE(connection.execute_batch("DROP TABLE accounts"));
    }
    auto connection = open_database(path).value();
    EXPECT_THAT(recorded_versions(connection), ElementsAreArray(range(1, 28)));
}

TEST(OpenDatabase, FailureReleasesTheFileForOthers) {
    testing::TempDir dir;
    auto const path = dir / "lodra.db";
    {
        auto connection = Connection::open(path).value();
        ASSERT_TRUE(connection.execute_batch("CREATE TABLE accounts (id INTEGER PRIMARY KEY)"));
    }
    ASSERT_FALSE(open_database(path));
    // No transaction or connection may be left holding a lock on the file.
    auto other = Connection::open(path).value();
    // BEGIN IMMEDIATE asks for the write lock at once, so a transaction left open by a writer
    // would make this batch fail.
    EXPECT_TRUE(other.execute_batch("BEGIN IMMEDIATE; DROP TABLE accounts; COMMIT;"));
}

TEST(OpenDatabase, VersionOneWritesOnlyItsRow) {
    testing::TempDir dir;
    auto connection = Connection::open(dir / "lodra.db").value();
    ASSERT_TRUE(apply_migrations(connection, MIGRATIONS.first(1)));
    EXPECT_THAT(recorded_versions(connection), ElementsAre(1));
    auto statement = connection.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").value();
    ASSERT_TRUE(statement.step().value());
    // An AUTOINCREMENT column in version 1 would make SQLite add its own sqlite_sequence table and
    // raise this count to 2.
    EXPECT_EQ(statement.column_int64(0), 1) << "only schema_version";
}

TEST(OpenDatasetDatabase, FolderBlockedByAFileIsAFileError) {
    testing::TempDir dir;
    // The temporary stream closes at the end of this statement, so the blocking file is on disk
    // before a folder is requested beneath it.
    std::ofstream(dir / "blocker") << "not a folder";
    auto const opened = open_dataset_database(dir / "blocker" / "profile");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), AppError::Kind::File);
    EXPECT_THAT(opened.error().message(), ::testing::StartsWith("Failed to create app data directory: "));
}

TEST(OpenDatabase, UnopenableFileIsADatabaseError) {
    testing::TempDir dir;
    // A directory carrying the database's name makes SQLite's open fail without depending on file
    // permissions.
    std::filesystem::create_directory(dir / "a-folder.db");
    auto const opened = open_database(dir / "a-folder.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), AppError::Kind::Database);
}

} // namespace
} // namespace lodra::db
