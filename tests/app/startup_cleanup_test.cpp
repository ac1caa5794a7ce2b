// Start-up sorts out what a killed process left before any command can run:
// the real start-up sequence on a folder holding such leftovers.
#include <fstream>

#include <gtest/gtest.h>

#include "app/console_host.hpp"
#include "app/startup.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "storage/datasets.hpp"
#include "storage/local_datasets.hpp"
#include "support/temp_dir.hpp"
#include "support/vehicle_database_fake.hpp"

namespace lodra::app {
namespace {

namespace fs = std::filesystem;

class StartupCleanup : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the log that setup() installed has let go of its
    // file while the temp folder still exists.
    void TearDown() override { log::uninstall(); }

    fs::path app_dir() const { return dir_ / "com.lodra.finances"; }

    clock::ScopedPin pin_{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{23}};
    testing::TempDir dir_;
};

TEST_F(StartupCleanup, LeftoversOfACrashAreGoneBeforeTheProgramServes) {
    fs::create_directories(app_dir());
    storage::datasets::ensure_registry(app_dir()).value();
    // Both ids are new and in no registry. They differ in place alone: creating_dir is where a
    // profile is still being made, dataset_dir where a finished one lives. The first is removed
    // and the second, which may hold data, is kept.
    auto const unfinished = storage::datasets::creating_dir(app_dir(), storage::datasets::new_dataset_id());
    auto const unlisted = storage::datasets::dataset_dir(app_dir(), storage::datasets::new_dataset_id());
    fs::create_directories(unfinished);
    fs::create_directories(unlisted);
    std::ofstream(app_dir() / "datasets.json.tmp") << "[";
    auto const models = maintenance::catalog::catalog_dir(app_dir()) / "models";
    fs::create_directories(models);
    std::ofstream(models / "acme_2020.json.tmp") << "{";
    std::ofstream(models.parent_path() / "makes.json.tmp") << "[";
    std::ofstream(app_dir() / "lodra.db.pre-restore") << "the database before a restore";

    ConsoleHost host(app_dir());
    // Has to come before setup(), which starts the catalog refresh in the background; otherwise
    // the test would contact the real service.
    testing::aim_vehicle_database_at_closed_port(host);
    ASSERT_TRUE(setup(host));
    // The checks below must not race with background tasks that still work in this folder.
    host.wait_for_tasks();

    EXPECT_FALSE(fs::exists(unfinished));
    EXPECT_FALSE(fs::exists(app_dir() / "datasets.json.tmp"));
    EXPECT_FALSE(fs::exists(models / "acme_2020.json.tmp"));
    EXPECT_FALSE(fs::exists(models.parent_path() / "makes.json.tmp"));
    EXPECT_TRUE(fs::exists(unlisted));
    // Unlike the .tmp files, this copy is a complete database, so the clean-up has to pass it by.
    EXPECT_TRUE(fs::exists(app_dir() / "lodra.db.pre-restore"));
}

} // namespace
} // namespace lodra::app
