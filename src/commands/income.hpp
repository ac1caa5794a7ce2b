// The income commands of the page: sources, entries, and the month and year
// totals.
//
// Each body holds the DbState lock to its end. A change is written by
// db::income (an entry's checks, row and balance moves in one transaction);
// after its commit come the side records (commands/side_records.hpp): the
// "income_source" or "income_entry" audit row, then, for entries, the balance
// audit rows and the snapshot refresh (commands/balance_changes.hpp). None of
// them can fail the command: failures are logged at ERROR under
// "lodra_lib::commands::income".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/income.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_income_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::income {

inline constexpr char const* kLogTarget = "lodra_lib::commands::income";

using db::income::IncomeEntry;
using db::income::IncomeSource;
using db::income::IncomeSourceSummary;
using db::income::IncomeSourceYearTotal;
using db::income::IncomeTotal;

Result<std::vector<IncomeSourceSummary>> get_income_sources(storage::DbState& state);
Result<IncomeSource> create_income_source(storage::DbState& state, std::string name, std::string income_type);
Result<IncomeSource> update_income_source(storage::DbState& state, std::int64_t id, std::string name,
                                          std::string income_type);
Result<void> delete_income_source(storage::DbState& state, std::int64_t id);

Result<std::vector<IncomeEntry>> get_income_entries(storage::DbState& state, std::optional<std::int64_t> source_id);
Result<std::vector<IncomeEntry>> get_income_entries_by_month(storage::DbState& state, std::int32_t year,
                                                             std::uint32_t month);
Result<IncomeTotal> get_income_total(storage::DbState& state, std::int32_t year, std::uint32_t month);
Result<std::vector<IncomeSourceYearTotal>> get_income_source_year_totals(storage::DbState& state, std::int32_t year);
Result<IncomeEntry> create_income_entry(storage::DbState& state, std::int64_t source_id, std::int64_t amount_cents,
                                        std::string date, std::optional<std::int64_t> account_id);
Result<IncomeEntry> update_income_entry(storage::DbState& state, std::int64_t id, std::int64_t source_id,
                                        std::int64_t amount_cents, std::string date,
                                        std::optional<std::int64_t> account_id);
Result<void> delete_income_entry(storage::DbState& state, std::int64_t id);

// The compact JSON of the stored source or entry, or nothing on any failure:
// the old value of the update and delete audit rows.
std::optional<std::string> load_income_source(db::Connection& connection, std::int64_t id);
std::optional<std::string> load_income_entry(db::Connection& connection, std::int64_t id);

// The audit text of an entry (NULL when it cannot be written as JSON); the
// recurring application writes its "income_entry" rows with it too.
std::optional<std::string> entry_json(IncomeEntry const& entry);

} // namespace lodra::commands::income
