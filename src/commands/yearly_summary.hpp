// The yearly-summary command of the dashboard and the year-summary page.
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "db/yearly_summary.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_yearly_summary_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::yearly_summary {

// Every figure from one state of the database: the lock is held throughout.
Result<db::yearly_summary::YearlySummary> get_yearly_summary(storage::DbState& state, std::int32_t year);

} // namespace lodra::commands::yearly_summary
