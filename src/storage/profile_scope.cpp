/*
 * Checks a command's pinned profile id against the active one under the DbState lock.
 */
#include "storage/profile_scope.hpp"

namespace lodra::storage {

Result<ProfileScope> ProfileScope::pin(DbState& state, AppError changed) {
    auto guard = TRY(state.lock());
    return ProfileScope(state, Pin{guard->dataset_id, std::move(changed)});
}

Result<DbState::Guard> ProfileScope::lock_open() const {
    auto guard = TRY(state_->lock());
    // Two empty ids compare equal, so a pin taken with nothing active still reaches the connection
    // check.
    if (pin_ && guard->dataset_id != pin_->dataset_id) return fail(pin_->changed);
    if (!guard->connection) return fail(AppError::not_configured());
    return guard;
}

Result<void> ProfileScope::still_active() const {
    TRY(lock_open());
    return {};
}

} // namespace lodra::storage
