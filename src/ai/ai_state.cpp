#include "ai/ai_state.hpp"

#include "db/config.hpp"

namespace lodra::ai {

AiConfig read_ai_config(db::Connection& connection) {
    AiConfig config;
    config.configured = db::config::get_config(connection, "ai_configured") == "true";
    config.provider = db::config::get_config(connection, "ai_provider").value_or("bedrock");
    return config;
}

AiState initialize_clients(std::string profile_id, AiConfig config) {
    return AiState{std::move(profile_id), std::move(config)};
}

std::string credential_service_for(std::string_view profile_id) {
    if (profile_id == "default") return "lodra";
    return "lodra-" + std::string(profile_id);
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
        if (!*secret) continue;
        if (auto stored = store.set(target_service, account, **secret); !stored)
            return fail(AppError::file("Failed to copy AI credentials: " + stored.error().message()));
        ++copied;
    }
    return copied;
}

} // namespace lodra::ai
