#include "commands/chat_tools.hpp"

#include <fmt/format.h>

namespace lodra::commands::chat {

Result<std::string> execute_tool(storage::DbState& db_state, ai::ToolCallRequest const& request) {
    (void)db_state; // the tools below read through it
    return fmt::format("Tool result: Unknown tool '{}'", request.tool);
}

} // namespace lodra::commands::chat
