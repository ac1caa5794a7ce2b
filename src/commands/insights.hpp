// The two one-shot assistants of the page: "generate_trends_insight" (a
// verdict on the spending-trends comparison the page sends back) and
// "generate_project_advice" (what to do about a savings goal behind its
// schedule, with the budget and idle money read here). Each sends one
// request and holds no lock across it: the AI state's only to copy the
// handle, the DbState's once per read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_state.hpp"
#include "commands/insight_reply.hpp"
#include "core/error.hpp"
#include "db/spending_trends.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
// Called by register_import_commands.
void register_insight_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::insights {

// The comparison rows are validated after the handle is copied and before
// any request.
Result<TrendsInsight> generate_trends_insight(ai::AiStateLock& ai_state, std::int32_t months, std::string window_label,
                                              std::string locale,
                                              std::vector<db::spending_trends::CategoryCompareRow> categories);

// The three reads run first, each under its own hold of the lock, so a
// database error is reported even for arguments that would be refused.
Result<ProjectAdvice> generate_project_advice(storage::DbState& state, ai::AiStateLock& ai_state,
                                              std::string project_name, std::int64_t remaining_cents,
                                              std::int64_t required_monthly_cents,
                                              std::optional<std::int64_t> actual_monthly_cents,
                                              std::optional<std::int64_t> months_to_target, std::string locale);

} // namespace lodra::commands::insights
