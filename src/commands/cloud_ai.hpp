// What the page asks of the hosted AI service itself: whether the signed-in
// account has premium hosted AI (the menu shows the cloud AI badge by it).
#pragma once

#include "ai/hosted_bedrock.hpp"
#include "commands/registry.hpp"
#include "core/error.hpp"

namespace lodra::commands::cloud_ai {

// The service as this process reaches it: the build's address (or its
// override) and the process's sign-in session.
ai::hosted_bedrock::HostedService process_hosted_service();

// true when the service reports the signed-in account as premium; answered
// from the five-minute status cache when it can be. No session, a missing
// scope, a refused override, an unavailable service or a failed read all
// give false: this never fails.
Result<bool> get_cloud_ai_premium(ai::hosted_bedrock::HostedService const& service);

} // namespace lodra::commands::cloud_ai

namespace lodra::commands {
// "get_cloud_ai_premium" runs on the network pool: a status read may wait up
// to its 15-second limit, twice with a session refresh between.
void register_cloud_ai_commands(Registry& registry);
} // namespace lodra::commands
