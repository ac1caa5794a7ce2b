// Savings projects: `projects`, `project_contributions` and `project_images`.
// This module owns those tables; other domains ask it instead of querying
// them (an account holding money set aside for a project cannot be deleted).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::project {

// The distinct names of the savings projects (archived ones included) that
// have contributions drawn on the account, ORDER BY name.
Result<std::vector<std::string>> earmarked_project_names(Connection& connection, std::int64_t account_id);

} // namespace lodra::db::project
