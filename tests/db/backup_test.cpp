// Backup files and restores at the database layer, on real files: consistent
// copies of a database other threads keep writing, the checks of a candidate
// file (which must never change it), and the restore with its rollback,
// including a process killed between any two steps.
#include "db/backup.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/migrations.hpp"
#include "support/log_capture.hpp"
#include "support/named_pipe.hpp"
#include "support/schema_texts.hpp"
#include "support/temp_dir.hpp"

namespace lodra::db::backup {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;

// The version number as a size, for MIGRATIONS.first() and for the loop over versions, so that
// neither mixes signed and unsigned values.
constexpr auto kAllVersions = static_cast<std::size_t>(kLatestSchemaVersion);

// A file that cannot be opened reads as an empty string. A test that compares bytes should
// therefore know by other means that the file is there.
std::string read_bytes(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed by the end
// of the statement, and the next step sees all the bytes.
void write_bytes(fs::path const& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Appends to the name itself, as SQLite names its sidecars: lodra.db becomes lodra.db-wal. The
// operator / would look for an entry inside lodra.db instead. The path is taken by value, so the
// caller's stays as it was.
fs::path with_suffix(fs::path path, char const* suffix) { return path += suffix; }

// A profile database whose budget groups name it, so a test can tell which
// file a connection serves. `versions` below 28 gives an old-schema file.
Connection make_profile(fs::path const& file, std::string_view marker, std::size_t versions = kAllVersions) {
    auto connection = Connection::open(file).value();
    // WAL mode is recorded in the file and stays with it, while foreign_keys holds for this
    // connection alone.
    connection.execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;").value();
    apply_migrations(connection, MIGRATIONS.first(versions)).value();
    // Needs the budget_groups table, which version 1 does not have yet, so `versions` must be at
    // least 2.
    connection.execute("INSERT INTO budget_groups (name) VALUES (?1)", marker).value();
    return connection;
}

void make_profile_file(fs::path const& file, std::string_view marker, std::size_t versions = kAllVersions) {
    (void)make_profile(file, marker, versions); // closing folds the log into the file
}

// Joins all group names, so a test also sees whether a later row arrived, as in "in-log,late".
std::string marker_of(Connection& connection) {
    auto statement = connection.prepare("SELECT group_concat(name, ',') FROM budget_groups").value();
    EXPECT_TRUE(statement.step().value());
    return statement.column_text(0);
}

// SQLite answers with the single row "ok" or with rows that describe problems, so the first row is
// enough to decide.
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
    // Both arguments are captured by reference and must outlive the returned function. The mutex
    // is held for the length of one call of `copy`, and the result of that call is passed on as it
    // is.
    return [&](PageCopy const& copy) -> Result<void> {
        std::lock_guard held(lock);
        return copy(live);
    };
}

// Two threads write at once: one shares the connection being exported and takes the mutex, the
// other has its own connection and is kept apart by SQLite's locks alone. Twelve exports are taken
// meanwhile, each opened and checked before the next one starts.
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
        // The setting belongs to a connection, not to the file, so each writer sets it for itself.
        connection.execute_batch("PRAGMA wal_autocheckpoint=8").value();
        while (!stop) {
            std::unique_lock<std::mutex> held;
            // `held` is declared before the transaction and so is destroyed after it. The shared
            // connection is never handed over with a transaction still open. Without a guard it
            // stays empty and locks nothing.
            if (guard != nullptr) held = std::unique_lock(*guard);
            // Immediate takes the write lock at the start, so a clash with the other writer shows
            // there and not between the two rows of a pair.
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
        // An odd count would mean that half a transaction had reached the copy.
        EXPECT_EQ(single_int(copy, "SELECT COUNT(*) % 2 FROM pairs"), 0) << round;
        EXPECT_EQ(marker_of(copy), "live");
    }
    // Both threads must have ended before the last query, because it uses `live` on this thread
    // without the mutex.
    stop = true;
    same_connection_writer.join();
    other_connection_writer.join();
    // Guards against an empty pass: if no pair had ever been written, every even-count check above
    // would hold without proving anything.
    EXPECT_GT(single_int(live, "SELECT COUNT(*) FROM pairs"), 0);
}

TEST(BackupCopy, HoldsRowsStillInTheWriteAheadLogAndNeedsNoSidecar) {
    testing::TempDir dir;
    auto live = make_profile(dir / "lodra.db", "in-log");
    live.execute_batch("PRAGMA wal_autocheckpoint=0").value(); // keep the row in the log only
    live.execute("INSERT INTO budget_groups (name) VALUES ('late')").value();
    std::mutex lock;

    ASSERT_TRUE(write_backup_file(dir / "out.db", under(lock, live)));
    // With no log beside the copy, the late row can only come from the main file, so the export
    // must have read the live log and written its content into the new database.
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
    // The copy is built under the .partial name next to the target. Neither that file nor its own
    // rollback journal may remain after a success.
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

    // The folder does not exist, so SQLite cannot create the working file, and its own text
    // follows the prefix.
    auto const nowhere = write_backup_file(dir / "missing" / "out.db", under(lock, live));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), AppError::file("Failed to copy database: unable to open database file"));

    // The folder holding the target is fine here, and the target itself is what cannot be
    // replaced. The text is then the system's, and the working file has to be gone as well.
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
    std::optional<std::string> refusal; // the reason check_candidate gives; none: usable
};

class BackupCandidate : public ::testing::TestWithParam<CandidateCase> {};

