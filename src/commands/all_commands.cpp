/*
 * Fills a registry by calling one registration function for each area of the program, so a caller
 * needs only register_all_commands. The registry is the one thing the calls share; nothing is
 * returned and no result is checked here. A new area needs both its include and its call: with the
 * call left out the program still builds, but this function does not add that area's commands.
 */
#include "commands/all_commands.hpp"

#include "commands/account.hpp"
#include "commands/asset.hpp"
#include "commands/auth_commands.hpp"
#include "commands/backup.hpp"
#include "commands/budget.hpp"
#include "commands/chat.hpp"
#include "commands/cloud_ai.hpp"
#include "commands/countries.hpp"
#include "commands/danger_zone.hpp"
#include "commands/dashboard.hpp"
#include "commands/datasets.hpp"
#include "commands/expense.hpp"
#include "commands/financial_health.hpp"
#include "commands/import.hpp"
#include "commands/income.hpp"
#include "commands/maintenance.hpp"
#include "commands/net_worth.hpp"
#include "commands/onboarding.hpp"
#include "commands/profile.hpp"
#include "commands/projection.hpp"
#include "commands/projects.hpp"
#include "commands/recurring.hpp"
#include "commands/recurring_income.hpp"
#include "commands/registry.hpp"
#include "commands/retirement.hpp"
#include "commands/settings.hpp"
#include "commands/spending_trends.hpp"
#include "commands/states.hpp"
#include "commands/yearly_summary.hpp"

namespace lodra::commands {

// The registry belongs to the caller and is filled in place. Registering runs no command:
// register_account_commands, for one, only ties five names to functions and their arguments.
void register_all_commands(Registry& registry) {
    register_onboarding_commands(registry);
    register_dataset_commands(registry);
    register_backup_commands(registry);
    register_danger_zone_commands(registry);
    register_profile_document_commands(registry);
    register_account_commands(registry);
    register_expense_commands(registry);
    register_net_worth_commands(registry);
    register_asset_commands(registry);
    register_recurring_commands(registry);
    register_income_commands(registry);
    register_recurring_income_commands(registry);
    register_maintenance_commands(registry);
    // Not every function has an include of the same name. There is no avatar or tax-free-room
    // header above, so look for those declarations in the other headers before removing an include
    // that seems unneeded.
    register_avatar_commands(registry);
    register_country_commands(registry);
    register_budget_commands(registry);
    register_auth_commands(registry);
    register_ai_settings_commands(registry);
    register_dashboard_commands(registry);
    register_financial_health_commands(registry);
    register_projection_commands(registry);
    register_retirement_commands(registry);
    register_spending_trends_commands(registry);
    register_yearly_summary_commands(registry);
    register_tax_free_room_commands(registry);
    register_chat_commands(registry);
    register_import_commands(registry);
    register_project_commands(registry);
    register_cloud_ai_commands(registry);
}

} // namespace lodra::commands
