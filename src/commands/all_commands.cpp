#include "commands/all_commands.hpp"

#include "commands/account.hpp"
#include "commands/backup.hpp"
#include "commands/countries.hpp"
#include "commands/danger_zone.hpp"
#include "commands/datasets.hpp"
#include "commands/expense.hpp"
#include "commands/net_worth.hpp"
#include "commands/onboarding.hpp"
#include "commands/profile.hpp"
#include "commands/recurring.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_onboarding_commands(Registry& registry) {
    registry.sync("check_onboarding_status", &onboarding::check_onboarding_status, State<storage::DbState>{"state"});
    registry.sync("complete_onboarding", &onboarding::complete_onboarding, State<storage::DbState>{"state"});
}

void register_dataset_commands(Registry& registry) {
    using namespace commands::datasets;
    registry.sync("list_datasets", &list_datasets, App{"app"});
    registry.sync("create_dataset", &create_dataset, App{"app"});
    registry.sync("rename_dataset", &rename_dataset, App{"app"}, Arg<std::string>{"dataset_id"},
                  Arg<std::string>{"label"});
    registry.sync("delete_dataset", &delete_dataset, App{"app"}, Arg<std::string>{"dataset_id"});
    // No active profile is not an error here: the page gets null.
    registry.sync(
        "get_active_dataset_id",
        [](Host& host) -> Result<std::optional<std::string>> {
            auto active = get_active_dataset_id_of(host);
            if (!active && active.error().kind() == AppError::Kind::NotConfigured) return std::nullopt;
            if (!active) return fail(std::move(active).error());
            return std::move(*active);
        },
        App{"app"});
    registry.async("select_dataset", &select_dataset, App{"app"}, Arg<std::string>{"dataset_id"});
    registry.async("get_active_profile", &get_active_profile, App{"app"});
    registry.sync("check_picker_gate", &check_picker_gate);
    registry.sync("mark_picker_passed", &mark_picker_passed);
    // The state parameter is obtained (and must be registered) although the
    // body reaches the database through the host.
    registry.sync(
        "get_db_status", [](Host& host, storage::DbState&) { return get_db_status(host); }, App{"app"},
        State<storage::DbState>{"state"});
}

void register_all_commands(Registry& registry) {
    register_onboarding_commands(registry);
    register_dataset_commands(registry);
    register_backup_commands(registry);
    register_danger_zone_commands(registry);
    register_profile_document_commands(registry);
    register_account_commands(registry);
    register_expense_commands(registry);
    register_net_worth_commands(registry);
    register_recurring_commands(registry);
    register_avatar_commands(registry);
    register_country_commands(registry);
}

} // namespace lodra::commands
