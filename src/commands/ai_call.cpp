#include "commands/ai_call.hpp"

#include "commands/states.hpp"

namespace lodra::commands {

Result<AiCall> prepare_ai_call(Host& host) {
    auto const state = TRY(require_state<ai::AiStateLock>(host));
    auto guard = TRY(ai::ai_state_lock_error(*state));
    return AiCall{ai::clone_backend(guard->backend), ai::backend::no_hosted_service};
}

Result<std::string> invoke_ai(AiCall const& call, ai::AiRequest request, ai::ChunkSink const& sink) {
    return ai::backend::invoke(std::move(request), sink, call.backend, call.hosted);
}

} // namespace lodra::commands
