// DbState: the active profile's id and its open database connection, held
// together under one lock. Every command body that reads or writes profile
// data takes the lock for its whole operation, so work on the database is
// serialised and the connection (opened without SQLite's mutex) is used by
// one thread at a time.
//
// Rules every body follows, in order:
//   1. take the lock; a poisoned lock (an earlier holder failed inside it) is
//      AppError::Database "poisoned lock: another task failed inside", and
//      the lock is released at once;
//   2. no open connection is AppError::NotConfigured, lock released;
//   3. run the work and release the lock at the end, whatever the outcome.
// with_database() packages the three steps.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "core/error.hpp"
#include "core/poisonable_mutex.hpp"
#include "db/connection.hpp"

namespace lodra::storage {

inline constexpr char const* kPoisonedLockMessage = "poisoned lock: another task failed inside";

struct ActiveDatabase {
    std::optional<std::string> dataset_id;
    std::optional<db::Connection> connection;
};

class DbState {
public:
    using Guard = PoisonableMutex<ActiveDatabase>::Guard;

    // Steps 1: the held lock, or the poisoned-lock error (lock released).
    Result<Guard> lock();

    // Steps 1 and 2: the held lock with an open connection behind it.
    Result<Guard> lock_open();

    // Steps 1 to 3: runs `work(db::Connection&)` under the lock. `work`
    // returns a Result<T>; its outcome is passed back unchanged.
    template <typename Work>
    auto with_database(Work&& work) -> std::invoke_result_t<Work, db::Connection&> {
        auto guard = TRY(lock_open());
        return std::forward<Work>(work)(*guard->connection);
    }

    bool is_poisoned() const { return mutex_.is_poisoned(); }

private:
    PoisonableMutex<ActiveDatabase> mutex_;
};

// Turns the outcome of taking the lock into the held lock or the
// poisoned-lock error; the guard of a refused outcome is released here.
Result<DbState::Guard> accept_lock(PoisonableMutex<ActiveDatabase>::LockOutcome outcome);

} // namespace lodra::storage
