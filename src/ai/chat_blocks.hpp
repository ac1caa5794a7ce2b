// Tool-call blocks: how the model asks the core to run a tool. A block is
// three backticks directly followed by "tool_call" (lower case), then white
// space that holds at least one line break before any other character, then
// the body: everything up to the next three backticks, which close the
// block. White space is Unicode White_Space, as in the page's rendering of
// the reply. The body, trimmed, is a JSON object {"tool": text, "params":
// any value}; other members are ignored.
//
// The search is one left-to-right pass (a fence that is not followed by a
// line break is passed over and the search goes on after it), so a reply of
// any length costs time in proportion to its length; a backtracking regular
// expression library blew its stack on long replies. Reading a body is the
// model JSON reader's work (commands::chat::parse_tool_call).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lodra::ai::chat {

inline constexpr std::string_view kToolCallFence = "```tool_call";

struct ToolCallBlock {
    std::size_t begin = 0; // the first backtick of the opening fence
    std::size_t end = 0;   // just after the closing backticks
    std::string_view body; // untrimmed
};

// The first block that starts at or after `from`; none when there is none.
std::optional<ToolCallBlock> find_tool_call_block(std::string_view reply, std::size_t from = 0);

// The reply with every block removed, readable or not, trimmed of white
// space at both ends: the text that is stored and shown.
std::string strip_tool_call_blocks(std::string_view reply);

} // namespace lodra::ai::chat