// Counts the direct entries of the folder, without going into subfolders. Comparing the number
// before and after reveals a log, journal or shared-memory file made beside the candidate.
std::size_t entries_in(fs::path const& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// `make` puts the candidate in place first, then its bytes and the number of entries are noted,
// and only then is it judged. Whatever `make` adds on purpose, such as a link target or a log, is
// thus part of the starting state.
TEST_P(BackupCandidate, IsJudgedWithoutBeingChanged) {
    using namespace std::chrono_literals;
    testing::TempDir dir;
    auto const file = dir / "candidate.db";
    GetParam().make(file);
    // The test follows links, so a link to a profile is compared through its target. Folders and
    // pipes are not read at all; opening a pipe for reading would wait for a writer.
    bool const is_file = fs::is_regular_file(file);
    auto const before = is_file ? read_bytes(file) : std::string();
    auto const entries_before = entries_in(dir.path());

    // Opening a named pipe can block for good, so the check runs under a time limit. An empty
    // result means that it did not finish in time, and a refusal is still a finished check.
    auto const judged = testing::finishes_within(10s, file, [&] { return check_candidate(file); });

    ASSERT_TRUE(judged.has_value()) << "the check waited on the file";
    if (GetParam().refusal) {
        ASSERT_FALSE(*judged);
        EXPECT_EQ(judged->error(), *GetParam().refusal);
    } else {
        EXPECT_TRUE(*judged) << judged->error();
    }
    // The yes-or-no form must agree with the form that gives a reason. It runs without a time
    // limit, after the check above has shown that this candidate does not make it wait.
    EXPECT_EQ(is_usable_backup(file), !GetParam().refusal.has_value());
    if (is_file) {
        EXPECT_EQ(read_bytes(file), before) << "the candidate was changed";
    }
    EXPECT_EQ(entries_in(dir.path()), entries_before) << "something was created beside the candidate";
}

// The profile is closed before it is read, so the bytes hold all its rows and need no log.
std::string profile_bytes() {
    testing::TempDir dir;
    make_profile_file(dir / "p.db", "x");
    return read_bytes(dir / "p.db");
}

// A whole profile with one statement run on it afterwards.
template <char const* Sql>
void profile_then(fs::path const& file) {
    // The SQL is a template argument so that every instance is a plain function fitting
    // CandidateCase::make, which cannot carry captured data. Such an argument must be a named
    // static array, not a string literal, hence the constants below. The temporary connection
    // closes at the end of the statement, so the file is complete on return.
    make_profile(file, "x").execute_batch(Sql).value();
}

constexpr char kTrigger[] = "CREATE TRIGGER wipe AFTER INSERT ON expenses BEGIN DELETE FROM accounts; END";
constexpr char kView[] = "CREATE VIEW everything AS SELECT * FROM expenses";
// The refusal expected for this row spells out this program's version as 28, so adding a migration
// means changing that text as well.
constexpr char kNewerVersion[] = "INSERT INTO schema_version (version, applied_at) VALUES (9999, datetime('now'))";
constexpr char kExtraTable[] = "CREATE TABLE notes (text TEXT)";
constexpr char kExtraIndex[] = "CREATE INDEX idx_expenses_merchant ON expenses(merchant)";
constexpr char kMissingIndex[] = "DROP INDEX idx_expenses_date";
constexpr char kChangedTable[] = "ALTER TABLE accounts ADD COLUMN note TEXT";
// ANALYZE makes SQLite create a statistics table of its own. The schema check must not take it for
// an unknown table, so this candidate is accepted.
constexpr char kStatistics[] = "ANALYZE";
constexpr char kNoVersionRecorded[] = "DELETE FROM schema_version";

// A whole profile whose stored CREATE texts are then rewritten with `Sql`.
template <char const* Sql>
void profile_rewritten(fs::path const& file) {
    auto connection = make_profile(file, "x");
    // These updates change the stored CREATE text and not the rows. If a search text no longer
    // matched the schema, replace() would change nothing, the file would be accepted, and the row
    // expecting a refusal would fail.
    testing::rewrite_schema(connection, Sql);
}

// The texts of another layout, with comments and quoted names: the same schema.
void profile_laid_out_otherwise(fs::path const& file) {
    auto connection = make_profile(file, "x");
    testing::rewrite_schema(connection, "UPDATE sqlite_master SET sql = replace(sql, 'CREATE TABLE accounts', "
                                        "'create table \"accounts\"') WHERE name = 'accounts'");
    // The check has to compare what the schema means and not how it is written: other spacing,
    // comments, quoting and letter case still describe the same tables, so the case is accepted.
    testing::lay_out_schema_otherwise(connection);
}

// Each of the rewrites from here on alters one property only, so the reason given shows which
// comparison found it: a column's type, default or collation, a CHECK, a foreign key action, or an
// index.
constexpr char kOtherColumnType[] =
    "UPDATE sqlite_master SET sql = replace(sql, 'amount_cents INTEGER NOT NULL', 'amount_cents TEXT NOT NULL') "
    "WHERE name = 'expenses'";
// The columns stay the same, and only the limit moves from > 0 to >= 0. A comparison of columns
// alone would let this pass.
constexpr char kOtherCheck[] = "UPDATE sqlite_master SET sql = replace(sql, 'CHECK(amount_cents > 0)', "
                               "'CHECK(amount_cents >= 0)') WHERE name = 'expenses'";
constexpr char kOtherDefault[] = "UPDATE sqlite_master SET sql = replace(sql, 'sort_order INTEGER NOT NULL DEFAULT 0', "
                                 "'sort_order INTEGER NOT NULL DEFAULT 1') WHERE name = 'budget_groups'";
constexpr char kOtherForeignKeyAction[] =
    "UPDATE sqlite_master SET sql = replace(sql, 'REFERENCES budget_categories(id)', "
    "'REFERENCES budget_categories(id) ON DELETE CASCADE') WHERE name = 'expenses'";
constexpr char kUniqueIndex[] = "UPDATE sqlite_master SET sql = replace(sql, 'CREATE INDEX', 'CREATE UNIQUE INDEX') "
                                "WHERE name = 'idx_expenses_date'";
// Adding a WHERE clause keeps the index's name, table and column but makes it cover some of the
// rows only, so those three alone cannot show that it differs.
constexpr char kPartialIndex[] = "UPDATE sqlite_master SET sql = sql || ' WHERE amount_cents > 100' "
                                 "WHERE name = 'idx_expenses_date'";
constexpr char kNoCaseColumn[] = "UPDATE sqlite_master SET sql = replace(sql, 'merchant TEXT NOT NULL', "
                                 "'merchant TEXT NOT NULL COLLATE NOCASE') WHERE name = 'expenses'";
// An fts5 table brings several ordinary helper tables with names that start with "notes_". The
// refusal must name the virtual table itself and not one of these.
constexpr char kVirtualTable[] = "CREATE VIRTUAL TABLE notes USING fts5(text)";

// A profile in WAL mode whose last changes are still only in its log, as a
// copy of a live profile's folder would hold it.
void profile_with_pending_log(fs::path const& file) {
    testing::TempDir live;
    auto connection = make_profile(live / "live.db", "in the file");
    // Folds everything so far into the file and empties the log, so that the next insert is the
    // one change found in the log alone.
    connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)").value();
    connection.execute("INSERT INTO budget_groups (name) VALUES ('only in the log')").value();
    // Both files are copied while the connection is still open. Closing it would fold the log into
    // the main file and remove it, and nothing would be pending.
    fs::copy_file(live / "live.db", file);
    fs::copy_file(live / "live.db-wal", with_suffix(file, "-wal"));
}

