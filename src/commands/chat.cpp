/*
 * Runs the assistant's conversations: storing messages, asking the model, and at most one tool
 * call per turn. send_chat_message prepares the attachment and the AI call, pins the profile,
 * stores the person's message, and asks the model with a history read back from the database; a
 * tool call in the reply leads through run_tool_exchange to a second request. The stored rows are
 * the link between the steps, so each message must be saved before the ask_model call that should
 * see it. The lock is taken per database step and is not held while the model answers.
 */
#include "commands/chat.hpp"

#include <algorithm>
#include <array>

#include "ai/chat.hpp"
#include "ai/chat_blocks.hpp"
#include "ai/chat_prompt.hpp"
#include "commands/ai_call.hpp"
#include "commands/chat_actions.hpp"
#include "commands/chat_attachments.hpp"
#include "commands/chat_context.hpp"
#include "commands/chat_tools.hpp"
#include "commands/model_json.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/logging.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"

namespace lodra::commands::chat {

namespace {

constexpr std::size_t kTitleCharacters = 40;

constexpr std::array<std::string_view, 6> kActionTypes = {
    "create_expense", "create_budget_category", "batch_actions",
    "update_balance", "create_account",         "update_asset_value",
};

constexpr std::array<std::string_view, 2> kToolCallFields = {"tool", "params"};
constexpr model_json::RecordShape kToolCallShape{"ToolCallRequest", kToolCallFields};

ai::AiRole role_of(std::string_view role) {
    return role == db::chat::kAssistantRole ? ai::AiRole::Assistant : ai::AiRole::User;
}

// Stores one message under its own hold of the lock.
Result<db::chat::ChatMessage> store_message(storage::ProfileScope const& state, std::int64_t conversation_id,
                                            std::string_view role, std::string_view content,
                                            std::string_view message_type) {
    return state.with_database([&](db::Connection& connection) {
        return db::chat::add_message(connection, conversation_id, role, content, message_type);
    });
}

Result<std::int64_t> start_conversation(storage::ProfileScope const& state, std::string_view message,
                                        std::string_view agent_id) {
    auto const conversation = TRY(state.with_database([&](db::Connection& connection) {
        return db::chat::create_conversation(connection, conversation_title(message), agent_id);
    }));
    return conversation.id;
}

// What one turn sends with each of its requests.
struct TurnRequest {
    std::string system;
    // Sent with both requests of a tool turn, not just the first.
    std::optional<ai::AiAttachment> attachment;
    // events and send hold references to objects of the running send_chat_message call, so a
    // TurnRequest must not outlive it.
    ai::chat::EventSink events;
    ai::chat::SendRequest send;
};

Result<std::string> ask_model(TurnRequest const& turn, storage::ProfileScope const& db_state,
                              std::int64_t conversation_id, std::string_view failure_log) {
    // The history is read anew for each request, so the follow-up after a tool can pick up rows
    // stored since the first one.
    auto const history = TRY(load_history(db_state, conversation_id));
    auto reply = ai::chat::send_chat_turn(history, turn.system, turn.attachment, turn.events, turn.send);
    if (!reply) log::error(kLogTarget, "{}{}", failure_log, reply.error().display());
    return reply;
}

// The tool the first reply asked for, its result, and the follow-up reply
// (which is not searched for tool calls: a turn runs at most one tool).
Result<std::string> run_tool_exchange(TurnRequest const& turn, storage::ProfileScope const& db_state,
                                      std::int64_t conversation_id, std::string const& first_reply,
                                      ai::ToolCallRequest const& call) {
    log::info(kLogTarget, "Tool call detected: {}", call.tool);
    // The call is stored with its block left in, under its own message type, before the tool runs;
    // if the tool then fails, this row stays.
    TRY(store_message(db_state, conversation_id, db::chat::kAssistantRole, first_reply, db::chat::kToolCallType));
    turn.events(ai::chat::kToolExecutingEvent, OrderedJson(text::to_valid_utf8(call.tool)));
    auto const result = TRY(execute_tool(db_state, call));
    // The result goes in under the user role, so the history can end on a user turn; fold_history
    // would drop a trailing assistant turn.
    TRY(store_message(db_state, conversation_id, db::chat::kUserRole, result, db::chat::kToolResultType));
    return ask_model(turn, db_state, conversation_id, "Chat AI error (tool follow-up): ");
}

} // namespace

OrderedJson SendChatMessageResult::to_json() const { return record::to_json(*this); }

bool is_chat_action_type(std::string_view action_type) {
    return std::ranges::find(kActionTypes, action_type) != kActionTypes.end();
}

std::string conversation_title(std::string_view message) {
    std::size_t end = 0;
    // Counts characters, not bytes: 60 ASCII letters are cut to 40 bytes, 60 two-byte letters to
    // 80. The step of at least 1 keeps the loop moving if the length comes back as 0, and the min
    // below holds end inside the message if a last sequence claims more bytes than are left.
    for (std::size_t taken = 0; taken < kTitleCharacters && end < message.size(); ++taken)
        end += std::max<std::size_t>(1, text::utf8_sequence_length(message, end));
    return std::string(text::trim_white_space(message.substr(0, std::min(end, message.size()))));
}

// Returns nullopt both for a reply without a block and for a block that cannot be read, so
// send_chat_message treats a malformed call as a plain answer instead of failing the turn.
std::optional<ai::ToolCallRequest> parse_tool_call(std::string_view reply) {
    auto const block = ai::chat::find_tool_call_block(reply);
    if (!block) return std::nullopt;
    // The reader refuses a body nested past its limit, so such a block is
    // unreadable like any other.
    auto document = model_json::read_document(text::trim_white_space(block->body));
    if (!document) return std::nullopt;
    auto const record = model_json::RecordView::of(*document, kToolCallShape);
    if (!record) return std::nullopt;
    auto tool = model_json::text_field(*record, "tool", model_json::Presence::Required);
    auto const params = model_json::any_field(*record, "params", model_json::Presence::Required);
    if (!tool || !params) return std::nullopt;
    // The parameters are moved out of the document this function owns, never
    // copied: a copy of a tree walks it recursively.
    Json& owned_params = const_cast<Json&>(**params);
    return ai::ToolCallRequest{std::move(**tool), std::move(owned_params)};
}

// Turns stored rows into strictly alternating turns that begin and end with the user. Rows
// assistant A, user B, user C, assistant D first become A, then B and C joined by a blank line,
// then D; trimming both ends leaves the single user turn. Empty input, or assistant rows alone,
// gives an empty list.
std::vector<ai::AiMessage> fold_history(std::vector<db::chat::ChatMessage> const& rows) {
    std::vector<ai::AiMessage> turns;
    for (auto const& row : rows) {
        auto const role = role_of(row.role);
        if (!turns.empty() && turns.back().role == role) {
            turns.back().content += "\n\n";
            turns.back().content += row.content;
        } else {
            turns.push_back({row.content, role});
        }
    }
    // Neighbours differ in role after the merge, so removing one turn at each end is enough.
    // Emptiness is tested again below because this line may have removed the last turn.
    if (!turns.empty() && turns.front().role == ai::AiRole::Assistant) turns.erase(turns.begin());
    if (!turns.empty() && turns.back().role == ai::AiRole::Assistant) turns.pop_back();
    return turns;
}

Result<std::vector<ai::AiMessage>> load_history(storage::ProfileScope const& state, std::int64_t conversation_id) {
    auto const rows = TRY(state.with_database(
        [&](db::Connection& connection) { return db::chat::get_context_messages(connection, conversation_id); }));
    return fold_history(rows);
}

Result<std::vector<db::chat::ChatMessage>> get_chat_messages(storage::DbState& state, std::int64_t conversation_id) {
    // Check and read share one with_database call, so the conversation cannot vanish between them
    // through another command; an unknown id gives an error, not an empty list.
    return state.with_database([&](db::Connection& connection) -> Result<std::vector<db::chat::ChatMessage>> {
        if (!TRY(db::chat::conversation_exists(connection, conversation_id)))
            return fail(AppError::validation("Conversation not found", "conversation_id"));
        return db::chat::get_chat_messages(connection, conversation_id);
    });
}

Result<std::vector<db::chat::ChatConversation>> list_conversations(storage::DbState& state, std::string agent_id) {
    return state.with_database(
        [&](db::Connection& connection) { return db::chat::list_conversations(connection, agent_id); });
}

Result<void> record_chat_action_cancelled(storage::DbState& state, std::int64_t conversation_id,
                                          std::string action_type) {
    // Checked before anything is stored, so an unknown type leaves no notice in the conversation.
    if (!is_chat_action_type(action_type)) return fail(AppError::validation("Unknown action type: " + action_type));
    TRY(store_message(state, conversation_id, db::chat::kAssistantRole, kCancelledNotice, db::chat::kChatType));
    log::info(kLogTarget, "Chat action cancelled: {}", action_type);
    return {};
}

Result<SendChatMessageResult> send_chat_message(Host& app, storage::DbState& db_state, ai::AiStateLock& ai_state,
                                                std::string message, std::optional<std::int64_t> conversation_id,
                                                std::string agent_id, std::optional<std::string> attachment_path) {
    std::optional<ai::AiAttachment> attachment;
    // A file that cannot be loaded ends the command here, before any conversation or message has
    // been stored; the same holds for a failing prepare_ai_call below.
    if (attachment_path) attachment = TRY(load_chat_attachment(*attachment_path));

    (void)ai_state; // the row names it; prepare_ai_call looks up the same state
    auto const call = TRY(prepare_ai_call(app));

    // The turn belongs to the profile it starts in: a switch while the model
    // answers (a picked profile, a sign-in's cloud profile) must neither
    // receive this answer nor lend its data to the tool.
    auto const profile = TRY(pin_assistant_profile(db_state));
    auto const conversation = conversation_id ? *conversation_id : TRY(start_conversation(profile, message, agent_id));
    // Stored before the model is asked, because ask_model gets the message from the database and
    // not as an argument. If a later step fails, this row remains.
    auto const user_message =
        TRY(store_message(profile, conversation, db::chat::kUserRole, message, db::chat::kChatType));
    log::info(kLogTarget, "Chat message received, conversation: {}", conversation);

    auto const context = TRY(build_financial_context(profile));
    TurnRequest const turn{
        ai::chat::fill_system_prompt(ai::chat::today_ymd(), context),
        std::move(attachment),
        [&app](std::string_view event, OrderedJson payload) { app.emit(event, std::move(payload)); },
        [&call](ai::AiRequest request, ai::ChunkSink const& sink) { return invoke_ai(call, std::move(request), sink); },
    };

    auto reply = TRY(ask_model(turn, profile, conversation, "Chat AI error: "));
    if (auto const tool_call = parse_tool_call(reply))
        reply = TRY(run_tool_exchange(turn, profile, conversation, reply, *tool_call));

    // The strip also covers blocks that were not run: an unreadable one in the first reply, or a
    // further call in the follow-up.
    TRY(store_message(profile, conversation, db::chat::kAssistantRole, ai::chat::strip_tool_call_blocks(reply),
                      db::chat::kChatType));
    // The answer's text is not part of the result, only the conversation and the id of the
    // person's message.
    return SendChatMessageResult{conversation, user_message.id};
}

} // namespace lodra::commands::chat

