// Migrating an installation of the earlier release, in temp folders.
#include "app/legacy_migration.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/connection.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace lodra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A legacy database in WAL mode whose last write is still only in the log.
void make_legacy_database(fs::path const& file, std::string const& marker) {
    // ASSERT_TRUE below returns from this helper alone, so after a failed set-up the calling test
    // still goes on, with the failure already recorded.
    fs::create_directories(file.parent_path());
    auto connection = db::Connection::open(file).value();
    // With automatic checkpoints off, what is committed after the switch to WAL mode stays in the
    // -wal file. A migration that renames the database without its log, or deletes the log,
    // therefore loses the marker, and read_marker shows it.
    ASSERT_TRUE(connection.execute_batch("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                                         "CREATE TABLE marker (text TEXT)"));
    ASSERT_TRUE(connection.execute("INSERT INTO marker (text) VALUES (?1)", marker));
    // Closing the last connection would checkpoint; keep the WAL by copying
    // the files while the connection is open.
    fs::copy_file(file, fs::path(file.string() + ".keep"));
    // SQLite finds a log by the database name plus "-wal", so the copy follows the same pattern
    // and both are renamed back as a pair.
    fs::copy_file(fs::path(file.string() + "-wal"), fs::path(file.string() + ".keep-wal"));
    // Replacing the connection closes the one on the file, and as the last one it checkpoints and
    // removes its log. The copies may move back only after that; moved earlier, they would be the
    // files that this close folds together.
    connection = db::Connection::open(":memory:").value();
    fs::rename(fs::path(file.string() + ".keep"), file);
    fs::rename(fs::path(file.string() + ".keep-wal"), fs::path(file.string() + "-wal"));
}

// The ASSERT macros need a void function, so a missing row is recorded with EXPECT_TRUE and the
// read still goes on. The read-only mode keeps the check from changing the database it inspects.
std::string read_marker(fs::path const& file) {
    auto connection = db::Connection::open(file, db::Connection::Mode::ReadOnly).value();
    auto statement = connection.prepare("SELECT text FROM marker").value();
    EXPECT_TRUE(statement.step().value());
    return statement.column_text(0);
}

class LegacyMigration : public ::testing::Test {
protected:
    // Neither folder is created here. Each test makes the ones it needs, so an absent folder is
    // the starting state.
    fs::path legacy() const { return dir_ / "com.tamso-finance.personal"; }
    fs::path current() const { return dir_ / "com.lodra.finances"; }

    testing::TempDir dir_;
};

TEST_F(LegacyMigration, NothingToMigrate) {
    testing::LogCapture log;
    // Absent folders are a success with an empty outcome, not an error, and the report still
    // writes one line for it.
    auto const outcome = migrate_legacy_app_data(legacy(), current()).value();
    EXPECT_TRUE(outcome.empty());
    report_legacy_migration(outcome, current());
    EXPECT_THAT(log.messages(), ElementsAre("No legacy application data to migrate"));
}

TEST_F(LegacyMigration, OnlyTheLegacyFolderIsMovedAndItsDatabasesRenamedWithTheirLog) {
    make_legacy_database(legacy() / "tamso-finance.db", "root");
    make_legacy_database(legacy() / "datasets" / "work-1" / "tamso-finance.db", "work");
    // This folder travels with the rest of the tree, but its name is not accepted as a profile id,
    // so its database must keep the old name.
    make_legacy_database(legacy() / "datasets" / "not_usable" / "tamso-finance.db", "skipped");

    testing::LogCapture log;
    auto const outcome = migrate_legacy_app_data(legacy(), current()).value();
    EXPECT_EQ(outcome.moved_from, legacy());
    // ElementsAre also checks the order: the root folder first, then the profile. The paths lie
    // under current(), so the conversion works on the tree after the move.
    EXPECT_THAT(outcome.converted_folders, ElementsAre(current(), current() / "datasets" / "work-1"));
    EXPECT_FALSE(fs::exists(legacy()));

    // Checked before read_marker, because opening a database in WAL mode can create the log file
    // again. A log left under the old name would be ignored by SQLite once the database is called
    // lodra.db.
    EXPECT_FALSE(fs::exists(current() / "lodra.db-wal"));
    EXPECT_FALSE(fs::exists(current() / "tamso-finance.db-wal"));
    EXPECT_EQ(read_marker(current() / "lodra.db"), "root") << "the write-ahead log was folded in";
    EXPECT_EQ(read_marker(current() / "datasets" / "work-1" / "lodra.db"), "work");
    EXPECT_TRUE(fs::exists(current() / "datasets" / "not_usable" / "tamso-finance.db")) << "not a profile id";

    report_legacy_migration(outcome, current());
    // The count is 2, for the root and work-1; not_usable is left out of it.
    EXPECT_THAT(log.messages(),
                ElementsAre("Moved existing application data from " + legacy().string() + " to " + current().string(),
                            "Renamed 2 legacy dataset database(s) to lodra.db"));

    // The legacy folder is gone and both databases have their new names. The old name still
    // present in not_usable does not count as work to do.
    auto const again = migrate_legacy_app_data(legacy(), current()).value();
    EXPECT_TRUE(again.empty()) << "a second start finds nothing to do";
}

TEST_F(LegacyMigration, BothFoldersPresentLeavesTheLegacyOneButStillConvertsTheCurrentOne) {
    make_legacy_database(legacy() / "tamso-finance.db", "old");
    make_legacy_database(current() / "datasets" / "p2" / "tamso-finance.db", "p2");
    // With lodra.db created next, the current root holds both names, while p2 holds just the
    // legacy one. The three arrangements must be told apart in a single run: folder left, database
    // doubled, database converted.
    make_legacy_database(current() / "tamso-finance.db", "both-legacy");
    { auto current_db = db::Connection::open(current() / "lodra.db").value(); }

    testing::LogCapture log;
    auto const outcome = migrate_legacy_app_data(legacy(), current()).value();
    EXPECT_EQ(outcome.left_in_place, legacy());
    EXPECT_THAT(outcome.both_present_folders, ElementsAre(current()));
    // A doubled root does not keep the profiles below it from being converted.
    EXPECT_THAT(outcome.converted_folders, ElementsAre(current() / "datasets" / "p2"));
    EXPECT_TRUE(fs::exists(legacy() / "tamso-finance.db"));
    EXPECT_TRUE(fs::exists(current() / "tamso-finance.db")) << "neither file of a doubled folder is touched";

    report_legacy_migration(outcome, current());
    EXPECT_THAT(log.messages(),
                ElementsAre("Renamed 1 legacy dataset database(s) to lodra.db",
                            "An entire pre-Lodra installation is still at " + legacy().string() + " because " +
                                current().string() +
                                " already exists; both were left untouched and the existing one is in use. Merging "
                                "them needs a human decision",
                            current().string() + " holds both a legacy and a Lodra database; the Lodra one is in use "
                                                 "and the legacy file was left untouched for review"));
}

TEST_F(LegacyMigration, SymlinkedLegacyFolderIsRefusedAndNothingMoves) {
    fs::create_directories(dir_ / "elsewhere");
    // The link target exists and is a directory, so the refusal comes from the link itself and not
    // from a dangling path.
    fs::create_directory_symlink(dir_ / "elsewhere", legacy());
    auto const outcome = migrate_legacy_app_data(legacy(), current());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), AppError::file(legacy().string() +
                                              " is a symbolic link; refusing to migrate it because the data it points "
                                              "at may live anywhere. Move or replace it with a real directory"));
    EXPECT_FALSE(fs::exists(current()));
}