// Rows with nullopt must be accepted. The others must give exactly the reason shown, so a
// candidate refused for the wrong cause fails too. The accepted rows with a sidecar show that its
// mere presence is no ground for refusal: it has to hold changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupCandidate,
    ::testing::Values(
        CandidateCase{"profile", [](fs::path const& f) { make_profile_file(f, "ok"); }, std::nullopt},
        CandidateCase{"old_schema_profile", [](fs::path const& f) { make_profile_file(f, "ok", 2); }, std::nullopt},
        CandidateCase{"profile_at_version_12", [](fs::path const& f) { make_profile_file(f, "ok", 12); },
                      std::nullopt},
        // A plain copy of a live profile file is marked for write-ahead
        // logging; it is read as it is, without a log beside it.
        CandidateCase{"copied_profile_file", [](fs::path const& f) { write_bytes(f, profile_bytes()); }, std::nullopt},
        CandidateCase{"empty_write_ahead_log_beside_it",
                      [](fs::path const& f) {
                          make_profile_file(f, "ok");
                          write_bytes(with_suffix(f, "-wal"), "");
                      },
                      std::nullopt},
        // What SQLite leaves in persist mode: a journal with a zeroed header.
        CandidateCase{"finished_journal_beside_it",
                      [](fs::path const& f) {
                          make_profile_file(f, "ok");
                          write_bytes(with_suffix(f, "-journal"), std::string(512, '\0'));
                      },
                      std::nullopt},
        CandidateCase{"planner_statistics", &profile_then<kStatistics>, std::nullopt},
        CandidateCase{"link_to_a_profile",
                      [](fs::path const& f) {
                          // The target lies in the same folder and is made before the entries are
                          // counted, so it does not look like something the check created.
                          make_profile_file(with_suffix(f, ".target"), "ok");
                          fs::create_symlink(with_suffix(f, ".target"), f);
                      },
                      std::nullopt},
        CandidateCase{"missing", [](fs::path const&) {}, "it cannot be read: No such file or directory"},
        CandidateCase{"folder", [](fs::path const& f) { fs::create_directory(f); }, "it cannot be read: Is a directory"},
        CandidateCase{"named_pipe", [](fs::path const& f) { testing::NamedPipe pipe(f); },
                      "it cannot be read: not a regular file"},
        CandidateCase{"link_to_a_named_pipe",
                      [](fs::path const& f) {
                          // The expected reason is that the target is not a regular file, so the
                          // check must look through the link and decide before it opens anything
                          // that could wait.
                          testing::NamedPipe pipe(with_suffix(f, ".pipe"));
                          fs::create_symlink(pipe.path(), f);
                      },
                      "it cannot be read: not a regular file"},
        CandidateCase{"reads_fail",
                      [](fs::path const& f) { fs::create_symlink("/proc/self/mem", f); },
                      "it does not open as a database: disk I/O error"},
        CandidateCase{"empty_file", [](fs::path const& f) { write_bytes(f, ""); }, "it has no schema_version table"},
        CandidateCase{"text_file", [](fs::path const& f) { write_bytes(f, "name,amount\nrent,1200\n"); },
                      "its schema cannot be read: file is not a database"},
        CandidateCase{"truncated",
                      [](fs::path const& f) {
                          // The first half keeps the database header, so SQLite still recognises
                          // the file and reports damage, unlike the text file above, which is "not
                          // a database".
                          auto const bytes = profile_bytes();
                          write_bytes(f, bytes.substr(0, bytes.size() / 2));
                      },
                      "its schema cannot be read: database disk image is malformed"},
        CandidateCase{"damaged_pages",
                      [](fs::path const& f) {
                          auto bytes = profile_bytes();
                          // Starts at the second page and goes on in steps of 4096, SQLite's
                          // default page size, so the header page stays whole. In each later page
                          // the bytes 8 to 71 are overwritten, and the loop stops before a write
                          // could run past the end.
                          for (std::size_t at = 4096; at + 72 < bytes.size(); at += 4096)
                              bytes.replace(at + 8, 64, std::string(64, '\x5a'));
                          write_bytes(f, bytes);
                      },
                      "its schema cannot be read: database disk image is malformed"},
        // The schema reads, a page of rows does not.
        CandidateCase{"damaged_rows",
                      [](fs::path const& f) {
                          // 300 names of 1000 hex digits each come to about 300,000 bytes, more
                          // than 70 pages of 4096. The file therefore ends in pages added for
                          // these rows, far from the ones that hold the schema.
                          make_profile(f, "x").execute_batch(
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                              "INSERT INTO budget_groups (name) SELECT hex(randomblob(500)) FROM n").value();
                          auto bytes = read_bytes(f);
                          // Damages the last page alone. The schema still reads well, so the fault
                          // comes out only when the content is checked, and the reason is the
                          // general "it is damaged".
                          bytes.replace(bytes.size() - 4096 + 8, 64, std::string(64, '\x5a'));
                          write_bytes(f, bytes);
                      },
                      "it is damaged"},
        CandidateCase{"no_budget_groups",
                      [](fs::path const& f) {
                          Connection::open(f).value().execute_batch("CREATE TABLE expenses (id INTEGER)").value();
                      },
                      "it has no schema_version table"},
        CandidateCase{"only_an_odd_budget_groups_table",
                      [](fs::path const& f) {
                          Connection::open(f).value().execute_batch("CREATE TABLE budget_groups (x)").value();
                      },
                      "it has no schema_version table"},
        CandidateCase{"odd_budget_groups_at_version_2",
                      [](fs::path const& f) {
                          // Records version 2 without having run its migration. The table has the
                          // right name and the version row is there, so only a comparison with the
                          // real schema of version 2 can refuse it, starting with the column x.
                          auto connection = Connection::open(f).value();
                          apply_migrations(connection, MIGRATIONS.first(1)).value();
                          connection.execute_batch("CREATE TABLE budget_groups (x);"
                                                   "INSERT INTO schema_version VALUES (2, datetime('now'))")
                              .value();
                      },
                      "its table \"budget_groups\" differs in column \"x\""},
        CandidateCase{"version_1_without_budget_groups", [](fs::path const& f) {
                          // This schema is correct for version 1. It is refused all the same,
                          // because a backup needs the budget_groups table that comes with version
                          // 2.
                          auto connection = Connection::open(f).value();
                          apply_migrations(connection, MIGRATIONS.first(1)).value();
                      },
                      "it has no budget_groups table"},
        CandidateCase{"another_schema_version_table",
                      [](fs::path const& f) {
                          // All the names are right, but the version is text. This table has to be
                          // checked before its value is used to choose the schema to compare with.
                          Connection::open(f).value().execute_batch(
                              "CREATE TABLE schema_version (version TEXT); INSERT INTO schema_version VALUES ('28');"
                              "CREATE TABLE budget_groups (id INTEGER PRIMARY KEY)").value();
                      },
                      "its schema_version table differs"},
        CandidateCase{"trigger", &profile_then<kTrigger>, "it holds a trigger \"wipe\""},
        CandidateCase{"view", &profile_then<kView>, "it holds a view \"everything\""},
        CandidateCase{"newer_version", &profile_then<kNewerVersion>,
                      "its schema version 9999 is newer than this program's (28)"},
        CandidateCase{"no_version_recorded", &profile_then<kNoVersionRecorded>,
                      "its schema_version records no version"},
        CandidateCase{"extra_table", &profile_then<kExtraTable>, "it holds an unknown table \"notes\""},
        CandidateCase{"extra_index", &profile_then<kExtraIndex>,
                      "it holds an unknown index \"idx_expenses_merchant\""},
        CandidateCase{"missing_index", &profile_then<kMissingIndex>, "its index \"idx_expenses_date\" is missing"},
        CandidateCase{"changed_table", &profile_then<kChangedTable>,
                      "its table \"accounts\" differs in column \"note\""},
        CandidateCase{"texts_laid_out_otherwise", &profile_laid_out_otherwise, std::nullopt},
        CandidateCase{"another_column_type", &profile_rewritten<kOtherColumnType>,
                      "its table \"expenses\" differs in column \"amount_cents\""},
        CandidateCase{"another_check", &profile_rewritten<kOtherCheck>,
                      "its table \"expenses\" differs in its CHECK constraints"},
        CandidateCase{"another_default", &profile_rewritten<kOtherDefault>,
                      "its table \"budget_groups\" differs in column \"sort_order\""},
        CandidateCase{"another_collation", &profile_rewritten<kNoCaseColumn>,
                      "its table \"expenses\" differs in column \"merchant\""},
        CandidateCase{"another_foreign_key_action", &profile_rewritten<kOtherForeignKeyAction>,
                      "its table \"expenses\" differs in its foreign keys"},
        CandidateCase{"a_unique_index", &profile_rewritten<kUniqueIndex>, "its index \"idx_expenses_date\" differs"},
        CandidateCase{"a_partial_index", &profile_rewritten<kPartialIndex>,
                      "its index \"idx_expenses_date\" differs"},
        CandidateCase{"virtual_table", &profile_then<kVirtualTable>, "it holds a virtual table \"notes\""},
        CandidateCase{"table_of_a_later_version",
                      [](fs::path const& f) {
                          // The table belongs to later versions but not to version 10. The refusal
                          // shows that a file is measured against the schema of its own version
                          // and not against the latest one.
                          make_profile(f, "x", 10).execute_batch("CREATE TABLE income_sources (id INTEGER)").value();
                      },
                      "it holds an unknown table \"income_sources\""},
        CandidateCase{"pending_write_ahead_log", &profile_with_pending_log,
                      "a write-ahead log beside it holds changes that are not in the file"}),
    [](auto const& info) { return std::string(info.param.name); });

