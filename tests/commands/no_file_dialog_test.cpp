// The backup commands on a host that registered no file dialogs (a console
// run): each fails with the File error before any file is chosen, and the
// open profile and its data stay as they were.
#include <filesystem>

#include <gtest/gtest.h>

#include "commands/backup.hpp"
#include "db/database.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

namespace lodra::commands::backup {
namespace {

namespace fs = std::filesystem;

class NoFileDialog : public ::testing::Test {
protected:
    NoFileDialog() {
        auto const folder = lodra::storage::datasets::dataset_dir(app_.path(), "default");
        auto connection = db::open_dataset_database(folder).value();
        connection.execute("INSERT INTO budget_groups (name) VALUES ('Home')").value();
        auto guard = state_->lock().value();
        guard->dataset_id = "default";
        guard->connection = std::move(connection);
    }

    // Every file under the application-data folder with its size.
    std::vector<std::pair<std::string, std::uintmax_t>> files() {
        std::vector<std::pair<std::string, std::uintmax_t>> found;
        for (auto const& entry : fs::recursive_directory_iterator(app_.path()))
            if (entry.is_regular_file()) found.emplace_back(entry.path().string(), entry.file_size());
        std::ranges::sort(found);
        return found;
    }

    std::int64_t groups() {
        return state_
            ->with_database([](db::Connection& connection) -> Result<std::int64_t> {
                auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM budget_groups"));
                TRY(statement.step());
                return statement.column_int64(0);
            })
            .value();
    }

    testing::TempDir app_;
    testing::RecordingHost host_{app_.path()};
    std::shared_ptr<storage::DbState> state_ = host_.manage(std::make_shared<storage::DbState>());
};

TEST_F(NoFileDialog, ExportFailsAndWritesNothing) {
    auto const before = files();
    auto const exported = export_backup(host_);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), AppError::file("No file dialog is available"));
    EXPECT_EQ(files(), before);
    EXPECT_EQ(groups(), 1);
}

TEST_F(NoFileDialog, ImportFailsAndLeavesTheProfileServing) {
    auto const before = files();
    auto const imported = import_backup(host_);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), AppError::file("No file dialog is available"));
    EXPECT_EQ(files(), before);
    EXPECT_EQ(groups(), 1);
    EXPECT_FALSE(state_->is_poisoned());
}

} // namespace
} // namespace lodra::commands::backup
