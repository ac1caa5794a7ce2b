// The budget structure: `budget_groups` and `budget_categories`. This module
// owns those tables; other domains ask it about categories instead of
// querying them (an expense or a recurring template must name an active one).
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::budget {

// True only for a category that exists and is not soft-deleted.
Result<bool> category_is_active(Connection& connection, std::int64_t category_id);

// True when `budget_groups` holds at least one row; soft-deleted groups count.
Result<bool> has_budget_groups(Connection& connection);

} // namespace lodra::db::budget
