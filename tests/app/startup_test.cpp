// The start-up sequence against real folders, files and the real log.
#include "app/startup.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "ai/ai_state.hpp"
#include "app/console_host.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "storage/db_state.hpp"
#include "support/temp_dir.hpp"

namespace lodra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

std::vector<std::string> log_messages(fs::path const& folder) {
    std::ifstream file(folder / "lodra.log.2026-12-17");
    std::vector<std::string> messages;
    for (std::string line; std::getline(file, line);) messages.push_back(line.substr(line.find(": ") + 2));
    return messages;
}

class Startup : public ::testing::Test {
protected:
    void TearDown() override { log::uninstall(); }

    fs::path app_dir() const { return dir_ / "com.lodra.finances"; }

    clock::ScopedPin pin_{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{23}};
    testing::TempDir dir_;
};

TEST_F(Startup, FirstStartPreparesEverythingInOrder) {
    ConsoleHost host(app_dir());
    ASSERT_TRUE(setup(host));
    host.wait_for_tasks();

    EXPECT_TRUE(fs::exists(app_dir() / "lodra.db"));
    EXPECT_TRUE(fs::exists(app_dir() / "datasets.json"));
    auto const messages = log_messages(app_dir());
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages.front(), "No legacy application data to migrate");
    auto const started = std::find(messages.begin(), messages.end(), "Lodra started, database initialized");
    ASSERT_NE(started, messages.end());
    EXPECT_EQ(*std::next(started), "AI client initialized");
    EXPECT_THAT(std::vector<std::string>(messages.end() - 2, messages.end()),
                ElementsAre("Background recurring apply: no missing expenses",
                            "Background recurring apply: no missing income"));

    auto state = host.states().get<storage::DbState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->lock_open().value()->dataset_id, "default");
    EXPECT_NE(host.states().get<ai::AiStateLock>(), nullptr);
}

TEST_F(Startup, SecondStartAppendsToTheSameDaysLog) {
    {
        ConsoleHost host(app_dir());
        ASSERT_TRUE(setup(host));
        host.wait_for_tasks();
        log::uninstall();
    }
    auto const first_run_lines = log_messages(app_dir()).size();
    ConsoleHost host(app_dir());
    ASSERT_TRUE(setup(host));
    host.wait_for_tasks();
    EXPECT_GT(log_messages(app_dir()).size(), first_run_lines);
}

TEST_F(Startup, FolderThatCannotBeCreatedIsFatal) {
    std::ofstream(dir_ / "blocker") << "x";
    ConsoleHost host(dir_ / "blocker" / "data");
    auto const started = setup(host);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().text, StartsWith("failed to create app data dir: "));
}

TEST_F(Startup, UnreadableRegistryIsFatalAndTheLogHoldsOnlyTheMigrationLine) {
    fs::create_directories(app_dir());
    std::ofstream(app_dir() / "datasets.json") << "[{\"id\": ";
    ConsoleHost host(app_dir());
    auto const started = setup(host);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().text, StartsWith("dataset registry is corrupt or unreadable: "));
    log::uninstall();
    EXPECT_THAT(log_messages(app_dir()), ElementsAre("No legacy application data to migrate"));
}

TEST_F(Startup, RegistryWithoutTheDefaultProfileIsFatal) {
    fs::create_directories(app_dir());
    std::ofstream(app_dir() / "datasets.json") << "[]";
    ConsoleHost host(app_dir());
    auto const started = setup(host);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text,
              "failed to select the default dataset: Validation error: Unknown dataset: default");
}

TEST_F(Startup, UnopenableDefaultDatabaseIsFatal) {
    fs::create_directories(app_dir() / "lodra.db"); // a folder where the file belongs
    ConsoleHost host(app_dir());
    auto const started = setup(host);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().text, StartsWith("failed to select the default dataset: Database error: "));
}

} // namespace
} // namespace lodra::app
