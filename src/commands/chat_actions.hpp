// Changes the chat assistant proposes and the user confirms. The assistant
// never changes data itself: its reply carries an action card, the page shows
// it, and only when the user confirms does the page invoke
// execute_chat_action with the card's action type and parameters.
//
// The command holds the DbState lock from start to end, batch items
// included. It runs the action through the domain operations, writes one
// "chat_action" audit row and appends the outcome to the conversation as an
// assistant chat message, so the model reads what happened on its next turn.
// A refused or failed action stores a fixed notice instead and returns the
// error; every refusal comes before the action writes anything.
//
// Parameters are read from what the model wrote, loosely: an integer is a
// JSON integer within the signed 64-bit range (45.0, 1e3 and "4500" count as
// absent), a text is a JSON string, and when `params` is not an object every
// key is absent. Categories and groups are named, never given by id, and
// looked up among the live rows; two live rows of one name are refused so the
// assistant asks which one is meant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands::chat {

struct ChatActionResult {
    bool success = true; // true whenever the command returns a result
    std::string message; // the action's outcome text

    OrderedJson to_json() const;
};

} // namespace lodra::commands::chat

namespace lodra {
template <>
struct RecordTraits<commands::chat::ChatActionResult> {
    using T = commands::chat::ChatActionResult;
    static constexpr std::string_view name = "ChatActionResult";
    static constexpr auto fields = std::make_tuple(field("success", &T::success), field("message", &T::message));
};
} // namespace lodra

namespace lodra::commands::chat {

// A batch runs at most this many items; a longer one runs none.
inline constexpr std::size_t kMaxBatchActions = 200;

// What the conversation is told when an action did not run.
inline constexpr std::string_view kActionFailedNotice =
    "That action did not complete and nothing was changed. Ask the user for the missing or unclear detail, then "
    "propose a corrected action — do not repeat the same card.";

// The command body. The conversation must exist (checked before the action
// runs, so an unknown id changes nothing). On success: the audit row, then
// the outcome message. On a refusal or failure of the action: the notice
// message, and the action's error.
Result<ChatActionResult> execute_chat_action(storage::DbState& state, std::string action_type, Json params,
                                             std::int64_t conversation_id);

// The action executor, on the caller's locked connection: the outcome text,
// or the refusal or the domain operation's error. A batch calls it once per
// item.
Result<std::string> execute_action(db::Connection& connection, std::string_view action_type, Json const& params);

// The text under `key` trimmed of Unicode white space, when it is a JSON
// string that is not blank; otherwise nothing.
std::optional<std::string> required_text_param(Json const& params, std::string_view key);

} // namespace lodra::commands::chat
