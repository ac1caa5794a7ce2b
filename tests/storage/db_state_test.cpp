/*
 * Checks that DbState lends its database connection to one piece of work at a time and reports
 * trouble as an error value. Tests that need a connection fill the state through open_default
 * first, then pass lambdas to with_database, whose Result carries the work's value or error back.
 * An error value leaves the lock usable, while an exception escaping the work poisons it for later
 * callers. The last test runs several threads over one counter to show that calls do not overlap.
 */
#include "storage/db_state.hpp"

#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace lodra::storage {
namespace {

// The guard lives until the function returns, so the lock is free again before a test calls
// with_database.
void open_default(DbState& state, testing::TempDir const& dir) {
    auto guard = state.lock().value();
    guard->dataset_id = "default";
    guard->connection = db::open_database(dir / "lodra.db").value();
}

TEST(DbState, NoOpenDatabaseIsNotConfiguredAndFreesTheLock) {
    DbState state;
    auto const refused = state.with_database([](db::Connection&) -> Result<int> { return 1; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::not_configured());
    EXPECT_TRUE(state.lock()) << "the lock must be free again";
}

TEST(DbState, WorkRunsOnTheOpenConnectionAndItsErrorsPassThrough) {
    testing::TempDir dir;
    DbState state;
    open_default(state, dir);
    auto const count = state.with_database([](db::Connection& connection) -> Result<std::int64_t> {
        auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM schema_version"));
        // COUNT(*) yields exactly one row, so a single step is enough before column 0 is read.
        TRY(statement.step());
        return statement.column_int64(0);
    });
    EXPECT_EQ(count.value(), 28);
    auto const failed = state.with_database(
        [](db::Connection& connection) -> Result<void> { return connection.execute_batch("SELECT * FROM nowhere"); });
    EXPECT_EQ(failed.error(), AppError::database("no such table: nowhere"));
    EXPECT_FALSE(state.is_poisoned()) << "an error value is a normal outcome";
}

TEST(DbState, HolderFailingAbnormallyPoisonsTheLockForEveryLaterTaker) {
    testing::TempDir dir;
    DbState state;
    open_default(state, dir);

    EXPECT_THROW(state.with_database([](db::Connection&) -> Result<void> { throw std::runtime_error("bug"); }),
                 std::runtime_error);

    // Two attempts, because a first refusal that cleared the poison would only show on the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto const refused = state.with_database([](db::Connection&) -> Result<int> { return 1; });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), AppError::database("poisoned lock: another task failed inside"));
        EXPECT_EQ(refused.error().to_json_text(),
                  R"({"message":"poisoned lock: another task failed inside","type":"database"})");
    }
    // Each refusal released the lock: another thread can still take it.
    auto other = std::async(std::launch::async, [&] { return static_cast<bool>(state.lock()); });
    // A lock kept by a refused call would show here as a timeout instead of ready.
    EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The task yields false because lock() itself returns an error once poisoned, on other threads
    // too.
    EXPECT_FALSE(other.get());
}

TEST(DbState, WorkIsSerialised) {
    testing::TempDir dir;
    DbState state;
    open_default(state, dir);
    ASSERT_TRUE(state.with_database([](db::Connection& connection) -> Result<void> {
        return connection.execute_batch("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0);");
    }));

    // Read-modify-write in separate statements: lost updates would show if two
    // holders ever overlapped on the connection.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // A failed ASSERT_TRUE returns from the enclosing lambda only, so that thread
                // stops early and the total falls short as well.
                ASSERT_TRUE(state.with_database([](db::Connection& connection) -> Result<void> {
                    auto read = TRY(connection.prepare("SELECT n FROM counter"));
                    TRY(read.step());
                    auto const n = read.column_int64(0);
                    TRY(connection.execute("UPDATE counter SET n = ?1", n + 1));
                    return {};
                }));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    auto const total = state.with_database([](db::Connection& connection) -> Result<std::int64_t> {
        auto read = TRY(connection.prepare("SELECT n FROM counter"));
        TRY(read.step());
        return read.column_int64(0);
    });
    // 8 threads times 50 increments, starting from 0.
    EXPECT_EQ(total.value(), 400);
}

} // namespace
} // namespace lodra::storage
