#include "commands/all_commands.hpp"

#include "commands/onboarding.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_onboarding_commands(Registry& registry) {
    registry.sync("check_onboarding_status", &onboarding::check_onboarding_status, State<storage::DbState>{"state"});
    registry.sync("complete_onboarding", &onboarding::complete_onboarding, State<storage::DbState>{"state"});
}

void register_all_commands(Registry& registry) { register_onboarding_commands(registry); }

} // namespace lodra::commands
