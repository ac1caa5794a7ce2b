/*
 * Builds the AI client of one profile and reads, writes and migrates the credentials behind it.
 * The stored configuration picks a provider, that provider's builder looks in the credential store
 * and then, for the "default" profile, in the environment or default AWS configuration, and the
 * result is wrapped in an AiState with the store and settings it came from. An unusable
 * configuration ends in a state without a back end, not in an error. The migration works
 * separately on the same store, taking entries one account at a time from the legacy service name
 * to the current one, with the legacy entry deleted last.
 */
#include "ai/ai_state.hpp"

#include "core/logging.hpp"
#include "db/config.hpp"

namespace lodra::ai {

namespace {

constexpr std::string_view kStateTarget = "lodra_lib::ai";

// Credential-store failures while reading count as a missing entry.
std::optional<std::string> read_entry(platform::CredentialStore& store, std::string const& service,
                                      std::string_view account) {
    // The result has two layers: the outer one is a store failure, the inner optional an absent
    // entry. Moving out the inner optional makes both look the same to the caller.
    auto value = store.get(service, account);
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::optional<AiBackend> build_bedrock(std::string_view profile_id, platform::CredentialStore* store,
                                       ClientSettings const& settings) {
    // A null store counts as holding no credentials, so the default profile can still reach its
    // fallback below.
    auto const stored = store != nullptr ? read_aws_credentials(*store, profile_id) : std::nullopt;
    if (stored) {
        log::info(kStateTarget, "Initializing Bedrock client from keyring credentials");
        return AiBackend{make_bedrock_client(
            settings, stored->region,
            sigv4::Credentials{stored->access_key_id, stored->secret_access_key, std::nullopt}, "lodra-keyring")};
    }
    // No key is checked here: the client is made without credentials, so this path yields a back
    // end even when AWS access turns out to be unavailable. With AWS_REGION unset the region is
    // us-east-1.
    if (profile_id == "default") {
        log::info(kStateTarget, "No keyring credentials, falling back to default AWS config");
        std::string const region = settings.environment("AWS_REGION").value_or("us-east-1");
        return AiBackend{make_bedrock_client(settings, region, std::nullopt, "default-chain")};
    }
    log::info(kStateTarget, "No Bedrock credentials for this profile, leaving AI unconfigured");
    return std::nullopt;
}

std::optional<AiBackend> build_openai(std::string_view profile_id, platform::CredentialStore* store,
                                      ClientSettings const& settings) {
    auto key = store != nullptr ? read_openai_api_key(*store, profile_id) : std::nullopt;
    // The stored key wins, and OPENAI_API_KEY is consulted for the default profile alone. Any
    // other profile must not pick up a key that was never saved for it.
    if (!key && profile_id == "default") {
        key = settings.environment("OPENAI_API_KEY");
        if (!key) {
            log::info(kStateTarget, "No OpenAI API key found");
            return std::nullopt;
        }
    }
    // Reached without a key only by a non-default profile, since the default one has already
    // returned above.
    if (!key) {
        log::info(kStateTarget, "No OpenAI API key for this profile, leaving AI unconfigured");
        return std::nullopt;
    }
    log::info(kStateTarget, "Initializing OpenAI client");
    return AiBackend{make_openai_client(settings, std::move(*key))};
}

} // namespace

// Only the two addresses come from the argument; the HTTP options, environment and retry pause
// keep the defaults declared in the struct.
ClientSettings ClientSettings::from(platform::ServiceUrls const& urls) {
    ClientSettings settings;
    settings.bedrock_pattern = urls.bedrock;
    settings.openai_base = urls.openai;
    return settings;
}

AiConfig read_ai_config(db::Connection& connection) {
    AiConfig config;
    // A missing value compares unequal to "true", so it reads as not configured, as do "True" and
    // "1".
    config.configured = db::config::get_config(connection, "ai_configured") == "true";
    // The default replaces a missing value only. Other text is kept as it is and reaches the
    // unknown-provider branch of initialize_clients.
    config.provider = db::config::get_config(connection, "ai_provider").value_or("bedrock");
    return config;
}

AiState initialize_clients(std::string profile_id, AiConfig config, std::shared_ptr<platform::CredentialStore> store,
                           std::shared_ptr<ClientSettings const> settings) {
    // Null settings are allowed and replaced here, before the builders dereference them; the state
    // then carries the same settings the client was built with.
    if (!settings) settings = std::make_shared<ClientSettings const>(ClientSettings::from(platform::service_urls()));
    std::optional<AiBackend> backend;
    // Checked before the provider, so a profile with AI switched off causes no credential lookup.
    if (!config.configured) {
        log::info(kStateTarget, "AI not configured, skipping client initialization");
    } else if (config.provider == "bedrock") {
        backend = build_bedrock(profile_id, store.get(), *settings);
    } else if (config.provider == "openai") {
        backend = build_openai(profile_id, store.get(), *settings);
    } else {
        log::info(kStateTarget, "Unknown AI provider: {}", config.provider);
    }
    // The moves come last because the builders borrow the profile id, store and settings.
    return AiState{std::move(profile_id), std::move(config), std::move(backend), std::move(store), std::move(settings)};
}

std::optional<AiBackend> clone_backend(std::optional<AiBackend> const& backend) { return backend; }

// On success the guard is moved out, so the caller holds the lock for as long as it keeps the
// result. A poisoned lock gives the caller no access to the state.
Result<AiStateLock::Guard> ai_state_lock_error(AiStateLock& lock) {
    auto outcome = lock.lock();
    if (outcome.poisoned) return fail(AppError::database("AI state lock poisoned"));
    return std::move(outcome.guard);
}

// Absent credentials are passed on as absent; the environment is copied into the options along
// with them.
std::shared_ptr<BedrockClient const> make_bedrock_client(ClientSettings const& settings, std::string region,
                                                         std::optional<sigv4::Credentials> credentials,
                                                         std::string provider_name) {
    BedrockClientOptions options;
    options.endpoint_pattern = settings.bedrock_pattern;
    options.region = std::move(region);
    options.credentials = std::move(credentials);
    options.credentials_provider = std::move(provider_name);
    options.environment = settings.environment;
    options.http = settings.http;
    options.retry_base = settings.retry_base;
    return std::make_shared<BedrockClient const>(std::move(options));
}

// Unlike the Bedrock options, these receive no environment, so the key has to be settled before
// this call.
OpenAiClient make_openai_client(ClientSettings const& settings, std::string api_key) {
    OpenAiClientOptions options;
    options.api_base = settings.openai_base;
    options.api_key = std::move(api_key);
    options.http = settings.http;
    options.retry_base = settings.retry_base;
    return OpenAiClient(std::move(options));
}

std::optional<std::string> read_openai_api_key(platform::CredentialStore& store, std::string_view profile_id) {
    return read_entry(store, credential_service_for(profile_id), "openai_api_key");
}

// The three entries count only as a complete set. With an id and a secret but no region the result
// is nullopt, and build_bedrock goes on as if nothing were stored.
std::optional<StoredAwsCredentials> read_aws_credentials(platform::CredentialStore& store,
                                                         std::string_view profile_id) {
    auto const service = credential_service_for(profile_id);
    auto id = read_entry(store, service, "aws_access_key_id");
    if (!id) return std::nullopt;
    auto secret = read_entry(store, service, "aws_secret_access_key");
    if (!secret) return std::nullopt;
    auto region = read_entry(store, service, "aws_region");
    if (!region) return std::nullopt;
    return StoredAwsCredentials{std::move(*id), std::move(*secret), std::move(*region)};
}

Result<void> save_openai_api_key(platform::CredentialStore& store, std::string_view profile_id,
                                 std::string_view api_key) {
    return store.set(credential_service_for(profile_id), "openai_api_key", api_key);
}

// For a profile with no earlier entries, a failure part way leaves an incomplete set, which
// read_aws_credentials reports as absent.
Result<void> save_aws_credentials_to_store(platform::CredentialStore& store, std::string_view profile_id,
                                           std::string_view access_key_id, std::string_view secret_access_key,
                                           std::string_view region) {
    auto const service = credential_service_for(profile_id);
    TRY(store.set(service, "aws_access_key_id", access_key_id));
    TRY(store.set(service, "aws_secret_access_key", secret_access_key));
    return store.set(service, "aws_region", region);
}

namespace {

// AlreadyPresent also means that the legacy entry has been removed; Nothing means there was no
// legacy entry, and it is not counted.
enum class MoveOutcome { Nothing, Moved, AlreadyPresent };

// One account of one profile; the error is the failure's description.
std::expected<MoveOutcome, std::string> move_one(platform::CredentialStore& store, std::string const& legacy,
                                                 std::string const& current, std::string_view account) {
    auto legacy_value = store.get(legacy, account);
    if (!legacy_value) return std::unexpected(legacy_value.error().message());
    if (!*legacy_value) return MoveOutcome::Nothing;
    legacy_value->reset(); // the value is read again right before the write

    auto current_value = store.get(current, account);
    if (!current_value) return std::unexpected(current_value.error().message());
    // An existing current entry wins without being compared with the legacy one, which is then
    // dropped. This is also how a run that copied but could not delete gets finished later.
    if (*current_value) {
        if (auto removed = store.remove(legacy, account); !removed) return std::unexpected(removed.error().message());
        return MoveOutcome::AlreadyPresent;
    }

    auto value = store.get(legacy, account);
    if (!value) return std::unexpected(value.error().message());
    // An entry was there at the first read, so its absence now is a failure and not Nothing.
    if (!*value) return std::unexpected(std::string("the legacy credential disappeared while it was being moved"));
    if (auto written = store.set(current, account, **value); !written)
        return std::unexpected(written.error().message());

    auto read_back = store.get(current, account);
    // The unverified copy is removed before reporting. If it stayed, the next run would find a
    // current entry, take the AlreadyPresent path and delete the legacy original.
    if (!read_back || !*read_back) {
        (void)store.remove(current, account);
        std::string const why = !read_back ? read_back.error().message() : std::string("the entry is missing");
        return std::unexpected("the copied credential could not be read back: " + why);
    }
    // A differing copy is withdrawn for the same reason; the legacy entry is still untouched at
    // this point.
    if (**read_back != **value) {
        (void)store.remove(current, account);
        return std::unexpected(std::string("the copied credential did not read back identically"));
    }
    // If this removal fails, the verified copy stays and the account is reported as failed; the
    // next run finds the copy and only retries the removal.
    if (auto removed = store.remove(legacy, account); !removed) return std::unexpected(removed.error().message());
    return MoveOutcome::Moved;
}

} // namespace

AiCredentialMigration migrate_legacy_ai_credentials(platform::CredentialStore& store,
                                                    std::vector<std::string> const& profile_ids) {
    AiCredentialMigration outcome;
    // One search tells which profiles have anything under the legacy service;
    // usually none do, and four lookups per profile would cost a D-Bus round
    // trip each. A store that cannot list is probed entry by entry.
    auto const present = store.services_present();
    for (auto const& id : profile_ids) {
        auto const legacy = credential_service_name(kLegacyCredentialBase, id);
        // Skips a profile only when the listing succeeded and lacks its legacy service; without a
        // listing each profile is probed.
        if (present && !present->contains(legacy)) continue;
        auto const current = credential_service_name(kCredentialBase, id);
        // Accounts are handled independently: if one fails and another moves, the outcome has one
        // failure and moved is 1, and the loop carries on.
        for (auto const account : kCredentialAccounts) {
            auto moved = move_one(store, legacy, current, account);
            if (!moved) {
                outcome.failures.push_back(std::string(account) + ": " + moved.error());
            } else if (*moved == MoveOutcome::Moved) {
                ++outcome.moved;
            } else if (*moved == MoveOutcome::AlreadyPresent) {
                ++outcome.already_present;
            }
        }
    }
    return outcome;
}

void migrate_and_log_legacy_ai_credentials(platform::CredentialStore& store,
                                           std::vector<std::string> const& profile_ids) {
    auto const outcome = migrate_legacy_ai_credentials(store, profile_ids);
    if (outcome.moved == 0 && outcome.already_present == 0 && outcome.failures.empty()) return;
    // Written even when there are only failures, so "0 moved, 0 already present" can precede the
    // warnings.
    log::info(log::target::kApp, "Migrated AI credentials: {} moved, {} already present under the Lodra service",
              outcome.moved, outcome.already_present);
    for (auto const& failure : outcome.failures)
        log::warn(log::target::kApp,
                  "An AI credential could not be migrated and will be retried on the next launch ({})", failure);
}

} // namespace lodra::ai
