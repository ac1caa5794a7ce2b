// Secrets (AI provider keys, the sign-in session) live in the operating
// system's credential store, entries addressed by service and account. They
// are never written to the database or any file of ours.
//
// The desktop implementation talks to the Secret Service over D-Bus
// (libsecret). When no Secret Service is running, every call fails with an
// AppError naming the missing keyring; nothing falls back to plain files.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace lodra::platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored secret, or nothing when no entry exists.
    virtual Result<std::optional<std::string>> get(std::string_view service, std::string_view account) = 0;
    // Creates or replaces the entry.
    virtual Result<void> set(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // Removes the entry; removing a missing entry succeeds.
    virtual Result<void> remove(std::string_view service, std::string_view account) = 0;
    // Removes the entry and tells whether there was one: false when nothing
    // was stored under that name. Stores that cannot tell it in one call
    // look the entry up first.
    virtual Result<bool> erase(std::string_view service, std::string_view account) {
        auto const existing = TRY(get(service, account));
        if (!existing) return false;
        TRY(remove(service, account));
        return true;
    }

    // The services that hold at least one entry, found with one search, for
    // a caller that would otherwise probe many names one by one. A store
    // that cannot list its entries fails, and the caller probes.
    virtual Result<std::set<std::string, std::less<>>> services_present() {
        return fail(AppError::file("Credential store error: this store cannot list its entries"));
    }
};

// Whether a store's error says that no keyring can be reached at all (as
// opposed to one failed call on a working keyring).
bool is_keyring_missing(AppError const& error);

// The Secret Service store of the desktop session. Its calls are blocking
// D-Bus round trips: call them from worker threads, never the GTK thread.
std::shared_ptr<CredentialStore> make_secret_service_store();

// Whether a Secret Service answers on the session bus (D-Bus may start one on
// demand); otherwise the same "No keyring is available" error the store
// gives. Lets start-up report a missing keyring once, without failing. It
// does not prove that storing works: a service with no default keyring asks
// the user to create one, which fails where there is no display.
Result<void> check_secret_service();

// A store that keeps entries in memory; for tests only.
std::shared_ptr<CredentialStore> make_in_memory_store();

} // namespace lodra::platform
