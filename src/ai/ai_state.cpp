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

} // namespace lodra::ai