TEST_F(LegacyMigration, DatasetsBeingAFileIsAReadFailure) {
    fs::create_directories(current());
    std::ofstream(current() / "datasets") << "x";
    // Without a legacy folder to look for, just the conversion of the current folder runs. Its
    // "datasets" entry exists but cannot be listed, which must not pass for having no profiles.
    auto const outcome = migrate_legacy_app_data(std::nullopt, current());
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error().message(),
                ::testing::StartsWith("Failed to read " + (current() / "datasets").string() + ": "));
}

TEST_F(LegacyMigration, LegacyDatabaseStillOpenElsewhereKeepsItsName) {
    make_legacy_database(current() / "tamso-finance.db", "busy");
    // Another connection keeps the write-ahead log file alive after the checkpoint.
    auto holder = db::Connection::open(current() / "tamso-finance.db").value();
    // Running a query makes the holder really open the database and its log, as SQLite does so on
    // first use. The log is deleted when the last connection closes, so it outlives the one the
    // migration uses.
    ASSERT_TRUE(holder.execute_batch("SELECT * FROM marker"));

    auto const outcome = migrate_legacy_app_data(std::nullopt, current());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), AppError::file((current() / "tamso-finance.db").string() +
                                              " still has an unflushed write-ahead log; renaming it would lose data"));
    // The refusal comes before the rename, so the database stays whole under its old name and no
    // lodra.db appears.
    EXPECT_TRUE(fs::exists(current() / "tamso-finance.db"));
    EXPECT_FALSE(fs::exists(current() / "lodra.db"));
}

} // namespace
} // namespace lodra::app
