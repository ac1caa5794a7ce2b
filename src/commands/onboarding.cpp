/*
 * Records that onboarding was finished and combines that setting with the presence of budget
 * groups into two flags, of which at most one is true.
 */
#include "commands/onboarding.hpp"

#include "core/record_json.hpp"
#include "db/budget.hpp"
#include "db/config.hpp"

namespace lodra::commands::onboarding {

namespace {
constexpr char const* kCompletedKey = "onboarding_completed";
}

OrderedJson OnboardingStatus::to_json() const { return record::to_json(*this); }

Result<void> complete_onboarding(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) -> Result<void> {
        TRY(db::config::set_config(connection, kCompletedKey, "true"));
        return {};
    });
}

Result<OnboardingStatus> check_onboarding_status(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) -> Result<OnboardingStatus> {
        // Groups first: a failure there is reported, while an unreadable
        // setting only counts as "not completed".
        bool const has_groups = TRY(db::budget::has_budget_groups(connection));
        // Only the exact text "true" counts; an absent setting compares unequal and so reads as
        // not completed.
        bool const completed = db::config::get_config(connection, kCompletedKey) == "true";
        // Existing groups make both flags false whatever the setting says, so a profile with
        // groups but no setting is not sent through onboarding.
        return OnboardingStatus{.needs_onboarding = !completed && !has_groups,
                                .setup_incomplete = completed && !has_groups};
    });
}

} // namespace lodra::commands::onboarding
