// How an AI feature (the chat, the statement import, the insights) sends its
// request: copy what it needs out of the AI state under the lock, release the
// lock, then send. The lock is never held across a model call, and the
// DbState lock is never held together with it.
#pragma once

#include <optional>
#include <string>

#include "ai/backend.hpp"
#include "ai/request.hpp"
#include "commands/host.hpp"
#include "core/error.hpp"
#include "storage/profile_scope.hpp"

namespace lodra::commands {

inline constexpr char const* kAssistantProfileChangedMessage =
    "The active profile changed while the assistant was answering. Please try again.";

struct AiCall {
    // The profile's own provider, copied with ai::clone_backend; none when it
    // has not configured one.
    std::optional<ai::AiBackend> backend;
    // The way to the hosted AI service for this program.
    ai::backend::HostedAttempt hosted = ai::backend::no_hosted_service;
};

// The hosted AI service as this program reaches it: the build's address
// (or its override), the registered sign-in session, the quit token.
ai::hosted_bedrock::HostedService hosted_service(Host& host);

// Copies the handle out of the registered AI state. Fails only when the
// state is missing (no profile open: NotConfigured) or its lock is poisoned.
Result<AiCall> prepare_ai_call(Host& host);

// The profile an assistant's command started in: every step after the model
// call (and the reads around it) works on that profile only, and one that
// finds another profile active fails with AiService
// kAssistantProfileChangedMessage (recoverable) instead.
Result<storage::ProfileScope> pin_assistant_profile(storage::DbState& state);
AppError assistant_profile_changed();

// Sends one request through the back ends' single entry.
Result<std::string> invoke_ai(AiCall const& call, ai::AiRequest request, ai::ChunkSink const& sink);

} // namespace lodra::commands
