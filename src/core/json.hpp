// JSON helpers shared by the command replies and the files the core writes.
//
// Replies are compact JSON: no spaces or line breaks, records with their
// members in field order (hence ordered_json), a void reply as `null`. Text is
// escaped minimally: `"` and `\` get a backslash, \b \t \n \f \r use their
// short forms, every other byte below 0x20 becomes \u00xx with lower-case hex,
// and everything else, non-ASCII and `/` included, is written as it is.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lodra {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace json {

// Compact text of a reply value. The only failure is text that is not valid
// UTF-8; the error is the writer's own message, which the dispatcher sends to
// the page as a bare JSON string.
std::expected<std::string, std::string> to_compact(OrderedJson const& value);

// Compact text of an unordered value (its object keys come out sorted).
std::expected<std::string, std::string> to_compact(Json const& value);

// The text as one JSON string literal, escaped as above (the form of every
// refusal and of any text put into a script). Bytes that are not valid UTF-8
// become U+FFFD, so an untrusted text can never stop the answer.
std::string quote(std::string_view text);

// The deepest nesting of arrays and objects accepted in any JSON that comes
// from outside: the page's messages, model replies, service answers and files.
// Nothing we read needs more than a few levels, and refusing deeper documents
// before a tree is built keeps every recursive walk of a tree (a copy, a
// dump, a comparison) far from the end of the stack.
inline constexpr std::size_t kMaximumNesting = 64;

// The refusal text of a document nested deeper than kMaximumNesting.
std::string nesting_refusal();

// Parses a whole document the way nlohmann's DOM parser does (a member given
// twice keeps its last value) but refuses one nested deeper than
// kMaximumNesting. `observe`, when given, sees every parser event as
// nlohmann's parser callback does and decides whether the value is kept. The
// error is one line of text.
std::expected<Json, std::string> parse_bounded(std::string_view text, Json::parser_callback_t const& observe = nullptr);

// The reply of a body that gives nothing.
inline constexpr char const* kNullReply = "null";

} // namespace json
} // namespace lodra
