/*
 * Joins process-wide settings to the premium lookup: the registered lambda builds a new
 * HostedService on each call, so the address and session are fetched when the command runs, not at
 * registration.
 */
#include "commands/cloud_ai.hpp"

#include "auth/session_manager.hpp"
#include "platform/service_urls.hpp"

namespace lodra::commands::cloud_ai {

ai::hosted_bedrock::HostedService process_hosted_service() {
    return ai::hosted_bedrock::HostedService{
        .built_in_base_url = platform::service_urls().hosted_ai,
        .session = auth::process_session(),
        .invoke_timeout = ai::hosted_bedrock::kInvokeTimeout,
        .status_timeout = ai::hosted_bedrock::kStatusTimeout,
        .cancel = std::nullopt,
    };
}

// Works on whatever service it is given; only the registered command ties it to this process's
// own.
Result<bool> get_cloud_ai_premium(ai::hosted_bedrock::HostedService const& service) {
    return ai::hosted_bedrock::premium_status(service);
}

} // namespace lodra::commands::cloud_ai

namespace lodra::commands {

void register_cloud_ai_commands(Registry& registry) {
    registry.network_async("get_cloud_ai_premium",
                           [] { return cloud_ai::get_cloud_ai_premium(cloud_ai::process_hosted_service()); });
}

} // namespace lodra::commands