// A file written by any release holds the schema of some version; each must
// pass, including the versions that rebuild a table by renaming it.
TEST(BackupCandidate, AProfileOfEveryVersionWithBudgetGroupsIsAccepted) {
    testing::TempDir dir;
    // Starts at 2 because a file at version 1 lacks budget_groups and is refused, as a row above
    // shows.
    for (std::size_t version = 2; version <= kAllVersions; ++version) {
        auto const file = dir / ("v" + std::to_string(version) + ".db");
        make_profile_file(file, "ok", version);
        auto const judged = check_candidate(file);
        EXPECT_TRUE(judged) << "version " << version << ": " << judged.error();
    }
}

TEST(BackupCandidate, NamesWithUriCharactersAreReadAsNames) {
    testing::TempDir dir;
    // In an SQLite URI, ? would start the parameters, # the fragment and % an escape, so a path
    // put into one unescaped would name another file.
    auto const file = dir / "my backup?v=1#2 100%.db";
    make_profile_file(file, "odd name");
    EXPECT_TRUE(is_usable_backup(file));
    auto opened = open_candidate(file).value();
    EXPECT_EQ(marker_of(opened), "odd name");
}

// A rollback journal left by a writer that died mid-transaction: the file
// may hold half of that change, so it is refused; and opening it for writing
// would roll it back and so change the person's file, so it is only read.
TEST(BackupCandidate, AHotJournalBesideTheFileIsLeftAlone) {
    testing::TempDir dir;
    auto const file = dir / "crashed.db";
    {
        // WAL mode is not asked for here, since the test needs a rollback journal. The filler
        // comes to about 800,000 bytes, far more than the small cache used below can hold.
        auto connection = Connection::open(file).value();
        apply_migrations(connection, MIGRATIONS).value();
        connection
            .execute_batch("CREATE TABLE filler (payload BLOB);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                           "INSERT INTO filler SELECT randomblob(4000) FROM n;")
            .value();
    }
    // The scope above has closed the connection by now. An SQLite connection must not be carried
    // across fork, so the child opens its own.
    pid_t const writer = ::fork();
    if (writer == 0) {
        auto connection = Connection::open(file);
        // With a cache of four pages the update cannot stay in memory: changed pages are written
        // to the file before any commit, while the journal keeps their old content. Ending the
        // process there leaves both on disk.
        if (connection)
            (void)connection->execute_batch(
                "PRAGMA cache_size=4; BEGIN; UPDATE filler SET payload = randomblob(4000);");
        ::_exit(0); // dies inside the transaction: the journal stays hot
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    // Makes sure that the scene is as intended; without a journal the checks below would prove
    // nothing about one.
    ASSERT_TRUE(fs::exists(with_suffix(file, "-journal")));
    auto const file_before = read_bytes(file);
    auto const journal_before = read_bytes(with_suffix(file, "-journal"));

    auto const judged = check_candidate(file);

    ASSERT_FALSE(judged);
    EXPECT_EQ(judged.error(), "a rollback journal beside it holds an unfinished change");
    EXPECT_EQ(read_bytes(file), file_before);
    EXPECT_EQ(read_bytes(with_suffix(file, "-journal")), journal_before);

    // The control: an ordinary read-write open does roll the journal back.
    auto writable = Connection::open(file).value();
    (void)single_int(writable, "SELECT COUNT(*) FROM filler");
    // Shows that the journal really was hot. Had there been nothing to roll back, the unchanged
    // bytes above would have been no achievement.
    EXPECT_NE(read_bytes(file), file_before);
}

// ================================================================= restore

// A profile folder with a live database ("old") and a backup file beside it
// ("restored", optionally at an old schema version).
struct RestoreWorld {
    // The order of the members matters: the paths are built from `dir`, and `slot` comes last so
    // that its connection closes before the folder object is destroyed.
    testing::TempDir dir;
    fs::path database = dir / "lodra.db";
    fs::path backup_file = dir / "backup.db";
    std::optional<Connection> slot;

    explicit RestoreWorld(std::size_t backup_versions = kAllVersions) {
        // The live database stays open in WAL mode, as in a running program, while the backup is
        // closed and complete in one file.
        slot = make_profile(database, "old");
        make_profile_file(backup_file, "restored", backup_versions);
    }

    // The slot is passed by reference, and the restore exchanges the connection inside it. A
    // pointer or statement taken from it earlier must not be used after the live connection was
    // closed. An empty hook lets every step run undisturbed.
    Result<void> restore(RestoreHook const& hook = {}) { return restore_database(slot, database, backup_file, hook); }

    std::string serving() { return slot ? marker_of(*slot) : "(empty)"; }
    // Looks for the safety copy and the staged backup. The copy kept from an earlier restore has
    // another name and is not counted, so tests with a stale copy check it separately.
    bool leftovers() const { return fs::exists(safety_copy_path(database)) || fs::exists(staging_path(database)); }
};

// The hook is called before the work of its step, and an error from it counts as that step's
// failure. The values are captured by copy, so the hook may outlive the call that made it.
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
        // This is the last moment before the new file is opened. A log of the old database still
        // lying there would be taken by SQLite as belonging to the restored file.
        if (step == RestoreStep::OpenRestored)
            sidecars_gone_before_open =
                !fs::exists(with_suffix(world.database, "-wal")) && !fs::exists(with_suffix(world.database, "-shm"));
        return {};
    };

    ASSERT_TRUE(world.restore(watch));

    EXPECT_EQ(world.serving(), "restored");
    EXPECT_EQ(current_schema_version(*world.slot).value(), kLatestSchemaVersion);
    // Each migration leaves one row, so the number of rows equals the latest version when none was
    // skipped or run twice.
    EXPECT_EQ(single_int(*world.slot, "SELECT COUNT(*) FROM schema_version"), kLatestSchemaVersion);
    EXPECT_EQ(world.slot->file_path(), world.database.string());
    EXPECT_TRUE(sidecars_gone_before_open);
    EXPECT_FALSE(world.leftovers());
    auto backup = open_candidate(world.backup_file).value();
    // The migrations from 6 on must have run on the staged or restored copy, so the backup itself
    // is still at 5.
    EXPECT_EQ(current_schema_version(backup).value(), 5) << "the backup is only read";
    EXPECT_THAT(log.messages(), Contains("Applied migration v6"));
}

