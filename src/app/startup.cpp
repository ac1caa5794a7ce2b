#include "app/startup.hpp"

#include <system_error>

#include "core/logging.hpp"
#include "db/database.hpp"
#include "storage/app_dirs.hpp"

namespace lodra::app {

namespace {

std::unexpected<FatalStartupError> fatal(std::string_view message, std::string_view detail) {
    return std::unexpected(FatalStartupError{std::string(message) + ": " + std::string(detail)});
}

// Opens the default profile's database (the application-data folder itself
// is its folder) and makes it the active one.
Result<void> activate_default_profile(AppContext& context) {
    auto connection = TRY(db::open_dataset_database(context.app_data_dir));
    auto guard = TRY(context.db_state.lock());
    guard->dataset_id = "default";
    guard->connection = std::move(connection);
    return {};
}

} // namespace

std::expected<void, FatalStartupError> setup(AppContext& context) {
    if (context.app_data_dir.empty()) {
        auto resolved = storage::app_data_dir();
        if (!resolved) return fatal("failed to resolve app data dir", resolved.error().display());
        context.app_data_dir = std::move(*resolved);
    }

    std::error_code error;
    std::filesystem::create_directories(context.app_data_dir, error);
    if (error) return fatal("failed to create app data dir", error.message());

    // The logging facility's own message is the whole fatal text here.
    if (auto installed = log::install(context.app_data_dir); !installed)
        return std::unexpected(FatalStartupError{installed.error()});

    if (auto activated = activate_default_profile(context); !activated)
        return fatal("failed to select the default dataset", activated.error().display());

    log::info(log::target::kApp, "Lodra started, database initialized");
    return {};
}

} // namespace lodra::app
