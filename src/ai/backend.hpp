// The profile's own AI provider: the back-end handle the AI state holds, and
// the calls that send an AiRequest to Bedrock or OpenAI.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ai/bedrock_client.hpp"
#include "ai/hosted_bedrock.hpp"
#include "ai/openai_client.hpp"
#include "ai/request.hpp"
#include "core/error.hpp"

namespace lodra::ai {

// One complete client, or (as std::optional<AiBackend>) none. A copy taken for
// a request lives on its own: the Bedrock client is shared (it is immutable
// but for its learnt clock offset, which is atomic), the OpenAI client copied.
struct AiBackend {
    std::variant<std::shared_ptr<BedrockClient const>, OpenAiClient> client;

    bool is_bedrock() const { return client.index() == 0; }
    std::string_view provider() const { return is_bedrock() ? "bedrock" : "openai"; }
};

namespace backend {

inline constexpr std::string_view kLogTarget = "lodra_lib::ai::backend";
inline constexpr std::string_view kBedrockModel = "us.anthropic.claude-sonnet-4-6";
inline constexpr std::string_view kOpenAiModel = "gpt-4o";

// The Converse "messages" array of a request, the attachment (when there is
// one and a user message to carry it) in front of the last user message's
// text.
Result<Json> build_bedrock_messages(AiRequest const& request);

// Chat is streamed (each text delta to `sink`), every other operation
// answered in one piece.
Result<std::string> invoke_bedrock(AiRequest const& request, ChunkSink const& sink, BedrockClient const& client);

// One chat completion; the sink plays no part.
Result<std::string> invoke_openai(AiRequest const& request, OpenAiClient const& client);

// One attempt at the hosted AI service (force_refresh: renew the session
// first). `hosted_attempt` is the real one (ai/hosted_bedrock.hpp);
// `no_hosted_service` never applies (a caller with no signed-in session to
// offer, and tests of the profile's own providers).
using HostedAttempt = std::function<HostedOutcome(AiRequest const&, ChunkSink const&, bool force_refresh)>;
HostedOutcome no_hosted_service(AiRequest const&, ChunkSink const&, bool);
HostedAttempt hosted_attempt(hosted_bedrock::HostedService service);

// The one entry of every AI feature: the attachment gate, then the hosted
// service, then (when it does not apply, or declines in a way that allows it)
// the profile's own provider.
Result<std::string> invoke(AiRequest request, ChunkSink const& sink, std::optional<AiBackend> const& backend,
                           HostedAttempt const& hosted = no_hosted_service);

// What the dispatch makes of one hosted outcome.
Result<std::string> invoke_provider(HostedOutcome outcome, AiRequest const& request, ChunkSink const& sink,
                                    std::optional<AiBackend> const& backend, HostedAttempt const& hosted,
                                    bool retry_allowed);

// The profile's own provider, if it serves this operation.
Result<std::string> invoke_byo(AiRequest const& request, ChunkSink const& sink,
                               std::optional<AiBackend> const& backend);

enum class DeclinedClass { Final, Retry, FallBack };
DeclinedClass classify_declined(std::string_view code, bool retry_allowed);
AppError hosted_error(std::string code, std::string message);
void log_routed(AiOperation operation, std::string_view provider);

} // namespace backend
} // namespace lodra::ai
