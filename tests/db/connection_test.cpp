/*
 * Exercises the thin layer over SQLite against real files: binding and reading values, error
 * texts, transactions, waiting for locks, and opening under bad conditions. The fixture makes one
 * small table, and each test works on it through prepared statements or direct execution. Rollback
 * is tied to scope: a Transaction that is destroyed without commit undoes its writes, which lets
 * functions return early on an error. The tests on opening stand apart from the fixture because
 * they need a missing file or a full disk.
 */
#include "db/connection.hpp"

#include <fstream>
#include <thread>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace lodra::db {
namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection_.emplace(Connection::open(dir_ / "test.db").value());
        ASSERT_TRUE(connection_->execute_batch("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                                               "amount INTEGER, data BLOB)"));
    }

    std::int64_t count_items() {
        auto statement = connection_->prepare("SELECT COUNT(*) FROM items").value();
        EXPECT_TRUE(statement.step().value());
        return statement.column_int64(0);
    }

    testing::TempDir dir_;
    // Optional because the connection is opened in SetUp, after the fixture has been constructed,
    // where a failed ASSERT can also stop the test.
    std::optional<Connection> connection_;
};

TEST_F(ConnectionTest, BindsEveryKindAndReadsItBack) {
    // Starts with a zero byte, so code that treated the blob as a C string would read it back as
    // empty.
    std::vector<std::byte> const payload{std::byte{0}, std::byte{0xff}};
    ASSERT_TRUE(connection_->execute("INSERT INTO items (name, amount, data) VALUES (?1, ?2, ?3)", std::string("Café"),
                                     std::int64_t{INT64_MIN}, payload));
    // An empty optional binds NULL, while an empty vector binds a blob of length zero. The second
    // row checks that the two stay distinct.
    ASSERT_TRUE(connection_->execute("INSERT INTO items (name, amount, data) VALUES (?1, ?2, ?3)", "empty",
                                     std::optional<std::int64_t>{}, std::vector<std::byte>{}));

    auto statement = connection_->prepare("SELECT name, amount, data FROM items ORDER BY id").value();
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_text(0), "Café");
    EXPECT_EQ(statement.column_int64(1), INT64_MIN);
    EXPECT_EQ(statement.column_blob(2), payload);
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.column_optional_int64(1), std::nullopt);
    EXPECT_FALSE(statement.is_null(2)) << "an empty blob is not NULL";
    EXPECT_FALSE(statement.step().value());
}

TEST_F(ConnectionTest, FailuresCarrySqlitesOwnMessage) {
    auto const missing_table = connection_->prepare("SELECT * FROM nowhere");
    ASSERT_FALSE(missing_table);
    // Compares the whole error, so both its kind and SQLite's exact wording are fixed.
    EXPECT_EQ(missing_table.error(), AppError::database("no such table: nowhere"));

    auto const constraint = connection_->execute("INSERT INTO items (name) VALUES (?1)", std::nullopt);
    ASSERT_FALSE(constraint);
    EXPECT_EQ(constraint.error(), AppError::database("NOT NULL constraint failed: items.name"));
}

TEST_F(ConnectionTest, RefusesASecondStatementButAllowsATrailingComment) {
    EXPECT_TRUE(connection_->prepare("SELECT 1; -- trailing note"));
    // SQLite compiles just the first statement and hands back the remaining text. Without a check
    // on that text, the second SELECT would be dropped silently.
    auto const two = connection_->prepare("SELECT 1; SELECT 2");
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error().kind(), AppError::Kind::Database);
}

// The third insert breaks NOT NULL, so TRY returns before commit is reached. Destroying the
// transaction on the way out has to undo the two inserts that worked.
Result<void> insert_twice_then_fail(Connection& connection) {
    auto transaction = TRY(Transaction::begin(connection));
    TRY(connection.execute("INSERT INTO items (name) VALUES (?1)", "first"));
    TRY(connection.execute("INSERT INTO items (name) VALUES (?1)", "second"));
    TRY(connection.execute("INSERT INTO items (name) VALUES (?1)", std::nullopt)); // fails
    TRY(transaction.commit());
    return {};
}

