// The AI state of the active profile: which provider it uses, whether AI is
// configured, and (once the AI back ends exist) the clients built from the
// profile's stored credentials. It is rebuilt whole when the profile changes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/poisonable_mutex.hpp"
#include "db/connection.hpp"
#include "platform/credential_store.hpp"

namespace lodra::ai {

struct AiConfig {
    std::string provider; // "bedrock" when none is stored
    bool configured = false;
};

struct AiState {
    std::string profile_id;
    AiConfig config;
    // No AI back end is built yet: every state is the empty form.
    bool has_backend() const { return false; }
};

// The managed state: the AI state inside its own lock. It is never held
// together with the DbState lock.
using AiStateLock = PoisonableMutex<AiState>;

// Reads `ai_configured` (configured only when exactly "true") and
// `ai_provider` (default "bedrock") from the profile's config. Never fails.
AiConfig read_ai_config(db::Connection& connection);

// Builds the AI state of a profile from its configuration. Never fails: an
// unusable configuration yields a state without a back end.
AiState initialize_clients(std::string profile_id, AiConfig config);

// The credential-store service of a profile's AI keys: "lodra" for the
// default profile, "lodra-<id>" for any other.
std::string credential_service_for(std::string_view profile_id);

// The four AI credential entries of a profile, in their fixed order.
inline constexpr std::array<std::string_view, 4> kCredentialAccounts = {"aws_access_key_id", "aws_secret_access_key",
                                                                        "aws_region", "openai_api_key"};

// Deletes the profile's four AI credential entries; every failure (a missing
// entry, no keyring) is ignored.
void delete_ai_credentials(platform::CredentialStore& store, std::string_view profile_id);

// Copies the four AI credential entries of one profile to another, in their
// fixed order; an entry the source does not have is skipped. Gives the
// number copied, or the first failure (AppError::File "Failed to read the AI
// credentials to copy: {}" or "Failed to copy AI credentials: {}"); entries
// copied before a failure stay.
Result<std::size_t> copy_ai_credentials(platform::CredentialStore& store, std::string_view source_profile_id,
                                        std::string_view target_profile_id);

} // namespace lodra::ai
