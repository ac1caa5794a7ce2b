#include "app/startup.hpp"

#include <future>
#include <system_error>

#include "ai/ai_state.hpp"
#include "app/legacy_migration.hpp"
#include "app/recurring_startup.hpp"
#include "commands/auth_commands.hpp"
#include "commands/datasets.hpp"
#include "commands/network_calls.hpp"
#include "commands/vehicle_fetches.hpp"
#include "core/app_info.hpp"
#include "core/logging.hpp"
#include "db/net_worth.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "platform/credential_store.hpp"
#include "platform/service_urls.hpp"
#include "storage/crash_leftovers.hpp"
#include "storage/datasets.hpp"
#include "storage/db_state.hpp"

namespace lodra::app {

namespace {

namespace fs = std::filesystem;

std::unexpected<FatalStartupError> fatal(std::string_view message, std::string_view detail) {
    return std::unexpected(FatalStartupError{std::string(message) + ": " + std::string(detail)});
}

std::unexpected<FatalStartupError> fatal(std::string_view message) {
    return std::unexpected(FatalStartupError{std::string(message)});
}

// A desktop without a Secret Service must still start: the store is
// registered either way, and every secret operation then fails with an error
// naming the missing keyring. Nothing is ever kept in the clear instead.
void install_credential_store(commands::Host& host) {
    host.states().manage<platform::CredentialStore>(platform::make_secret_service_store());
    if (auto available = platform::check_secret_service(); !available)
        log::warn(log::target::kApp, "Credential store unavailable; secrets cannot be saved: {}",
                  available.error().message());
}

// Reads the active profile's AI configuration under the database lock.
std::expected<ai::AiConfig, FatalStartupError> read_default_ai_config(storage::DbState& state) {
    auto guard = state.lock();
    if (!guard) return fatal("database lock poisoned", guard.error().message());
    if (!(*guard)->connection) return fatal("the default dataset was just selected");
    return ai::read_ai_config(*(*guard)->connection);
}

// A process killed between a committed change of a balance or an asset and
// the snapshot refresh after it left the latest snapshot behind; one
// refresh puts it right. A failure is logged as any failed refresh is, and
// never stops the start.
void refresh_stale_net_worth_snapshot(storage::DbState& state) {
    auto const refreshed = state.with_database(&db::net_worth::refresh_if_stale);
    if (!refreshed)
        log::error(log::target::kApp, "Failed to record snapshot: {}", refreshed.error().display());
    else if (*refreshed)
        log::info(log::target::kApp, "Net-worth snapshot brought up to date with accounts and assets");
}

// Builds the AI state on the task pool and waits for it: the page must not
// see a command before the state exists.
ai::AiState build_ai_state(commands::Host& host, ai::AiConfig config) {
    auto built = std::make_shared<std::promise<ai::AiState>>();
    auto result = built->get_future();
    auto store = host.states().get<platform::CredentialStore>();
    host.spawn([built, config = std::move(config), store = std::move(store)]() mutable {
        built->set_value(ai::initialize_clients("default", std::move(config), std::move(store), nullptr));
    });
    return result.get();
}

} // namespace

std::expected<void, FatalStartupError> setup(commands::Host& host) {
    auto app_dir = host.app_data_dir();
    if (!app_dir) return fatal("failed to resolve app data dir", app_dir.error().display());
    // The earlier release kept its folder beside ours, under its identifier.
    fs::path const legacy_dir = app_dir->parent_path() / app_info::kLegacyAppIdentifier;

    auto migrated = migrate_legacy_app_data(legacy_dir, *app_dir);
    if (!migrated) return fatal("failed to migrate existing application data", migrated.error().display());

    std::error_code error;
    fs::create_directories(*app_dir, error);
    if (error) return fatal("failed to create app data dir", error.message());

    // The logging facility's own message is the whole fatal text here.
    if (auto installed = log::install(*app_dir); !installed) return fatal(installed.error());

    report_legacy_migration(*migrated, *app_dir);

    auto registry = storage::datasets::ensure_registry(*app_dir);
    if (!registry) return fatal("dataset registry is corrupt or unreadable", registry.error().display());

    install_credential_store(host);
    // Before any link is routed and before the first command can run.
    commands::auth::register_sign_in_states(
        host, host.states().get<platform::CredentialStore>(),
        auth::SignInService{.base_url = platform::service_urls().sign_in,
                            .client_id = platform::service_urls().sign_in_client_id});
    host.states().manage(std::make_shared<commands::NetworkCallPool>());
    host.states().manage(std::make_shared<commands::SyncCallLane>());
    // Before any command runs: what a killed process left is sorted out
    // while nothing else can be using those files.
    storage::clean_up_crash_leftovers(*app_dir, *registry, [&host](std::string_view dataset_id) {
        if (auto credentials = host.states().get<platform::CredentialStore>())
            ai::delete_ai_credentials(*credentials, dataset_id);
    });
    storage::remove_interrupted_json_writes(maintenance::catalog::catalog_dir(*app_dir));
    storage::remove_interrupted_json_writes(maintenance::catalog::catalog_dir(*app_dir) / "models");

    // Keys the earlier release left under its own service names move to ours
    // before anything reads them.
    if (auto credentials = host.states().get<platform::CredentialStore>()) {
        std::vector<std::string> ids;
        for (auto const& dataset : *registry) ids.push_back(dataset.id);
        ai::migrate_and_log_legacy_ai_credentials(*credentials, ids);
    }

    auto db_state = std::make_shared<storage::DbState>();
    host.states().manage(db_state);

    if (auto switched = commands::datasets::switch_dataset(host, "default"); !switched)
        return fatal("failed to select the default dataset", switched.error().display());
    log::info(log::target::kApp, "Lodra started, database initialized");
    refresh_stale_net_worth_snapshot(*db_state);

    auto ai_config = read_default_ai_config(*db_state);
    if (!ai_config) return std::unexpected(ai_config.error());
    auto ai_state = build_ai_state(host, std::move(*ai_config));
    log::info(log::target::kApp, "AI client initialized");
    host.states().manage(std::make_shared<ai::AiStateLock>(std::move(ai_state)));

    host.spawn([&host] { apply_recurring_in_background(host); });
    // Once per start, never waited for; it touches no profile database.
    commands::spawn_vehicle_catalog_refresh(host, *app_dir);
    return {};
}

} // namespace lodra::app
