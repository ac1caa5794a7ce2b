#include "app/startup.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "support/temp_dir.hpp"

namespace lodra::app {
namespace {

using ::testing::EndsWith;

std::vector<std::string> read_lines(std::filesystem::path const& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

class Startup : public ::testing::Test {
protected:
    void TearDown() override { log::uninstall(); }
    clock::ScopedPin pin_{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{23}};
    testing::TempDir dir_;
};

TEST_F(Startup, FirstStartCreatesTheFolderTheDatabaseAndTheDaysLog) {
    AppContext context;
    context.app_data_dir = dir_ / "com.lodra.finances";
    ASSERT_TRUE(setup(context));

    EXPECT_TRUE(std::filesystem::exists(context.app_data_dir / "lodra.db"));
    auto const lines = read_lines(context.app_data_dir / "lodra.log.2026-12-17");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "2026-12-17T23:00:00.000000Z  INFO lodra_lib: Lodra started, database initialized");

    auto guard = context.db_state.lock_open().value();
    EXPECT_EQ(guard->dataset_id, "default");
}

TEST_F(Startup, FolderThatCannotBeCreatedIsFatalWithTheFixedMessage) {
    std::ofstream(dir_ / "blocker") << "x";
    AppContext context;
    context.app_data_dir = dir_ / "blocker" / "data";
    auto const started = setup(context);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().text, ::testing::StartsWith("failed to create app data dir: "));
}

TEST_F(Startup, UnopenableDefaultDatabaseIsFatalAfterTheLogIsOpen) {
    AppContext context;
    context.app_data_dir = dir_.path();
    std::filesystem::create_directory(dir_ / "lodra.db"); // a folder where the file belongs
    auto const started = setup(context);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().text, ::testing::StartsWith("failed to select the default dataset: Database error: "));
}

} // namespace
} // namespace lodra::app