TEST_F(ConnectionTest, TransactionRollsBackOnEarlyReturn) {
    EXPECT_FALSE(insert_twice_then_fail(*connection_));
    EXPECT_EQ(count_items(), 0);
    // The connection is usable again: no transaction was left open.
    auto transaction = Transaction::begin(*connection_).value();
    ASSERT_TRUE(connection_->execute("INSERT INTO items (name) VALUES (?1)", "kept"));
    ASSERT_TRUE(transaction.commit());
    EXPECT_EQ(count_items(), 1);
}

TEST_F(ConnectionTest, BusyFileWaitsForTheOtherWriter) {
    // WAL mode is recorded in the database file, so the second connection opened below uses it as
    // well.
    ASSERT_TRUE(connection_->execute_batch("PRAGMA journal_mode=WAL"));
    auto other = Connection::open(dir_ / "test.db").value();
    // Immediate takes the write lock at the start, so the lock is surely held before the other
    // insert is tried.
    auto writer = Transaction::begin(other, Transaction::Behaviour::Immediate).value();
    ASSERT_TRUE(other.execute("INSERT INTO items (name) VALUES (?1)", "other"));

    // Holds the lock for about 200 ms, which must stay well under the busy timeout. The thread
    // works only on the other connection, so neither connection is used by two threads at once.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(writer.commit());
    });
    // Without the busy timeout this would fail at once with "database is locked".
    EXPECT_TRUE(connection_->execute("INSERT INTO items (name) VALUES (?1)", "mine"));
    // The thread refers to writer on this stack, so it must end before the test returns.
    releaser.join();
    EXPECT_EQ(count_items(), 2);
}

// A small file system of its own, filled to the last byte: what a full disk
// looks like to SQLite. Mounting needs root; elsewhere the test is skipped.
class FullDisk {
public:
    FullDisk() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=4m") == 0; }
    // Runs before dir_ is destroyed, so the mount is gone by the time the directory is removed.
    // MNT_DETACH lets the unmount succeed even if a file there is still open.
    ~FullDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::filesystem::path path(char const* name) const { return dir_ / name; }
    void fill() {
        std::ofstream filler(dir_ / "filler", std::ios::binary);
        std::string const block(4096, 'x');
        // Each block is flushed at once, since a write that only reached the stream's buffer would
        // not yet report the full disk. The loop ends at the first failure.
        while (filler.write(block.data(), block.size()) && filler.flush()) {}
    }

private:
    testing::TempDir dir_;
    bool mounted_ = false;
};

TEST(ConnectionOpen, AnIoErrorOfAFullDiskSaysTheDiskIsFull) {
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    {
        // Creates the database while there is still room. The enclosing block closes it again, so
        // the later open starts afresh.
        auto const created = open_database(disk.path("lodra.db"));
        ASSERT_TRUE(created) << created.error().message();
    }
    // As after a restart: the shared-memory index is made anew on opening,
    // and that is the write a full disk refuses.
    std::filesystem::remove(disk.path("lodra.db-shm"));
    disk.fill();
    auto const reopened = open_database(disk.path("lodra.db"));
    ASSERT_FALSE(reopened);
    // SQLite itself says only "disk I/O error"; the reason in brackets is added to it.
    EXPECT_EQ(reopened.error(), AppError::database("disk I/O error (the disk is full)"));
}

TEST(ConnectionOpen, ReadOnlyModeNeverCreatesTheFile) {
    testing::TempDir dir;
    auto const opened = Connection::open(dir / "absent.db", Connection::Mode::ReadOnly);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), AppError::database("unable to open database file"));
    // Checked apart from the error, because a failed open could still have left an empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.db"));
}

} // namespace
} // namespace lodra::db
