// A credential store for tests that keeps entries in memory, counts every
// call, and fails the calls it is told to: one account's reads, writes or
// deletions, or every call as a desktop without a keyring would.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

namespace lodra::testing {

// Each store operation runs as one step under a single mutex: it adds to the call count, checks
// for the missing-keyring state, then for a refusal of that account, and only then touches the map
// of secrets. The scripting methods change those failure switches under the same mutex, so a test
// can flip them while other threads use the store. Inspection and seeding go straight to the map
// and the counter, without counting as calls or being refused.
class FailingCredentialStore final : public platform::CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override {
        std::lock_guard const lock(mutex_);
        // Counted before the failure checks, so refused calls show up in calls() too.
        ++calls_;
        if (no_keyring_) return fail(no_keyring_error());
        // Refusals are keyed by account alone, so they apply to that account under every service.
        if (failing_reads_.contains(std::string(account)))
            return fail(AppError::file("Credential store error: read refused"));
        auto const found = entries_.find(Key(service, account));
        // An absent entry is a success holding an empty optional, which callers can tell apart
        // from a failed read.
        if (found == entries_.end()) return std::optional<std::string>();
        return std::optional<std::string>(found->second);
    }

    Result<void> set(std::string_view service, std::string_view account, std::string_view secret) override {
        std::lock_guard const lock(mutex_);
        ++calls_;
        if (no_keyring_) return fail(no_keyring_error());
        // A refused write returns before the map changes, so an earlier secret stays readable.
        if (failing_writes_.contains(std::string(account)))
            return fail(AppError::file("Credential store error: write refused"));
        entries_.insert_or_assign(Key(service, account), std::string(secret));
        return {};
    }

    Result<void> remove(std::string_view service, std::string_view account) override {
        // Takes no lock here, since erase() locks the same non-recursive mutex; the call is also
        // counted just once, there. The bool is dropped, so removing an absent entry succeeds.
        auto removed = erase(service, account);
        if (!removed) return fail(std::move(removed).error());
        return {};
    }

    Result<bool> erase(std::string_view service, std::string_view account) override {
        std::lock_guard const lock(mutex_);
        ++calls_;
        if (no_keyring_) return fail(no_keyring_error());
        if (failing_deletes_.contains(std::string(account)))
            return fail(AppError::file("Credential store error: delete refused"));
        // Keys are unique, so the map erases 0 or 1 entries: true means that a secret was there.
        return entries_.erase(Key(service, account)) > 0;
    }

    // ---- scripting
    void fail_reads_of(std::string account) {
        with_lock([&] { failing_reads_.insert(std::move(account)); });
    }
    void fail_writes_of(std::string account) {
        with_lock([&] { failing_writes_.insert(std::move(account)); });
    }
    void fail_deletes_of(std::string account) {
        with_lock([&] { failing_deletes_.insert(std::move(account)); });
    }
    void set_no_keyring(bool missing) {
        with_lock([&] { no_keyring_ = missing; });
    }
    // Lifts the failures only; stored secrets and the call count stay.
    void heal() {
        with_lock([&] {
            failing_reads_.clear();
            failing_writes_.clear();
            failing_deletes_.clear();
            no_keyring_ = false;
        });
    }

    // ---- inspection
    std::size_t calls() const {
        std::lock_guard const lock(mutex_);
        return calls_;
    }
    // Every account stored under `service`, with its secret.
    std::map<std::string, std::string> entries_of(std::string_view service) const {
        std::lock_guard const lock(mutex_);
        std::map<std::string, std::string> found;
        for (auto const& [key, secret] : entries_)
            if (key.first == service) found[key.second] = secret;
        return found;
    }
    // Seeds or replaces an entry even while writes are set to fail.
    void put(std::string_view service, std::string_view account, std::string secret) {
        with_lock([&] { entries_.insert_or_assign(Key(service, account), std::move(secret)); });
    }

private:
    using Key = std::pair<std::string, std::string>;

    static AppError no_keyring_error() {
        return AppError::file("No keyring is available: the desktop's Secret Service is not running (test)");
    }

    // `change` runs with the mutex held, so it must not call the public methods, which would lock
    // it again.
    template <typename F>
    void with_lock(F change) {
        std::lock_guard const lock(mutex_);
        change();
    }

    mutable std::mutex mutex_;
    std::map<Key, std::string> entries_;
    std::set<std::string> failing_reads_;
    std::set<std::string> failing_writes_;
    std::set<std::string> failing_deletes_;
    bool no_keyring_ = false;
    std::size_t calls_ = 0;
};

} // namespace lodra::testing
