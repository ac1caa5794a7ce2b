// The chat's system prompt: one fixed English template with two insertion
// points, today's date and the text of the user's financial data. It teaches
// the model the tool-call blocks the core runs (ai/chat_blocks.hpp) and the
// action cards the page shows and the core runs once the user confirms.
#pragma once

#include <string>
#include <string_view>

namespace lodra::ai::chat {

// The template as written, with its two markers.
std::string_view system_prompt_template();

// The prompt for one turn: `today` ("%Y-%m-%d") in the guideline line and
// `financial_context` after "Current Financial Data:\n", followed by one
// final line feed. The inserted texts are never searched for markers.
std::string fill_system_prompt(std::string_view today, std::string_view financial_context);

} // namespace lodra::ai::chat
