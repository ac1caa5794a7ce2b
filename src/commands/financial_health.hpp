// The financial-health commands: the compact summary, the detail with its
// figures, top discretionary categories and surplus trend, and the
// emergency-fund target. Each holds the DbState lock for its whole run, so
// one answer's figures come from one state of the database.
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "db/financial_health.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_financial_health_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::financial_health {

Result<db::financial_health::FinancialHealthSummary> get_financial_health_summary(storage::DbState& state);
Result<db::financial_health::FinancialHealthDetail> get_financial_health_detail(storage::DbState& state);
// The months are checked after the lock: with no profile open the answer is
// NotConfigured whatever the value.
Result<void> set_emergency_fund_target(storage::DbState& state, std::int64_t months);

} // namespace lodra::commands::financial_health
