// The credential-store entries that hold a profile's own AI keys: where they
// live, and the copy and removal that go with a profile's life (a cloud copy
// of a local profile takes them along; a deleted profile leaves none). What
// the keys mean, and reading them into clients, is the AI layer's.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/credential_store.hpp"

namespace lodra::storage::ai_credentials {

// The credential-store service of a profile's AI keys under `base`: the base
// alone for the default profile, "<base>-<id>" for any other.
std::string credential_service_name(std::string_view base, std::string_view profile_id);
inline constexpr std::string_view kCredentialBase = "lodra";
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

} // namespace lodra::storage::ai_credentials