TEST(RestoreDatabase, EveryFailingStepPutsThePreviousDatabaseBackOpen) {
    // These four steps come after the live connection has closed, so each failure has to bring the
    // old database back and open it again, not just leave it alone.
    for (auto const step : {RestoreStep::WriteSafetyCopy, RestoreStep::StageBackup, RestoreStep::ReplaceDatabase,
                            RestoreStep::OpenRestored}) {
        SCOPED_TRACE(std::string(step_name(step)));
        RestoreWorld world;
        auto const failed = world.restore(fail_at(step));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), AppError::file("injected failure"));
        EXPECT_EQ(world.serving(), "old");
        // After a failed reopening the slot would hold a placeholder with an empty path, so the
        // path shows that the real file is being served.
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
    // The same handle means that the connection was never closed. A close followed by a reopening
    // would serve the same data and go unnoticed by the next line.
    EXPECT_EQ(world.slot->handle(), handle);
    EXPECT_EQ(world.serving(), "old");
}

TEST(RestoreDatabase, RealFailuresAreReportedWithTheirTextsAndRolledBack) {
    struct Case {
        char const* name;
        // Runs once the world is set up and right before the restore. The tests call
        // restore_database without check_candidate, so the restore has to meet the bad file by
        // itself.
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
             // At version 10 the table does not exist yet, so creating it by hand succeeds and a
             // later migration then stops on it. By that time the safety copy has been made, and
             // the rollback has to undo the work.
             auto old = make_profile(w.backup_file, "restored", 10);
             old.execute_batch("CREATE TABLE income_sources (id INTEGER)").value();
         },
         AppError::database("table income_sources already exists")},
        {"backup is not a database", [](RestoreWorld& w) { write_bytes(w.backup_file, std::string(8192, 'x')); },
         AppError::database("file is not a database")},
        // Unreadable as the copy meets it, whatever the checks before saw.
        {"backup became a folder",
         [](RestoreWorld& w) {
             fs::remove(w.backup_file);
             fs::create_directory(w.backup_file);
         },
         AppError::file("Failed to restore database: Is a directory")},
        // A regular file whose reads fail, even for root (reading another
        // file's bytes as a test cannot be stopped by permissions).
        {"backup cannot be read",
         [](RestoreWorld& w) {
             fs::remove(w.backup_file);
             // The link leads to the process's own memory, where nothing is mapped at the
             // beginning. Opening therefore works and the first read fails, which tests the copy
             // loop and not the opening of the file.
             fs::create_symlink("/proc/self/mem", w.backup_file);
         },
         AppError::file("Failed to restore database: Input/output error")},
        {"backup became a named pipe",
         [](RestoreWorld& w) {
             fs::remove(w.backup_file);
             testing::NamedPipe pipe(w.backup_file);
         },
         AppError::file("Failed to restore database: not a regular file")},
        {"backup became a link to a named pipe",
         [](RestoreWorld& w) {
             fs::remove(w.backup_file);
             testing::NamedPipe pipe(w.dir / "pipe");
             fs::create_symlink(pipe.path(), w.backup_file);
         },
         AppError::file("Failed to restore database: not a regular file")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreWorld world;
        c.spoil(world);
        // `finished` has two layers: it is empty if the time ran out, and otherwise it holds the
        // result of the restore, which is expected to be an error.
        auto const finished =
            testing::finishes_within(std::chrono::seconds(10), world.backup_file, [&] { return world.restore(); });
        ASSERT_TRUE(finished.has_value()) << "the restore waited on the backup file";
        auto const& failed = *finished;
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.expected);
        EXPECT_EQ(world.serving(), "old");
        EXPECT_EQ(current_schema_version(*world.slot).value(), kLatestSchemaVersion);
        EXPECT_FALSE(world.leftovers());
    }
}

