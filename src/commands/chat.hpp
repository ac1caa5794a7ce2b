// The assistant chat: the commands over the chat store, the history a turn
// shows the model, and the turn itself (send_chat_message).
//
// A turn never holds a lock across a model call: the AI state is held only
// to copy the provider handle, and the DbState lock only around each step
// that stores a message, inside the financial context, the history read and
// the tool. Nothing is rolled back when a later step fails: what was stored
// stays, and the next turn's history folds a dangling user message into the
// new one.
//
// A turn belongs to the profile it started in. Every step after the first
// works on that profile only; once another profile is active (picked by the
// person, or the cloud profile of a sign-in that completed), the next step
// fails with AiService kAssistantProfileChangedMessage and writes nothing,
// so the answer is lost but no other profile receives it or lends its data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_state.hpp"
#include "ai/request.hpp"
#include "ai/tool_call.hpp"
#include "commands/host.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "db/chat.hpp"
#include "storage/db_state.hpp"
#include "storage/profile_scope.hpp"

namespace lodra::commands {

class Registry;

namespace chat {

inline constexpr std::string_view kLogTarget = "lodra_lib::commands::chat";
inline constexpr std::string_view kCancelledNotice =
    "The user cancelled that action and nothing was changed. Do not propose the same action again unless they ask "
    "for it.";

struct SendChatMessageResult {
    std::int64_t conversation_id = 0;
    std::int64_t user_message_id = 0;

    OrderedJson to_json() const;
};

// The six action types a card may carry, spelled exactly.
bool is_chat_action_type(std::string_view action_type);

// A new conversation's title: the message's first 40 characters (Unicode
// scalar values), trimmed of white space.
std::string conversation_title(std::string_view message);

// The conversation as the model sees it: the rows of
// db::chat::get_context_messages folded into alternating turns (a row of the
// same role as the last turn joins it after a blank line), without a leading
// or trailing assistant turn. Holds the lock only while it reads.
Result<std::vector<ai::AiMessage>> load_history(storage::ProfileScope const& state, std::int64_t conversation_id);

// The tool call of the reply's first tool-call block, read by the model JSON
// reader: an object {"tool": text, "params": any value, null included} (other
// members ignored) or the array [tool, params]. None when the reply has no
// block or its body is unreadable; later blocks are not looked at.
std::optional<ai::ToolCallRequest> parse_tool_call(std::string_view reply);

// The folding alone, over rows already read.
std::vector<ai::AiMessage> fold_history(std::vector<db::chat::ChatMessage> const& rows);

Result<std::vector<db::chat::ChatMessage>> get_chat_messages(storage::DbState& state, std::int64_t conversation_id);
Result<std::vector<db::chat::ChatConversation>> list_conversations(storage::DbState& state, std::string agent_id);
Result<void> record_chat_action_cancelled(storage::DbState& state, std::int64_t conversation_id,
                                          std::string action_type);

// One chat turn; runs on the network pool. The provider handle is copied
// through prepare_ai_call (the one way every AI feature reaches the back
// ends), which takes the same registered AI state. The reply reaches the page as
// events; the result names the conversation and the stored user message.
Result<SendChatMessageResult> send_chat_message(Host& app, storage::DbState& db_state, ai::AiStateLock& ai_state,
                                                std::string message, std::optional<std::int64_t> conversation_id,
                                                std::string agent_id, std::optional<std::string> attachment_path);

} // namespace chat

void register_chat_commands(Registry& registry);

} // namespace lodra::commands

namespace lodra {
template <>
struct RecordTraits<commands::chat::SendChatMessageResult> {
    using T = commands::chat::SendChatMessageResult;
    static constexpr std::string_view name = "SendChatMessageResult";
    static constexpr auto fields =
        std::make_tuple(field("conversation_id", &T::conversation_id), field("user_message_id", &T::user_message_id));
};
} // namespace lodra
