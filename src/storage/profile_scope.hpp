// The database as one step of a command sees it. Most commands hold the
// DbState lock for their whole operation; a few read, then wait (on a model
// for seconds) and then read or write again, each step under its own hold.
// Meanwhile the person may pick another profile, or a sign-in may switch to
// the cloud profile. Such a command takes the active profile's id once, at
// its start (`pin`), and hands every later step the pinned scope: a step that
// finds another profile active fails with the command's own "profile changed"
// error and touches nothing of that profile.
//
// A scope made from a plain DbState follows whichever profile is active, so
// the same reads serve the commands that hold the lock throughout.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "storage/db_state.hpp"

namespace lodra::storage {

class ProfileScope {
public:
    // Follows the active profile.
    ProfileScope(DbState& state) : state_(&state) {} // NOLINT(google-explicit-constructor): any DbState is a scope

    // Takes the active profile's id now (none when nothing is active: the
    // first step then reports that as usual). Fails only on a poisoned lock.
    static Result<ProfileScope> pin(DbState& state, AppError changed);

    // The held lock with an open connection of the pinned profile: first the
    // lock's own errors, then `changed` when another profile is active, then
    // NotConfigured without a connection.
    Result<DbState::Guard> lock_open() const;

    // Runs `work(db::Connection&)` under the lock, as DbState::with_database
    // does, after the checks of lock_open().
    template <typename Work>
    auto with_database(Work&& work) const -> std::invoke_result_t<Work, db::Connection&> {
        auto guard = TRY(lock_open());
        return std::forward<Work>(work)(*guard->connection);
    }

    // lock_open()'s checks alone, the lock released at once: for a command
    // whose last step writes nothing but hands back what it read.
    Result<void> still_active() const;

private:
    struct Pin {
        std::optional<std::string> dataset_id;
        AppError changed;
    };

    ProfileScope(DbState& state, Pin pin) : state_(&state), pin_(std::move(pin)) {}

    DbState* state_;
    std::optional<Pin> pin_;
};

} // namespace lodra::storage
