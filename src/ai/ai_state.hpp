// The AI state of the active profile: its own provider's client (the
// back-end handle), built from the profile's provider choice and stored
// credentials, and rebuilt whole when the profile changes. The state also
// carries what building a client needs (the credential store and the
// services' addresses), so that the commands which install a freshly tested
// client find them in the one state they are given.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/aws_credentials.hpp"
#include "ai/backend.hpp"
#include "core/poisonable_mutex.hpp"
#include "db/connection.hpp"
#include "platform/credential_store.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"
#include "storage/ai_credential_entries.hpp"

namespace lodra::ai {

struct AiConfig {
    std::string provider; // "bedrock" when none is stored
    bool configured = false;
};

// How clients are built: the addresses (the program's own, or a test's
// fakes), the HTTP options, the environment the default profile may fall
// back to, and the retry pause (short in tests).
struct ClientSettings {
    std::string bedrock_pattern;
    std::string openai_base;
    http::ClientOptions http;
    aws::Environment environment = aws::process_environment();
    std::chrono::milliseconds retry_base{500};

    static ClientSettings from(platform::ServiceUrls const& urls);
};

struct AiState {
    // The profile the handle was built for: a command that read another
    // profile id first must not install its client here.
    std::string profile_id;
    AiConfig config;
    std::optional<AiBackend> backend;
    // What rebuilding and the credential commands use.
    std::shared_ptr<platform::CredentialStore> store;
    std::shared_ptr<ClientSettings const> settings;

    bool has_backend() const { return backend.has_value(); }
};

// The managed state: the AI state inside its own lock. It is never held
// together with the DbState lock.
using AiStateLock = PoisonableMutex<AiState>;

// Reads `ai_configured` (configured only when exactly "true") and
// `ai_provider` (default "bedrock") from the profile's config. Never fails.
AiConfig read_ai_config(db::Connection& connection);

// Builds the AI state of a profile from its configuration, its stored
// credentials and (for the default profile only) the environment. Never
// fails: an unusable configuration yields a state without a back end. Logs
// one line saying which way it went; no key, secret or region is logged.
AiState initialize_clients(std::string profile_id, AiConfig config, std::shared_ptr<platform::CredentialStore> store,
                           std::shared_ptr<ClientSettings const> settings);

// A copy of the handle for one request (absent stays absent), taken under
// the lock and used after it is released.
std::optional<AiBackend> clone_backend(std::optional<AiBackend> const& backend);

// The guard of the AI state, or AppError::Database "AI state lock poisoned".
Result<AiStateLock::Guard> ai_state_lock_error(AiStateLock& lock);

// Clients built from typed-in or stored keys.
std::shared_ptr<BedrockClient const> make_bedrock_client(ClientSettings const& settings, std::string region,
                                                         std::optional<sigv4::Credentials> credentials,
                                                         std::string provider_name);
OpenAiClient make_openai_client(ClientSettings const& settings, std::string api_key);

// Where a profile's keys live in the credential store, and their copy and
// removal with the profile, belong to the profile's storage.
using storage::ai_credentials::credential_service_for;
using storage::ai_credentials::credential_service_name;
using storage::ai_credentials::kCredentialAccounts;
using storage::ai_credentials::kCredentialBase;
inline constexpr std::string_view kLegacyCredentialBase = "tamso-finance";

struct StoredAwsCredentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::string region;
};

// Stored entries; any failure reads as absent.
std::optional<std::string> read_openai_api_key(platform::CredentialStore& store, std::string_view profile_id);
std::optional<StoredAwsCredentials> read_aws_credentials(platform::CredentialStore& store, std::string_view profile_id);
Result<void> save_openai_api_key(platform::CredentialStore& store, std::string_view profile_id,
                                 std::string_view api_key);
// Writes the three AWS entries in order; the first failure stops it.
Result<void> save_aws_credentials_to_store(platform::CredentialStore& store, std::string_view profile_id,
                                           std::string_view access_key_id, std::string_view secret_access_key,
                                           std::string_view region);

using storage::ai_credentials::copy_ai_credentials;
using storage::ai_credentials::delete_ai_credentials;

// The start-up move of the legacy installation's AI entries to the current
// service of each profile: copied, read back and compared, and only then
// removed from the legacy service. A failure of one account is one text
// ("<account>: <why>") and leaves its legacy entry for the next start-up.
// When the store can list its services, only the profiles with something
// under the legacy service are looked at.
struct AiCredentialMigration {
    std::vector<std::string> failures;
    std::size_t moved = 0;
    std::size_t already_present = 0;
};
AiCredentialMigration migrate_legacy_ai_credentials(platform::CredentialStore& store,
                                                    std::vector<std::string> const& profile_ids);

// Runs the move and writes its log lines (nothing when there was nothing
// to do).
void migrate_and_log_legacy_ai_credentials(platform::CredentialStore& store,
                                           std::vector<std::string> const& profile_ids);

} // namespace lodra::ai