// A backup kept read-only (a common way to protect one) must still give a
// profile the program can write to.
TEST(RestoreDatabase, TheRestoredFileTakesNoPermissionsFromTheBackup) {
    RestoreWorld world;
    // Mode 0444. Were the mode copied along with the bytes, the restored profile could not be
    // written to by its owner.
    fs::permissions(world.backup_file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(world.restore());
    EXPECT_EQ(world.serving(), "restored");
    // The permission bits are examined, and no write is tried, because root can write to a
    // read-only file and the test would then pass for the wrong reason.
    auto const permissions = fs::status(world.database).permissions();
    EXPECT_NE(permissions & fs::perms::owner_write, fs::perms::none);
}

// ---------------------------------- an old write-ahead log that cannot go

// The old file's log must be gone before the restored file takes its name.
// A folder in its place cannot be removed, even by root.
void block_the_log_with_a_folder(fs::path const& database) {
    auto const log_path = with_suffix(database, "-wal");
    fs::remove(log_path);
    fs::create_directory(log_path);
    // A folder that is not empty cannot be deleted by a plain remove; an empty one could be, and
    // the obstacle would vanish.
    write_bytes(log_path / "keep", "x");
}

TEST(RestoreDatabase, AnOldLogThatCannotBeRemovedStopsTheRestoreAndKeepsTheOldData) {
    struct Case {
        char const* name;
        RestoreStep blocked_at;
        std::vector<RestoreStep> expected_steps; // the hook calls, in order
    };
    Case const cases[] = {
        // Found right after the live connection closed: nothing is copied.
        {"before any copy", RestoreStep::CloseLiveDatabase, {RestoreStep::CloseLiveDatabase}},
        // Appearing later, just before the rename: the rollback runs.
        {"just before the rename",
         RestoreStep::ReplaceDatabase,
         {RestoreStep::CloseLiveDatabase, RestoreStep::WriteSafetyCopy, RestoreStep::StageBackup,
          RestoreStep::ReplaceDatabase, RestoreStep::PutBackSafetyCopy, RestoreStep::ReopenAfterRollback}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        RestoreWorld world;
        std::vector<RestoreStep> steps;
        auto const failed = world.restore([&](RestoreStep step) -> Result<void> {
            steps.push_back(step);
            // At CloseLiveDatabase the restore has already folded the log into the main file, so
            // taking the log's name away loses no rows. The last checks of the loop confirm it by
            // finding "old".
            if (step == c.blocked_at) block_the_log_with_a_folder(world.database);
            return {};
        });

        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(),
                  AppError::file("Failed to restore database: the old write-ahead log could not be removed"));
        // The list tells the two paths apart. In the first case no hook follows the closing, since
        // there is nothing to roll back. In the second the safety copy exists by then, so it is
        // put back and a reopening is tried.
        EXPECT_EQ(steps, c.expected_steps);
        EXPECT_FALSE(world.leftovers());
        auto const log_path = with_suffix(world.database, "-wal");
        EXPECT_THAT(log.messages(), Contains(::testing::StartsWith("Failed to remove sidecar " + log_path.string())));
        // SQLite cannot open a database whose log is a folder: the profile
        // stays on the empty placeholder, and says so.
        EXPECT_EQ(world.slot->file_path(), "");
        EXPECT_THAT(log.messages(), Contains(::testing::StartsWith("Failed to reopen the database after rollback")));

        // Once the obstacle is gone, the old data is all there.
        fs::remove_all(log_path);
        auto reopened = open_database(world.database).value();
        EXPECT_EQ(marker_of(reopened), "old");
        EXPECT_EQ(integrity_of(reopened), "ok");
    }
}

// Another connection (another program, say) keeps the old file open and holds
// back the fold of its log: the log outlives the live connection's close and
// holds changes the file lacks. Removing it would lose them, and the other
// connection's later writes would reach the restored file through a log of
// the same name; the restore stops and the old file is opened with its log.
TEST(RestoreDatabase, AnOldLogStillHoldingChangesIsKeptAndStopsTheRestore) {
    testing::LogCapture log;
    RestoreWorld world;
    auto other = Connection::open(world.database).value();
    // SQLite reads a file only when it is first used. This query makes the second connection join
    // the log, so the live connection is not the last one to close and its closing leaves the log
    // in place.
    other.execute_batch("SELECT COUNT(*) FROM budget_groups").value();
    std::vector<RestoreStep> steps;

    auto const failed = world.restore([&](RestoreStep step) -> Result<void> {
        steps.push_back(step);
        // After the restore's own fold, before the live connection closes.
        if (step == RestoreStep::CloseLiveDatabase)
            return world.slot->execute_batch("INSERT INTO budget_groups (name) VALUES ('late')");
        return {};
    });

    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              AppError::file("Failed to restore database: the old write-ahead log still holds changes"));
    EXPECT_EQ(steps, std::vector<RestoreStep>{RestoreStep::CloseLiveDatabase}) << "nothing was copied";
    ASSERT_TRUE(world.slot);
    EXPECT_EQ(world.slot->file_path(), world.database.string());
    // "late" was only in the log, so seeing it proves that the old file was opened again together
    // with its log and that neither was replaced.
    EXPECT_EQ(world.serving(), "old,late");
    EXPECT_FALSE(world.leftovers());
}

// Marks a file immutable (nobody, root included, may remove or change it)
// for the object's lifetime. Needs a file system with the flag and the
// capability to set it; `held()` says whether it took.
class ImmutableFile {
public:
    // path_ is set before the body runs, which set() relies on. A failure does not throw; held_
    // just stays false, and the test can skip itself.
    explicit ImmutableFile(fs::path path) : path_(std::move(path)) { held_ = set(true); }
    ~ImmutableFile() {
        // The flag is cleared only if this object managed to set it. Left in place, it would
        // prevent the file from being deleted later.
        if (held_) set(false);
    }
    // Two copies would stand for the same flag, and the first one destroyed would clear it while
    // the other still claimed to hold it.
    ImmutableFile(ImmutableFile const&) = delete;
    ImmutableFile& operator=(ImmutableFile const&) = delete;
    bool held() const { return held_; }

private:
    bool set(bool on) const {
        int const fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // The current flags are read first and only this one bit is changed, so the file keeps
            // its other attributes. If reading them fails, nothing is written.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    fs::path path_;
    bool held_ = false;
};

// The log is a regular file that cannot be removed: the old file and its own
// log are still a pair, so the profile opens again with its data instead of
// staying on the placeholder.
TEST(RestoreDatabase, AnOldLogThatCannotBeRemovedIsReopenedWithItsOwnFile) {
    testing::LogCapture log;
    RestoreWorld world;
    auto const log_path = with_suffix(world.database, "-wal");
    // Declared after `world` and so destroyed before it: the flag is gone by the time the folder
    // and the log in it are removed.
    std::optional<ImmutableFile> pinned;
    auto const failed = world.restore([&](RestoreStep step) -> Result<void> {
        // The live connection is still open at this step, so its log exists and can be marked
        // before the closing tries to remove it.
        if (step == RestoreStep::CloseLiveDatabase) pinned.emplace(log_path);
        return {};
    });
    ASSERT_TRUE(pinned.has_value()) << "the restore never closed the live connection";
    // Stands before the other checks because without the flag the log can be removed, the restore
    // goes on, and none of the expectations below applies.
    if (!pinned->held()) GTEST_SKIP() << "this file system or user cannot mark a file immutable";

    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              AppError::file("Failed to restore database: the old write-ahead log could not be removed"));
    ASSERT_TRUE(world.slot);
    EXPECT_EQ(world.slot->file_path(), world.database.string());
    EXPECT_EQ(world.serving(), "old");
    EXPECT_FALSE(world.leftovers());
}

