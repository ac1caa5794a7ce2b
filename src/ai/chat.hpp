// The chat's side of a request to the AI back ends: one streamed request per
// call, each piece of the reply forwarded to the page as it arrives
// ("chat:response-chunk" {chunk, done: false}), and one closing event
// {chunk: "", done: true} once the whole reply is in. A failed request sends
// no closing event; the caller logs the failure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/request.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::ai::chat {

inline constexpr std::string_view kLogTarget = "lodra_lib::ai::chat";
inline constexpr std::string_view kResponseChunkEvent = "chat:response-chunk";
inline constexpr std::string_view kToolExecutingEvent = "chat:tool-executing";

// Where the chat's events go (the shell's emitter). Fire and forget.
using EventSink = std::function<void(std::string_view event, OrderedJson payload)>;

// Sends one request through the back ends' single entry with the turn's
// provider; the pieces of the reply go to the ChunkSink in order.
using SendRequest = std::function<Result<std::string>(AiRequest request, ChunkSink const& sink)>;

// The payload of "chat:response-chunk", keys in this order.
OrderedJson response_chunk(std::string_view chunk, bool done);

// Emits one piece of the reply (done: false).
void emit_response_chunk(EventSink const& events, std::string_view chunk);

// One chat request: the turns in conversation order (beginning and ending
// with a user turn), the system text and at most one file. Returns the whole
// reply, or the back end's error unchanged.
Result<std::string> send_chat_turn(std::vector<AiMessage> turns, std::string system,
                                   std::optional<AiAttachment> attachment, EventSink const& events,
                                   SendRequest const& send);

// Today's local date as "%Y-%m-%d" (the pinnable clock, the process's zone).
std::string today_ymd();

} // namespace lodra::ai::chat
