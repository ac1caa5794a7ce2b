// The credential store's two implementations: the desktop session's Secret
// Service through libsecret, and a map in memory for tests of other modules.
//
// Secret Service entries are items of our own schema
// "com.lodra.finances.Credential" (string attributes "service" and
// "account") in the default collection, which is the user's login keyring,
// labelled "Lodra: <service>/<account>" so people can tell them apart in a
// keyring manager. Guarantees:
//   1. A secret value never appears in a message or a log line.
//   2. libsecret's copies of a secret are wiped when freed, and so is our own
//      NUL-terminated copy of a secret being stored.
//   3. When no Secret Service can be reached every call fails with an
//      AppError::File starting "No keyring is available: ", and so does
//      storing when the service has no default keyring and cannot make one;
//      nothing is ever kept anywhere else instead. Other failures are
//      "Credential store error: <what D-Bus or the keyring said>".
//   4. Reading or removing an entry that does not exist is not an error.
#include "platform/credential_store.hpp"

#include <chrono>
#include <thread>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gio/gio.h>
#include <libsecret/secret.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace lodra::platform {
namespace {

constexpr std::string_view kNoKeyring = "No keyring is available: ";

SecretSchema const* credential_schema() {
    // SECRET_SCHEMA_NONE keeps the "xdg:schema" attribute in every lookup, so
    // items another program made with the same two attribute names never match.
    static SecretSchema const schema = {
        "com.lodra.finances.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// A password returned by libsecret; secret_password_free wipes it.
struct PasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

// Our NUL-terminated copy of a secret on its way to libsecret, wiped when done.
class WipedString {
public:
    explicit WipedString(std::string_view text) : text_(text) {}
    ~WipedString() { explicit_bzero(text_.data(), text_.size()); }
    WipedString(WipedString const&) = delete;
    WipedString& operator=(WipedString const&) = delete;
    char const* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

// D-Bus answers that mean nobody provides the Secret Service name: nothing
// owns it and it cannot be started, or the one that was started never replied.
bool is_service_missing(GError const* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
        default: return false;
        }
    }
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

// Storing goes to the default collection; these answers mean there is none
// and none could be made (making one asks the user, and a session without a
// display has no one to ask).
bool is_default_collection_missing(GError const* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT);
}

AppError to_app_error(GError const* error) {
    if (is_service_missing(error))
        return AppError::file(
            fmt::format("{}the desktop's Secret Service is not running ({})", kNoKeyring, error->message));
    return AppError::file(fmt::format("Credential store error: {}", error->message));
}

// The session bus, which libsecret would otherwise reach implicitly. Asking
// first tells "no bus at all" (a server or a bare container) apart from other
// failures; GLib keeps the connection, so later calls cost nothing.
Result<void> require_session_bus() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) return {};
    return fail(AppError::file(
        fmt::format("{}there is no desktop session bus to reach the Secret Service ({})", kNoKeyring, error->message)));
}

// libsecret 0.20 never frees a small closure of each item it loads for a
// search (8 bytes an item, once per start-up). In a sanitizer build the leak
// checker passes over what this thread allocates while one of these lives.
// Elsewhere it does nothing, but stays a guard with a constructor and a
// destructor, so that a scope holding one reads the same in every build.
class LibraryLeaksIgnored {
public:
    LibraryLeaksIgnored() {
#ifdef __SANITIZE_ADDRESS__
        __lsan_disable();
#endif
    }
    ~LibraryLeaksIgnored() {
#ifdef __SANITIZE_ADDRESS__
        __lsan_enable();
#endif
    }
    LibraryLeaksIgnored(LibraryLeaksIgnored const&) = delete;
    LibraryLeaksIgnored& operator=(LibraryLeaksIgnored const&) = delete;
};

class SecretServiceStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override {
        TRY(require_session_bus());
        std::string const service_text(service);
        std::string const account_text(account);
        g_autoptr(GError) error = nullptr;
        PasswordPtr password(secret_password_lookup_sync(credential_schema(), nullptr, &error, "service",
                                                         service_text.c_str(), "account", account_text.c_str(),
                                                         nullptr));
        if (error) return fail(to_app_error(error));
        if (!password) return std::optional<std::string>();
        return std::optional<std::string>(password.get());
    }

    Result<void> set(std::string_view service, std::string_view account, std::string_view secret) override {
        // The keyring takes a secret as C text; one with a NUL inside would be
        // stored cut short, so it is refused instead.
        if (secret.find('\0') != std::string_view::npos)
            return fail(AppError::file("Credential store error: the secret contains a NUL character"));
        TRY(require_session_bus());
        std::string const service_text(service);
        std::string const account_text(account);
        std::string const label = fmt::format("Lodra: {}/{}", service, account);
        WipedString const secret_text(secret);
        g_autoptr(GError) error = nullptr;
        // Storing replaces the item with the same attributes in the collection.
        bool const stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret_text.c_str(), nullptr, &error, "service",
                                                       service_text.c_str(), "account", account_text.c_str(), nullptr);
        if (stored) return {};
        if (is_default_collection_missing(error))
            return fail(AppError::file(fmt::format("{}the Secret Service has no default keyring to store into ({})",
                                                   kNoKeyring, error->message)));
        return fail(to_app_error(error));
    }

    Result<void> remove(std::string_view service, std::string_view account) override {
        TRY(require_session_bus());
        std::string const service_text(service);
        std::string const account_text(account);
        g_autoptr(GError) error = nullptr;
        // False without an error only means nothing matched, which is fine.
        secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service_text.c_str(), "account",
                                   account_text.c_str(), nullptr);
        if (error) return fail(to_app_error(error));
        return {};
    }

    Result<bool> erase(std::string_view service, std::string_view account) override {
        TRY(require_session_bus());
        std::string const service_text(service);
        std::string const account_text(account);
        g_autoptr(GError) error = nullptr;
        bool const removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service",
                                                        service_text.c_str(), "account", account_text.c_str(), nullptr);
        if (error) return fail(to_app_error(error));
        return removed;
    }

    // One SearchItems call over our schema. Locked items are listed too
    // (their attributes are public); no secret is loaded or unlocked.
    Result<std::set<std::string, std::less<>>> services_present() override {
        TRY(require_session_bus());
        g_autoptr(GError) error = nullptr;
        GList* items = nullptr;
        // The search reads each item it found; an item another program (or
        // another of our processes) deletes in between makes the whole search
        // fail ("no such object"). The keyring changed under us: ask again,
        // a moment later. A
        // keyring that keeps failing fails the listing, and the caller probes
        // entry by entry instead.
        constexpr int kAttempts = 10;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            if (attempt > 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            g_clear_error(&error);
            {
                LibraryLeaksIgnored const library_leaks;
                items = secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr, &error, nullptr);
            }
            if (!error) break;
            g_list_free_full(items, g_object_unref);
            items = nullptr;
        }
        if (error) {
            g_list_free_full(items, g_object_unref);
            return fail(to_app_error(error));
        }
        std::set<std::string, std::less<>> services;
        for (GList* item = items; item != nullptr; item = item->next) {
            GHashTable* const attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
            if (attributes == nullptr) continue;
            if (auto const* service = static_cast<char const*>(g_hash_table_lookup(attributes, "service")))
                services.insert(service);
            g_hash_table_unref(attributes);
        }
        g_list_free_full(items, g_object_unref);
        return services;
    }
};

class InMemoryStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override {
        std::lock_guard const lock(mutex_);
        auto const found = entries_.find(Key(service, account));
        if (found == entries_.end()) return std::optional<std::string>();
        return std::optional<std::string>(found->second);
    }

    Result<void> set(std::string_view service, std::string_view account, std::string_view secret) override {
        std::lock_guard const lock(mutex_);
        entries_.insert_or_assign(Key(service, account), std::string(secret));
        return {};
    }

    Result<void> remove(std::string_view service, std::string_view account) override {
        std::lock_guard const lock(mutex_);
        entries_.erase(Key(service, account));
        return {};
    }

    Result<bool> erase(std::string_view service, std::string_view account) override {
        std::lock_guard const lock(mutex_);
        return entries_.erase(Key(service, account)) > 0;
    }

    Result<std::set<std::string, std::less<>>> services_present() override {
        std::lock_guard const lock(mutex_);
        std::set<std::string, std::less<>> services;
        for (auto const& [key, secret] : entries_) services.insert(key.first);
        return services;
    }

private:
    using Key = std::pair<std::string, std::string>; // service, account

    std::mutex mutex_;
    std::map<Key, std::string> entries_;
};

} // namespace

bool is_keyring_missing(AppError const& error) { return error.message().starts_with(kNoKeyring); }

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

Result<void> check_secret_service() {
    TRY(require_session_bus());
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return fail(to_app_error(error));
    // Getting the service object makes no call; asking for the default
    // collection does, so a name that nothing provides fails here. (Loading
    // the collections instead trips an assertion in libsecret when the
    // service is absent.) A service without a default collection still
    // counts: on a desktop, storing asks the user to create one.
    g_autoptr(SecretCollection) collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error) return fail(to_app_error(error));
    return {};
}

std::shared_ptr<CredentialStore> make_in_memory_store() { return std::make_shared<InMemoryStore>(); }

} // namespace lodra::platform
