// Whether a profile already has a budget structure, for the onboarding status.
#pragma once

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::onboarding {

// True when `budget_groups` holds at least one row; soft-deleted groups count.
Result<bool> has_budget_groups(Connection& connection);

} // namespace lodra::db::onboarding
