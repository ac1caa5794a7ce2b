#include "commands/recurring_income.hpp"

namespace lodra::commands::recurring_income {

Result<std::vector<CreatedIncomeEntry>> apply_recurring_income(db::Connection&) { return {}; }

} // namespace lodra::commands::recurring_income