// ------------------------- a safety copy left by an interrupted restore

// The data a file holds, read without changing it, or "(none)".
std::string marker_in(fs::path const& file) {
    if (!fs::exists(file)) return "(none)";
    auto connection = open_candidate(file).value();
    return marker_of(connection);
}

bool logged_at_warn(testing::LogCapture const& log, std::string const& message) {
    auto const lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](std::string const& line) {
        // Compares the end of the line, so the time stamp in front does not matter, while the
        // level and the module do. messages() is used where the text alone is of interest.
        return line.ends_with(" WARN lodra_lib::db::backup: " + message);
    });
}

std::string keeping(fs::path const& file) {
    return "Keeping " + file.string() + ": the database as it was before an interrupted restore";
}

// The stale copy is never put back in place of the live data, and is never
// lost to a restore that fails: it waits under its second name.
TEST(RestoreDatabase, AFailingRestoreKeepsAStaleSafetyCopyAndTheLiveData) {
    struct Case {
        char const* name;
        RestoreHook hook;
        void (*spoil)(RestoreWorld& world);
    };
    // Has no captures, so it converts to the plain function pointer in the table. Every failure of
    // the restore gets its stale copy in the same way, and only some rows spoil the backup too.
    auto const untouched = [](RestoreWorld&) {};
    Case const cases[] = {
        {"close live database", fail_at(RestoreStep::CloseLiveDatabase), untouched},
        {"write safety copy", fail_at(RestoreStep::WriteSafetyCopy), untouched},
        {"stage backup", fail_at(RestoreStep::StageBackup), untouched},
        {"replace database", fail_at(RestoreStep::ReplaceDatabase), untouched},
        {"open restored database", fail_at(RestoreStep::OpenRestored), untouched},
        {"backup cannot migrate",
         {},
         [](RestoreWorld& w) {
             fs::remove(w.backup_file);
             auto old = make_profile(w.backup_file, "restored", 10);
             old.execute_batch("CREATE TABLE income_sources (id INTEGER)").value();
         }},
        {"backup vanished", {}, [](RestoreWorld& w) { fs::remove(w.backup_file); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        RestoreWorld world;
        auto const stale = safety_copy_path(world.database);
        auto const kept = kept_safety_copy_path(world.database);
        // Puts a file under the name that this restore wants for its own safety copy, as a restore
        // that was interrupted would have left it.
        make_profile_file(stale, "stale");
        auto const stale_bytes = read_bytes(stale);
        c.spoil(world);

        ASSERT_FALSE(world.restore(c.hook));

        EXPECT_EQ(world.serving(), "old");
        EXPECT_EQ(world.slot->file_path(), world.database.string());
        EXPECT_FALSE(fs::exists(stale)) << "this restore's own safety copy is gone";
        // The file must have been moved as it was. Equal bytes also rule out that it was opened
        // for writing or mixed up with this restore's own copy of "old".
        EXPECT_EQ(read_bytes(kept), stale_bytes);
        EXPECT_EQ(marker_in(kept), "stale");
        EXPECT_TRUE(logged_at_warn(log, keeping(kept)));
    }
}

TEST(RestoreDatabase, ASucceedingRestoreRemovesTheSafetyCopiesOfEarlierRestores) {
    struct Case {
        char const* name;
        bool stale;
        bool kept;
    };
    // The first row begins with a copy under the working name, the second with one already moved
    // by an earlier attempt. A restore that succeeds has to clear both, since the data they
    // protect is no longer needed.
    for (auto const& c : {Case{"stale copy", true, false}, Case{"kept copy", false, true}}) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        RestoreWorld world;
        auto const stale = safety_copy_path(world.database);
        auto const kept = kept_safety_copy_path(world.database);
        if (c.stale) make_profile_file(stale, "stale");
        if (c.kept) make_profile_file(kept, "kept");
        std::vector<RestoreStep> steps;
        auto const record = [&](RestoreStep step) -> Result<void> {
            steps.push_back(step);
            return {};
        };

        ASSERT_TRUE(world.restore(record));

        EXPECT_EQ(world.serving(), "restored");
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_FALSE(fs::exists(kept));
        // Both sides are truth values: setting aside is the first step exactly when there was
        // something under the first name.
        EXPECT_EQ(steps.front() == RestoreStep::SetAsideSafetyCopy, c.stale);
        // The kept copy goes last, after the restored database is open and in use, so that any
        // earlier failure still finds it.
        EXPECT_EQ(steps.back(), RestoreStep::RemoveKeptSafetyCopy);
        EXPECT_EQ(logged_at_warn(log, "Moved " + stale.string() + " to " + kept.string() +
                                          ": the database as it was before an interrupted restore, kept until a "
                                          "restore succeeds"),
                  c.stale);
    }
}

TEST(RestoreDatabase, AStaleSafetyCopyThatCannotBeSetAsideStopsTheRestoreUntouched) {
    struct Case {
        char const* name;
        bool kept_name_taken;
        RestoreHook hook;
        AppError expected;
    };
    Case const cases[] = {
        {"the second name is taken",
         true,
         {},
         AppError::file("Failed to create safety copy: lodra.db.pre-restore.kept is still kept from an earlier "
                        "restore")},
        {"the set-aside step fails", false, fail_at(RestoreStep::SetAsideSafetyCopy, "read-only folder"),
         AppError::file("read-only folder")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreWorld world;
        auto const stale = safety_copy_path(world.database);
        auto const kept = kept_safety_copy_path(world.database);
        make_profile_file(stale, "stale");
        // With both names taken, moving the stale file would overwrite the older one. The restore
        // must stop before it closes anything and leave the two files as they are.
        if (c.kept_name_taken) make_profile_file(kept, "kept");
        auto* const handle = world.slot->handle();

        auto const failed = world.restore(c.hook);

        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.expected);
        EXPECT_EQ(world.slot->handle(), handle) << "the live connection was never closed";
        EXPECT_EQ(world.serving(), "old");
        EXPECT_EQ(marker_in(stale), "stale");
        EXPECT_EQ(marker_in(kept), c.kept_name_taken ? "kept" : "(none)");
    }
}

TEST(RestoreDatabase, ASafetyCopyThatCannotBeRemovedIsOnlyAWarning) {
    for (auto const step : {RestoreStep::RemoveSafetyCopy, RestoreStep::RemoveKeptSafetyCopy}) {
        SCOPED_TRACE(std::string(step_name(step)));
        testing::LogCapture log;
        RestoreWorld world;
        // Gives the second step something to remove. The copy made by the restore itself serves
        // the first step.
        make_profile_file(kept_safety_copy_path(world.database), "kept");
        auto const left = step == RestoreStep::RemoveSafetyCopy ? safety_copy_path(world.database)
                                                                : kept_safety_copy_path(world.database);
        // The restored database is already being served when these steps run, so an error there
        // must not become the result or start a rollback. It goes to the log, and the file stays.
        ASSERT_TRUE(world.restore(fail_at(step, "busy")));
        EXPECT_EQ(world.serving(), "restored");
        EXPECT_TRUE(fs::exists(left));
        EXPECT_THAT(log.messages(), Contains("Failed to remove safety copy " + left.string() + ": busy"));
    }
}

TEST(RestoreDatabase, ARollbackThatCannotPutTheOldFileBackKeepsItAndReportsTheFirstError) {
    testing::LogCapture log;
    RestoreWorld world;
    auto const hook = [](RestoreStep step) -> Result<void> {
        if (step == RestoreStep::OpenRestored) return fail(AppError::database("first"));
        // The second error comes up during the rollback that the first one started. The caller
        // must get the first, which says why the restore failed, while the second is only logged.
        if (step == RestoreStep::PutBackSafetyCopy) return fail(AppError::file("disk gone"));
        return {};
    };
    auto const failed = world.restore(hook);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::database("first"));
    EXPECT_EQ(world.serving(), "restored") << "reopened as the failed step left it";
    ASSERT_TRUE(fs::exists(safety_copy_path(world.database))) << "the only copy of the old data stays";
    // With the putting back refused, the file under the main name is still the restored one, so
    // the safety copy has to hold the old data.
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
    // The placeholder has no tables, so even preparing a query on budget_groups fails. Code that
    // uses the slot gets errors and not an empty but working profile.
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
    // The hook ends the process before the step does its work, so the state on disk is that after
    // all the earlier steps.
    RestoreStep kill_at;
    std::optional<RestoreStep> fail_at; // makes the restore roll back first
    // Which of the two whole files must lie under the main name after the kill.
    Outcome on_disk;
    // With a safety copy an interrupted earlier restore left: the suffix it
    // must still be found under after the kill.
    char const* stale_copy_under = nullptr;
};