namespace lodra::commands {

void register_chat_commands(Registry& registry) {
    using storage::DbState;
    registry.sync("list_conversations", &chat::list_conversations, State<DbState>{"state"},
                  Arg<std::string>{"agent_id"});
    registry.sync("get_chat_messages", &chat::get_chat_messages, State<DbState>{"state"},
                  Arg<std::int64_t>{"conversation_id"});
    // This command waits on the model, so it goes through network_async and not through sync like
    // the others here.
    registry.network_async("send_chat_message", &chat::send_chat_message, App{"app"}, State<DbState>{"db_state"},
                           State<ai::AiStateLock>{"ai_state"}, Arg<std::string>{"message"},
                           Arg<std::optional<std::int64_t>>{"conversation_id"}, Arg<std::string>{"agent_id"},
                           Arg<std::optional<std::string>>{"attachment_path"});
    registry.sync("execute_chat_action", &chat::execute_chat_action, State<DbState>{"state"},
                  Arg<std::string>{"action_type"}, Arg<Json>{"params"}, Arg<std::int64_t>{"conversation_id"});
    registry.sync("record_chat_action_cancelled", &chat::record_chat_action_cancelled, State<DbState>{"state"},
                  Arg<std::int64_t>{"conversation_id"}, Arg<std::string>{"action_type"});
    registry.sync("validate_chat_attachment", &chat::validate_chat_attachment, Arg<std::string>{"file_path"});
}

} // namespace lodra::commands
