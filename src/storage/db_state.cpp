/*
 * Turns each lock attempt into a held guard or an error; an error return destroys its guard, so no
 * failed call leaves the lock taken.
 */
#include "storage/db_state.hpp"

namespace lodra::storage {

Result<DbState::Guard> accept_lock(PoisonableMutex<ActiveDatabase>::LockOutcome outcome) {
    if (outcome.poisoned) return fail(AppError::database(kPoisonedLockMessage));
    return std::move(outcome.guard);
}

Result<DbState::Guard> DbState::lock() { return accept_lock(mutex_.lock()); }

Result<DbState::Guard> DbState::lock_open() {
    auto guard = TRY(lock());
    if (!guard->connection) return fail(AppError::not_configured());
    return guard;
}

} // namespace lodra::storage
