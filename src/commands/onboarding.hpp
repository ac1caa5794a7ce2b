// Whether the active profile still has to go through onboarding. The state
// is the profile's `onboarding_completed` setting and whether it has budget
// groups, so every profile (and every restored backup) carries its own.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands::onboarding {

struct OnboardingStatus {
    bool needs_onboarding = false; // not completed and no budget groups
    bool setup_incomplete = false; // completed but no budget groups

    OrderedJson to_json() const;
};

} // namespace lodra::commands::onboarding

namespace lodra {
template <>
struct RecordTraits<commands::onboarding::OnboardingStatus> {
    using OnboardingStatus = commands::onboarding::OnboardingStatus;
    static constexpr std::string_view name = "OnboardingStatus";
    static constexpr auto fields = std::make_tuple(field("needs_onboarding", &OnboardingStatus::needs_onboarding),
                                                   field("setup_incomplete", &OnboardingStatus::setup_incomplete));
};
} // namespace lodra

namespace lodra::commands::onboarding {

Result<void> complete_onboarding(storage::DbState& state);
Result<OnboardingStatus> check_onboarding_status(storage::DbState& state);

} // namespace lodra::commands::onboarding
