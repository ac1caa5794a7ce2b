// Whether the active profile still has to go through onboarding. The state
// is the profile's `onboarding_completed` setting and whether it has budget
// groups, so every profile (and every restored backup) carries its own.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands::onboarding {

struct OnboardingStatus {
    bool needs_onboarding = false; // not completed and no budget groups
    bool setup_incomplete = false; // completed but no budget groups

    OrderedJson to_json() const;
};

Result<void> complete_onboarding(storage::DbState& state);
Result<OnboardingStatus> check_onboarding_status(storage::DbState& state);

} // namespace lodra::commands::onboarding
