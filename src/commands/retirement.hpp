// The retirement page's commands: its inputs and its five optional settings
// (a getter and a setter each, and a clear for the tax rate). A setter checks
// its bound before taking the lock, so a refused value is reported even with
// no profile open, and the stored value stays as it was.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "db/retirement.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_retirement_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::retirement {

using storage::DbState;

Result<db::retirement::RetirementInput> get_retirement_input(DbState& state);

Result<std::optional<std::int64_t>> get_retirement_age_override(DbState& state);
Result<void> set_retirement_age_override(DbState& state, std::int64_t years);
Result<std::optional<std::int64_t>> get_retirement_pension_cents(DbState& state);
Result<void> set_retirement_pension_cents(DbState& state, std::int64_t cents);
Result<std::optional<std::int64_t>> get_retirement_employer_pension_cents(DbState& state);
Result<void> set_retirement_employer_pension_cents(DbState& state, std::int64_t cents);
Result<std::optional<std::int64_t>> get_retirement_pension_tax_rate_percent(DbState& state);
Result<void> set_retirement_pension_tax_rate_percent(DbState& state, std::int64_t percent);
Result<void> clear_retirement_pension_tax_rate_percent(DbState& state);
Result<std::optional<std::int64_t>> get_retirement_employer_pension_start_age(DbState& state);
Result<void> set_retirement_employer_pension_start_age(DbState& state, std::int64_t years);

} // namespace lodra::commands::retirement
