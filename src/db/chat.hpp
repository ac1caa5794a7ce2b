// The assistant's conversations (`chat_conversations`) and their messages
// (`chat_messages`). Besides what the page shows (the user's messages and the
// assistant's replies, message type "chat"), a turn that ran a tool keeps the
// reply that asked for it ("tool_call") and the tool's result
// ("tool_result"), so the model can be shown that exchange while the page is
// not. Rows are never changed or deleted one by one; the wipe empties both
// tables. Every statement runs in autocommit mode under the caller's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db::chat {

inline constexpr std::string_view kUserRole = "user";
inline constexpr std::string_view kAssistantRole = "assistant";
inline constexpr std::string_view kChatType = "chat";
inline constexpr std::string_view kToolCallType = "tool_call";
inline constexpr std::string_view kToolResultType = "tool_result";

struct ChatConversation {
    std::int64_t id = 0;
    std::optional<std::string> title; // the first 40 characters of the first message, trimmed
    std::string agent_id;
    std::string created_at; // SQLite's datetime('now'): UTC "YYYY-MM-DD HH:MM:SS"
    std::string updated_at; // moved to now by every message added

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(ChatConversation const&, ChatConversation const&) = default;
};

struct ChatMessage {
    std::int64_t id = 0; // the order of the conversation
    std::int64_t conversation_id = 0;
    std::string role;         // "user" or "assistant"
    std::string content;      // as written, never changed
    std::string message_type; // "chat", "tool_call" or "tool_result"
    std::string created_at;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(ChatMessage const&, ChatMessage const&) = default;
};

} // namespace lodra::db::chat

namespace lodra {
template <>
struct RecordTraits<db::chat::ChatConversation> {
    using T = db::chat::ChatConversation;
    static constexpr std::string_view name = "ChatConversation";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("title", &T::title), field("agent_id", &T::agent_id),
                        field("created_at", &T::created_at), field("updated_at", &T::updated_at));
};
template <>
struct RecordTraits<db::chat::ChatMessage> {
    using T = db::chat::ChatMessage;
    static constexpr std::string_view name = "ChatMessage";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("conversation_id", &T::conversation_id), field("role", &T::role),
        field("content", &T::content), field("message_type", &T::message_type), field("created_at", &T::created_at));
};
} // namespace lodra

namespace lodra::db::chat {

// Inserts a conversation and reads it back.
Result<ChatConversation> create_conversation(Connection& connection, std::string_view title, std::string_view agent_id);

// Inserts a message, moves its conversation's updated_at to now and reads
// the message back. No transaction: a message inserted before a later
// statement fails stays stored. A conversation id that names no
// conversation fails on the foreign key.
Result<ChatMessage> add_message(Connection& connection, std::int64_t conversation_id, std::string_view role,
                                std::string_view content, std::string_view message_type);

Result<bool> conversation_exists(Connection& connection, std::int64_t conversation_id);

// The agent's conversations, the most recently active first.
Result<std::vector<ChatConversation>> list_conversations(Connection& connection, std::string_view agent_id);

// The "chat" messages of a conversation in id order: what the page shows.
Result<std::vector<ChatMessage>> get_chat_messages(Connection& connection, std::int64_t conversation_id);

// What the model is shown: every "chat" message, plus every message of any
// type after the last "chat" one (the tool exchange of a turn in progress),
// in id order.
Result<std::vector<ChatMessage>> get_context_messages(Connection& connection, std::int64_t conversation_id);

} // namespace lodra::db::chat
