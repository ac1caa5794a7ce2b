// The profile's own AI provider: the back-end handle the AI state holds, and
// the calls that send an AiRequest to Bedrock or OpenAI.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "ai/bedrock_client.hpp"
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

} // namespace backend
} // namespace lodra::ai
