// The snapshot of the active profile that every chat turn gives the model:
// the month's budget, the active groups (the only group names the actions
// accept), the categories with their spend, accounts, assets, the month's
// income and the vehicles. Plain text for the model, but its headings and
// line formats are fixed: the prompt and the actions refer to them.
//
// Nothing is cut short. A read that fails changes only its own section (left
// out, its "none" line, or an alert count of 0); only the lock's own errors
// leave this function.
#pragma once

#include <string>

#include "core/error.hpp"
#include "db/connection.hpp"
#include "storage/profile_scope.hpp"

namespace lodra::commands::chat {

// Holds the DbState lock from the first read to the last, so every section
// describes one state of the database. The month is the local calendar's,
// read once from the clock.
Result<std::string> build_financial_context(storage::ProfileScope const& state);

// The text for the given month on an open connection (the lock held).
std::string financial_context_for_month(db::Connection& connection, std::int32_t year, std::uint32_t month);

} // namespace lodra::commands::chat
