// The chat's read-only tools: a model reply may ask for one tool call, and
// the turn hands it here. Each tool reads the active profile's database
// under its own short hold of the DbState lock and answers with a text meant
// for the model, always beginning with "Tool result".
//
// A tool name none of the tools answers to (compared exactly, letter case
// included) is a normal result text, not an error. A request that cannot be
// run at all (unreadable parameters, a missing required id, the lock or the
// database failing) is an AppError, and ends the turn.
//
// The tools read the model's parameters leniently where a model is known to
// vary (an id or a limit written as text), and strictly where a guess could
// change the answer (a category given by id instead of by name is refused
// with a hint, so the model can correct itself).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ai/tool_call.hpp"
#include "core/error.hpp"
#include "db/expense_query.hpp"
#include "db/maintenance.hpp"
#include "storage/profile_scope.hpp"

namespace lodra::commands::chat {

// Where the chat's tools and actions log.
inline constexpr std::string_view kChatLogTarget = "lodra_lib::commands::chat";

// Runs the requested tool. Takes the DbState lock itself (the caller must not
// hold it); a turn passes its pinned scope, so a tool never reads a profile
// switched to while the model was answering.
Result<std::string> execute_tool(storage::ProfileScope const& db_state, ai::ToolCallRequest const& request);

// Money as the chat writes it for people and for the model's tables: "$",
// then the cents as dollars with exactly two decimals ($-2.50 for -250).
std::string dollars_text(std::int64_t cents);

// The result texts, one per tool. The expense result lists the applied
// filters of `filter` (texts as JSON strings) and its effective limit.
std::string format_query_expenses_result(db::expense::ExpenseQueryFilter const& filter,
                                         std::span<db::expense::ExpenseQueryRow const> rows);
std::string format_maintenance_status_result(std::span<db::maintenance::MaintenanceStatusRow const> rows);
std::string format_maintenance_history_result(std::span<db::maintenance::RecentServiceLog const> rows);

} // namespace lodra::commands::chat
