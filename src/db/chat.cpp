/*
 * Stores conversations and their messages and reads them back as records. Reads go through
 * read_rows, which binds the arguments and collects each row; the two inserting functions use
 * read_one on top of it to return the row as the database stored it. Message ids carry the order
 * of a conversation, while updated_at, moved by add_message, carries the order of the conversation
 * list. The two message queries differ only in how they treat rows whose type is not "chat".
 */
#include "db/chat.hpp"

#include "core/record_json.hpp"
#include "db/record_row.hpp"

namespace lodra::db::chat {

namespace {

// The columns stand in the order of the fields in ChatConversation's RecordTraits, as those of
// kMessageSelect do for ChatMessage; change the two together.
constexpr std::string_view kConversationSelect =
    "SELECT id, title, agent_id, created_at, updated_at FROM chat_conversations";
constexpr std::string_view kMessageSelect =
    "SELECT id, conversation_id, role, content, message_type, created_at FROM chat_messages";

// Arguments bind in order from ?1. No match gives an empty vector, not an error, and a step that
// fails midway discards the rows already read.
template <typename Row, typename... Args>
Result<std::vector<Row>> read_rows(Connection& connection, std::string const& sql, Args const&... args) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    std::vector<Row> rows;
    while (TRY(statement.step())) rows.push_back(read_record<Row>(statement));
    return rows;
}

// For lookups by id, where a missing row is an error; the SQL must take the id as its one
// parameter.
template <typename Row>
Result<Row> read_one(Connection& connection, std::string const& sql, std::int64_t id) {
    auto rows = TRY(read_rows<Row>(connection, sql, id));
    if (rows.empty()) return fail(AppError::database("Query returned no rows"));
    return std::move(rows.front());
}

} // namespace

OrderedJson ChatConversation::to_json() const { return record::to_json(*this); }
void ChatConversation::write_json(json::Writer& writer) const { record::write_json(*this, writer); }
OrderedJson ChatMessage::to_json() const { return record::to_json(*this); }
void ChatMessage::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

Result<ChatConversation> create_conversation(Connection& connection, std::string_view title,
                                             std::string_view agent_id) {
    TRY(connection.execute("INSERT INTO chat_conversations (title, agent_id) VALUES (?1, ?2)", title, agent_id));
    // The id and both timestamps are not part of the INSERT, so they are only known by reading the
    // row back.
    return read_one<ChatConversation>(connection, std::string(kConversationSelect) + " WHERE id = ?1",
                                      connection.last_insert_rowid());
}

Result<ChatMessage> add_message(Connection& connection, std::int64_t conversation_id, std::string_view role,
                                std::string_view content, std::string_view message_type) {
    TRY(connection.execute(
        "INSERT INTO chat_messages (conversation_id, role, content, message_type) VALUES (?1, ?2, ?3, ?4)",
        conversation_id, role, content, message_type));
    // Kept right after the INSERT, before another statement runs, so the read below is tied to
    // this message.
    auto const message_id = connection.last_insert_rowid();
    // Tool calls and results count as activity too: any message type moves the conversation up in
    // list_conversations.
    TRY(connection.execute("UPDATE chat_conversations SET updated_at = datetime('now') WHERE id = ?1",
                           conversation_id));
    return read_one<ChatMessage>(connection, std::string(kMessageSelect) + " WHERE id = ?1", message_id);
}

Result<bool> conversation_exists(Connection& connection, std::int64_t conversation_id) {
    auto statement = TRY(connection.prepare("SELECT 1 FROM chat_conversations WHERE id = ?1"));
    TRY(statement.bind(1, conversation_id));
    // The step yields true when a row came back and false when none did, which is the answer
    // itself.
    return statement.step();
}

// updated_at has whole seconds, so conversations last active within the same second come in no
// defined order.
Result<std::vector<ChatConversation>> list_conversations(Connection& connection, std::string_view agent_id) {
    return read_rows<ChatConversation>(
        connection, std::string(kConversationSelect) + " WHERE agent_id = ?1 ORDER BY updated_at DESC", agent_id);
}

// Sorted by id because created_at cannot separate messages stored within one second.
Result<std::vector<ChatMessage>> get_chat_messages(Connection& connection, std::int64_t conversation_id) {
    return read_rows<ChatMessage>(connection,
                                  std::string(kMessageSelect) +
                                      " WHERE conversation_id = ?1 AND message_type = 'chat' ORDER BY id ASC",
                                  conversation_id);
}

// With ids 1 chat, 2 tool_call, 3 tool_result, 4 chat, 5 chat, 6 tool_call, 7 tool_result, the
// last chat id is 5, so 1, 4, 5, 6 and 7 are returned; once a chat message 8 is stored, 6 and 7
// drop out as well. Without any chat message MAX is NULL, and comparing with NULL would match
// nothing; COALESCE makes it 0, so every message is returned.
Result<std::vector<ChatMessage>> get_context_messages(Connection& connection, std::int64_t conversation_id) {
    return read_rows<ChatMessage>(connection,
                                  std::string(kMessageSelect) +
                                      " WHERE conversation_id = ?1 AND (message_type = 'chat' OR id > COALESCE("
                                      "(SELECT MAX(id) FROM chat_messages WHERE conversation_id = ?1 AND "
                                      "message_type = 'chat'), 0)) ORDER BY id ASC",
                                  conversation_id);
}

} // namespace lodra::db::chat
