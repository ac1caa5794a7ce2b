// The savings-project commands of the page: projects, contributions and
// earmarks, the suggested monthly allocation with its confirmation or skip,
// the pace, and the project pictures.
//
// Every body but validate_project_image holds the DbState lock from its first
// read to its last audit row (set_project_image checks the picked file before
// taking it). Audit rows go through SideRecords after the change; a failed
// one is logged at ERROR under "lodra_lib::commands::projects" and never
// fails the command. "Today" is dates::today_local(), taken once per command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/financial_health.hpp"
#include "db/projects.hpp"
#include "projects/allocation.hpp"
#include "projects/pace.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_project_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::projects {

inline constexpr char const* kLogTarget = "lodra_lib::commands::projects";

using db::projects::AccountEarmarkBreakdown;
using db::projects::Project;
using db::projects::ProjectContribution;
using db::projects::ProjectSavedTotal;
using db::projects::SavingsProjectsSummary;

// Projects.
Result<std::vector<Project>> get_projects(storage::DbState& state);
Result<Project> create_project(storage::DbState& state, std::string name, std::int64_t target_cents,
                               std::optional<std::string> target_date, std::optional<std::int32_t> priority,
                               std::optional<std::string> icon, std::optional<std::string> color);
Result<Project> update_project(storage::DbState& state, std::int64_t id, std::string name, std::int64_t target_cents,
                               std::optional<std::string> target_date, std::optional<std::int32_t> priority,
                               std::optional<std::string> icon, std::optional<std::string> color);
Result<Project> archive_project(storage::DbState& state, std::int64_t id);
Result<std::vector<Project>> reorder_projects(storage::DbState& state, std::vector<std::int64_t> project_ids);

// Contributions and earmarks.
Result<std::vector<ProjectContribution>> get_project_contributions(storage::DbState& state, std::int64_t project_id);
Result<ProjectContribution> create_project_contribution(storage::DbState& state, std::int64_t project_id,
                                                        std::int64_t account_id, std::int64_t amount_cents,
                                                        std::string date);
Result<ProjectContribution> delete_project_contribution(storage::DbState& state, std::int64_t id);
Result<std::vector<ProjectSavedTotal>> get_project_saved_totals(storage::DbState& state);
Result<SavingsProjectsSummary> get_savings_projects_summary(storage::DbState& state);
Result<AccountEarmarkBreakdown> get_account_earmark_breakdown(storage::DbState& state, std::int64_t account_id);

// One pace per active project, in priority, then id order.
Result<std::vector<::lodra::projects::ProjectPace>> get_project_pace(storage::DbState& state);

// The suggested monthly allocation.

// How the current month was settled: by a confirmation (its suggested
// contributions) or by a skip.
struct AllocationSettlement {
    std::string settled_by; // "confirm" or "skip"
    std::string settled_month;
    // Only for "confirm":
    std::string settled_date = {}; // the latest date among the month's suggested contributions
    std::int64_t confirmed_total_cents = 0;
    std::int64_t confirmed_project_count = 0;
    OrderedJson to_json() const;
};

struct SuggestedAllocation {
    std::vector<::lodra::projects::allocation::AllocationSuggestion> suggestions;
    std::int64_t available_surplus_cents = 0;
    std::int64_t remaining_surplus_cents = 0;
    std::string current_month;        // "YYYY-MM"
    std::string next_suggestion_date; // the first day of next month
    std::optional<AllocationSettlement> settlement;
    OrderedJson to_json() const;
};

// A step before registered accounts is refused first, then a total (summed
// in 128 bits by the caller, so it never wraps) above the monthly surplus.
Result<void> validate_allocation_confirmation(db::financial_health::WaterfallStep step, std::int64_t surplus_cents,
                                              __int128 total_cents);

Result<SuggestedAllocation> get_suggested_allocation(storage::DbState& state);
Result<std::vector<ProjectContribution>>
confirm_project_allocations(storage::DbState& state, std::vector<db::projects::ProjectAllocationInput> allocations);
// The month skipped, "YYYY-MM".
Result<std::string> skip_suggested_allocation_for_month(storage::DbState& state);
Result<void> clear_suggested_allocation_skip(storage::DbState& state);

// Project pictures. The picked file is checked (core/picture_file.hpp)
// before the lock is taken; the thumbnail is made under it.

// The body of the command validate_project_image: the cheap check, no lock,
// no content read; the file's name.
Result<std::string> read_image_file(std::string file_path);
Result<db::projects::ProjectImageMeta> set_project_image(storage::DbState& state, std::int64_t project_id,
                                                         std::string file_path);
Result<std::optional<db::projects::ProjectImage>> get_project_image(storage::DbState& state, std::int64_t project_id);
Result<void> remove_project_image(storage::DbState& state, std::int64_t project_id);
// Makes the missing thumbnails it can (a picture that does not decode stays
// without one and is tried again next time), then lists them.
Result<std::vector<db::projects::ProjectThumbnail>> get_project_thumbnails(storage::DbState& state);

} // namespace lodra::commands::projects
