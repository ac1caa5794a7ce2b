// The chat's read-only tools: a model reply may ask for one tool call, and
// the turn hands it here. Each tool reads the active profile's database
// under its own short hold of the DbState lock and answers with a text meant
// for the model, always beginning with "Tool result".
//
// A tool name none of the tools answers to (compared exactly, letter case
// included) is a normal result text, not an error. A request that cannot be
// run at all (unreadable parameters, a missing required id, the lock or the
// database failing) is an AppError, and ends the turn.
#pragma once

#include <string>

#include "ai/tool_call.hpp"
#include "core/error.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands::chat {

// Runs the requested tool. Takes the DbState lock itself; the caller must not
// hold it.
Result<std::string> execute_tool(storage::DbState& db_state, ai::ToolCallRequest const& request);

} // namespace lodra::commands::chat
