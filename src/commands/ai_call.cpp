/*
 * Gathers what a model request needs, the profile's copied provider and the route to the hosted
 * service, into an AiCall that invoke_ai later passes to the back ends.
 */
#include "commands/ai_call.hpp"

#include "auth/session_manager.hpp"
#include "commands/states.hpp"
#include "commands/vehicle_fetches.hpp"
#include "platform/service_urls.hpp"

namespace lodra::commands {

ai::hosted_bedrock::HostedService hosted_service(Host& host) {
    return ai::hosted_bedrock::HostedService{
        .built_in_base_url = platform::service_urls().hosted_ai,
        .session = host.states().get<auth::SessionManager>(),
        .invoke_timeout = ai::hosted_bedrock::kInvokeTimeout,
        .status_timeout = ai::hosted_bedrock::kStatusTimeout,
        .cancel = shutdown_token(host),
    };
}

Result<AiCall> prepare_ai_call(Host& host) {
    auto const state = TRY(require_state<ai::AiStateLock>(host));
    // The lambda limits the life of the guard: the lock is released when it returns, before
    // hosted_service reads the host's states. Taking the guard in the function body would hold it
    // until the end.
    auto backend = [&]() -> Result<std::optional<ai::AiBackend>> {
        auto guard = TRY(ai::ai_state_lock_error(*state));
        return ai::clone_backend(guard->backend);
    }();
    if (!backend) return fail(std::move(backend.error()));
    return AiCall{std::move(*backend), ai::backend::hosted_attempt(hosted_service(host))};
}

AppError assistant_profile_changed() { return AppError::ai_service(kAssistantProfileChangedMessage, true); }

// The error is built in advance and handed to the scope, so it matches the one
// assistant_profile_changed gives other callers.
Result<storage::ProfileScope> pin_assistant_profile(storage::DbState& state) {
    return storage::ProfileScope::pin(state, assistant_profile_changed());
}

Result<std::string> invoke_ai(AiCall const& call, ai::AiRequest request, ai::ChunkSink const& sink) {
    return ai::backend::invoke(std::move(request), sink, call.backend, call.hosted);
}

} // namespace lodra::commands
