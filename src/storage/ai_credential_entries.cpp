/*
 * Turns a profile id into a credential-store service name, then walks the fixed account list under
 * that name to remove or copy entries, so both operations address the same keys.
 */
#include "storage/ai_credential_entries.hpp"

namespace lodra::storage::ai_credentials {

std::string credential_service_name(std::string_view base, std::string_view profile_id) {
    // With base "lodra", "default" gives "lodra" and "p1" gives "lodra-p1"; an empty id does not
    // count as the default and gives "lodra-".
    if (profile_id == "default") return std::string(base);
    return std::string(base) + "-" + std::string(profile_id);
}

std::string credential_service_for(std::string_view profile_id) {
    return credential_service_name(kCredentialBase, profile_id);
}

void delete_ai_credentials(platform::CredentialStore& store, std::string_view profile_id) {
    auto const service = credential_service_for(profile_id);
    for (auto const account : kCredentialAccounts) (void)store.remove(service, account);
}

Result<std::size_t> copy_ai_credentials(platform::CredentialStore& store, std::string_view source_profile_id,
                                        std::string_view target_profile_id) {
    auto const source_service = credential_service_for(source_profile_id);
    auto const target_service = credential_service_for(target_profile_id);
    std::size_t copied = 0;
    for (auto const account : kCredentialAccounts) {
        auto secret = store.get(source_service, account);
        if (!secret)
            return fail(AppError::file("Failed to read the AI credentials to copy: " + secret.error().message()));
        // The read worked but found no entry; whatever the target already holds for this account
        // is left as it is.
        if (!*secret) continue;
        if (auto stored = store.set(target_service, account, **secret); !stored)
            return fail(AppError::file("Failed to copy AI credentials: " + stored.error().message()));
        ++copied;
    }
    // Zero is a success too: the source had nothing to copy.
    return copied;
}

} // namespace lodra::storage::ai_credentials
