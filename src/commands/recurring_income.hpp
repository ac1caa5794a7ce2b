// The start-up application of recurring income templates. The income
// subsystem (sources, entries, templates and their commands) is not built
// yet, so nothing can have created a template through the program, and the
// application creates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::commands::recurring_income {

struct CreatedIncomeEntry {
    std::int64_t id = 0;
};

// Creates the income entries the active templates owe up to today.
Result<std::vector<CreatedIncomeEntry>> apply_recurring_income(db::Connection& connection);

} // namespace lodra::commands::recurring_income