class RestoreKilled : public ::testing::TestWithParam<KillCase> {};

std::string kill_case_name(::testing::TestParamInfo<KillCase> const& info) {
    std::string name(step_name(info.param.kill_at));
    for (auto& ch : name)
        if (ch == ' ') ch = '_';
    return name;
}

// The restore runs in a child process that dies with _exit() at the chosen
// step: no destructor, no close, no cleanup, like a crash. The database left
// behind must open (with migrations) and be one of the two whole files.
TEST_P(RestoreKilled, LeavesAWholeDatabaseThatOpens) {
    auto const& c = GetParam();
    testing::TempDir dir;
    auto const database = dir / "lodra.db";
    auto const backup_file = dir / "backup.db";
    make_profile_file(database, "old");
    // Version 12 leaves migrations to be done. A kill at OpenRestored leaves the restored file
    // without them, and the opening below has to run them to reach the latest version.
    make_profile_file(backup_file, "restored", 12);
    if (c.stale_copy_under) make_profile_file(safety_copy_path(database), "stale");

    // No connection is open in the parent at this point, so none is shared with the child, which
    // opens the live database itself.
    pid_t const child = ::fork();
    if (child == 0) {
        auto live = open_database(database);
        // The exit codes tell the endings apart: 2 means the database did not open, 3 that the
        // restore came to its end without meeting the step, and 0 that the process died where it
        // should.
        if (!live) ::_exit(2);
        std::optional<Connection> slot(std::move(*live));
        (void)restore_database(slot, database, backup_file, [&](RestoreStep step) -> Result<void> {
            // The kill is looked at before the injected failure. A row that gives both needs the
            // failure first, at an earlier step, so that the rollback leads on to the step where
            // the process dies.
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

    // Does what the next start of the program would do: SQLite recovers what the dead process
    // left, then missing migrations are applied.
    auto opened = open_database(database);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(integrity_of(*opened), "ok");
    EXPECT_EQ(marker_of(*opened), c.on_disk == Outcome::Old ? "old" : "restored");
    EXPECT_EQ(current_schema_version(*opened).value(), kLatestSchemaVersion);
    if (c.stale_copy_under) {
        EXPECT_EQ(marker_in(with_suffix(database, c.stale_copy_under)), "stale");
    }
}

// The turning point is ReplaceDatabase: killed before the rename the old file is in place, and
// from OpenRestored on the restored one. In a rollback it goes the other way, so PutBackSafetyCopy
// still finds the restored file and ReopenAfterRollback the old one.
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
    kill_case_name);

// The stale copy is under its first name only while setting aside has not happened yet, and under
// the second name from then on. It is still there at RemoveKeptSafetyCopy, because the kill comes
// before the removal. The files under the main name turn out the same as in the group above.
INSTANTIATE_TEST_SUITE_P(
    WithAStaleSafetyCopy, RestoreKilled,
    ::testing::Values(
        KillCase{RestoreStep::SetAsideSafetyCopy, std::nullopt, Outcome::Old, kSafetyCopySuffix},
        KillCase{RestoreStep::CloseLiveDatabase, std::nullopt, Outcome::Old, kKeptSafetyCopySuffix},
        KillCase{RestoreStep::WriteSafetyCopy, std::nullopt, Outcome::Old, kKeptSafetyCopySuffix},
        KillCase{RestoreStep::StageBackup, std::nullopt, Outcome::Old, kKeptSafetyCopySuffix},
        KillCase{RestoreStep::ReplaceDatabase, std::nullopt, Outcome::Old, kKeptSafetyCopySuffix},
        KillCase{RestoreStep::OpenRestored, std::nullopt, Outcome::Restored, kKeptSafetyCopySuffix},
        KillCase{RestoreStep::RemoveSafetyCopy, std::nullopt, Outcome::Restored, kKeptSafetyCopySuffix},
        KillCase{RestoreStep::RemoveKeptSafetyCopy, std::nullopt, Outcome::Restored, kKeptSafetyCopySuffix},
        KillCase{RestoreStep::PutBackSafetyCopy, RestoreStep::OpenRestored, Outcome::Restored, kKeptSafetyCopySuffix},
        KillCase{RestoreStep::ReopenAfterRollback, RestoreStep::OpenRestored, Outcome::Old, kKeptSafetyCopySuffix}),
    kill_case_name);

} // namespace
} // namespace lodra::db::backup
