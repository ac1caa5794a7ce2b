/*
 * Shows, saves, tests and clears the AI provider setup of the active profile. A save builds a
 * client from the new keys and makes one list request with it before writing anything; then it
 * writes the credential store, the configuration and finally the backend handle in the AI state,
 * so the live client changes only after both stores have taken the keys. No lock taken here is
 * held during the request, which is why the later steps compare the profile id again.
 */
#include "commands/settings.hpp"

#include "commands/datasets.hpp"
#include "commands/states.hpp"
#include "db/config.hpp"

namespace lodra::commands::settings {

namespace {

// Shared by the checks below, so a switch gives the same error whichever step notices it.
AppError profile_changed() { return AppError::ai_service(kProfileChangedMessage, true); }

// What a command needs from the AI state besides the handle: the store and
// the client settings, copied under the lock.
struct Sources {
    // Shared pointers keep both objects alive after the lock is released, even if the AI state
    // drops them meanwhile.
    std::shared_ptr<platform::CredentialStore> store;
    std::shared_ptr<ai::ClientSettings const> settings;
};

// The guard ends with this function, so callers can go on to slow requests without blocking other
// users of the AI state.
Result<Sources> sources_of(ai::AiStateLock& ai_state) {
    auto guard = TRY(ai::ai_state_lock_error(ai_state));
    Sources sources{guard->store, guard->settings};
    // Missing settings have a fallback built from the service addresses, used for this command
    // only and not written back to the state. A missing store has none and ends the command.
    if (!sources.settings)
        sources.settings =
            std::make_shared<ai::ClientSettings const>(ai::ClientSettings::from(platform::service_urls()));
    if (!sources.store) return fail(AppError::ai_service("No credential store is available", false));
    return sources;
}

// The id the command started with must still be the active one.
// A lock that cannot be taken is reported by the configuration write.
Result<void> require_same_profile(storage::DbState& db, std::string const& profile_id) {
    // Runs after the key test and before the credential store is touched, so keys are not stored
    // once a switch has been seen. The lock is released again on return, so write_config has to
    // repeat the comparison.
    auto guard = db.lock();
    if (guard && (*guard)->dataset_id != profile_id) return fail(profile_changed());
    return {};
}

// Under one DbState lock: the profile is still the one the command started
// with, and the keys are written in order, the first failure ending it.
Result<void> write_config(storage::DbState& db, std::string const& profile_id,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    // The guard lives until the return, so the comparison and all the writes fall under the same
    // lock.
    auto guard = TRY(db.lock_open());
    if (guard->dataset_id != profile_id) return fail(profile_changed());
    // Both save commands list ai_configured last: a failure on an earlier key returns before the
    // flag turns true.
    for (auto const& [key, value] : values) TRY(db::config::set_config(*guard->connection, key, value));
    return {};
}

// Under the AI state lock: replaces the handle, but only on the profile the
// command started with.
Result<void> install(ai::AiStateLock& ai_state, std::string const& profile_id, std::optional<ai::AiBackend> backend) {
    auto guard = TRY(ai::ai_state_lock_error(ai_state));
    if (guard->profile_id != profile_id) return fail(profile_changed());
    // An empty backend uninstalls the client, after which test_ai_connection reports that nothing
    // is configured.
    guard->backend = std::move(backend);
    return {};
}

// Keeps the store's message but reports it as an AI service error, whatever kind it was.
AppError store_failure(AppError const& error) { return AppError::ai_service(error.message(), false); }

} // namespace

OrderedJson AiSettingsView::to_json() const {
    OrderedJson object;
    // The key is written even without a provider, as an explicit null.
    object["provider"] = provider ? OrderedJson(*provider) : OrderedJson(nullptr);
    object["configured"] = configured;
    object["region"] = region;
    return object;
}

OrderedJson AiConnectionTest::to_json() const {
    OrderedJson object;
    object["status"] = status;
    object["provider"] = provider;
    return object;
}

Result<AiSettingsView> get_ai_config(storage::DbState& db) {
    return db.with_database([](db::Connection& connection) -> Result<AiSettingsView> {
        AiSettingsView view;
        view.provider = db::config::get_config(connection, "ai_provider");
        // A missing row compares unequal, so anything but the exact text "true" counts as not
        // configured.
        view.configured = db::config::get_config(connection, "ai_configured") == "true";
        // The default replaces a missing row only; a stored empty string is returned as it is.
        view.region = db::config::get_config(connection, "aws_region").value_or("us-east-1");
        return view;
    });
}

Result<void> save_openai_credentials(std::string const& api_key, storage::DbState& db, ai::AiStateLock& ai_state) {
    // Read before the request, so that every later step can detect a switch that happened while it
    // ran.
    auto const profile_id = TRY(datasets::get_active_dataset_id(db));
    auto const sources = TRY(sources_of(ai_state));
    auto client = ai::make_openai_client(*sources.settings, api_key);
    // Any failure of the request ends here as invalid credentials. Nothing has been written yet,
    // so the previous setup stays in force.
    if (!client.list_models()) return fail(AppError::invalid_credentials());

    TRY(require_same_profile(db, profile_id));
    if (auto stored = ai::save_openai_api_key(*sources.store, profile_id, api_key); !stored)
        return fail(store_failure(stored.error()));
    TRY(write_config(db, profile_id, {{"ai_provider", "openai"}, {"ai_configured", "true"}}));
    // Installs the very client that answered the request, not a second one built from the stored
    // key.
    return install(ai_state, profile_id, ai::AiBackend{std::move(client)});
}

Result<void> save_aws_credentials(std::string const& access_key, std::string const& secret_key,
                                  std::string const& region, storage::DbState& db, ai::AiStateLock& ai_state) {
    auto const profile_id = TRY(datasets::get_active_dataset_id(db));
    auto const sources = TRY(sources_of(ai_state));
    // Unlike the OpenAI client, this one is held through a pointer, hence the arrow below and the
    // branch in test_ai_connection.
    auto client = ai::make_bedrock_client(*sources.settings, region,
                                          ai::sigv4::Credentials{access_key, secret_key, std::nullopt}, "lodra-user");
    if (!client->list_async_invokes()) return fail(AppError::invalid_credentials());

    TRY(require_same_profile(db, profile_id));
    // The region goes to the credential store with the keys and also to the configuration, where
    // get_ai_config reads it.
    if (auto stored = ai::save_aws_credentials_to_store(*sources.store, profile_id, access_key, secret_key, region);
        !stored)
        return fail(store_failure(stored.error()));
    TRY(write_config(db, profile_id, {{"ai_provider", "bedrock"}, {"aws_region", region}, {"ai_configured", "true"}}));
    return install(ai_state, profile_id, ai::AiBackend{std::move(client)});
}

Result<AiConnectionTest> test_ai_connection(ai::AiStateLock& ai_state) {
    // Filled under the lock and used after it, so a slow answer does not block commands that need
    // the AI state.
    std::optional<ai::AiBackend> backend;
    {
        auto guard = TRY(ai::ai_state_lock_error(ai_state));
        if (!guard->backend) return fail(AppError::not_configured());
        backend = ai::clone_backend(guard->backend);
    }
    bool const answered = std::visit(
        [](auto const& client) {
            // The two clients differ in access, by value or through a pointer, and in the request
            // that serves as the test. A further backend type would fall into the else branch and
            // have to offer list_async_invokes.
            if constexpr (std::is_same_v<std::decay_t<decltype(client)>, ai::OpenAiClient>) {
                return client.list_models().has_value();
            } else {
                return client->list_async_invokes().has_value();
            }
        },
        backend->client);
    if (!answered) return fail(AppError::unavailable());
    return AiConnectionTest{"ok", std::string(backend->provider())};
}

Result<void> clear_ai_credentials(storage::DbState& db, ai::AiStateLock& ai_state) {
    auto const profile_id = TRY(datasets::get_active_dataset_id(db));
    auto const sources = TRY(sources_of(ai_state));
    ai::delete_ai_credentials(*sources.store, profile_id);
    // Only the flag changes: provider and region keep their rows, so get_ai_config still returns
    // the last provider, with configured false.
    TRY(write_config(db, profile_id, {{"ai_configured", "false"}}));
    return install(ai_state, profile_id, std::nullopt);
}

} // namespace lodra::commands::settings

namespace lodra::commands {

// Commands that make a live request are registered as network_async, the others as sync. The
// arguments and states are listed in the order of each function's parameters.
void register_ai_settings_commands(Registry& registry) {
    using namespace settings;
    registry.sync("get_ai_config", &get_ai_config, State<storage::DbState>{"db"});
    registry.network_async("save_openai_credentials", &save_openai_credentials, Arg<std::string>{"api_key"},
                           State<storage::DbState>{"db"}, State<ai::AiStateLock>{"ai_state"});
    registry.network_async("save_aws_credentials", &save_aws_credentials, Arg<std::string>{"access_key"},
                           Arg<std::string>{"secret_key"}, Arg<std::string>{"region"}, State<storage::DbState>{"db"},
                           State<ai::AiStateLock>{"ai_state"});
    registry.network_async("test_ai_connection", &test_ai_connection, State<ai::AiStateLock>{"ai_state"});
    registry.sync("clear_ai_credentials", &clear_ai_credentials, State<storage::DbState>{"db"},
                  State<ai::AiStateLock>{"ai_state"});
}

} // namespace lodra::commands
