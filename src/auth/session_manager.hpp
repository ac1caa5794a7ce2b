// The signed-in session as the program uses it: the store of
// session_store.hpp, plus the check that the access token has more than
// 120 seconds left and the refresh at the sign-in service when it has not.
// Registered as the managed state auth::SignInSession (and looked up as
// auth::SessionManager by the sign-in commands).
//
// Refresh rules beyond the plain protocol:
//   - One refresh at a time: a second caller waits for the first and then
//     takes what the first one stored.
//   - A refresh that began before a sign-out, or before a sign-in saved its
//     session, never saves its result: every write of the session moves a
//     generation counter, and a refresh saves only when the generation is
//     still the one it started from (checked and saved under one lock).
//     It then answers from the store as it now is.
//   - `expires_at` = now + `expires_in`, saturating at the int64 limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "auth/session.hpp"
#include "auth/session_store.hpp"
#include "core/error.hpp"
#include "platform/credential_store.hpp"

namespace lodra::auth {

inline constexpr std::string_view kAuthLogTarget = "lodra_lib::commands::auth";
inline constexpr std::int64_t kRefreshMarginSeconds = 120;
inline constexpr std::chrono::seconds kTokenRequestTimeout{15};

// Where the sign-in service is, for this process (build settings; tests
// pass their own).
struct SignInService {
    std::string base_url; // https origin, no trailing "/"
    std::string client_id;
    std::chrono::milliseconds request_timeout = kTokenRequestTimeout;
};

// now + seconds, held at the int64 limits instead of overflowing.
std::int64_t saturating_add(std::int64_t now, std::int64_t seconds);
// The current UTC time in whole Unix seconds (the pinnable clock).
std::int64_t unix_now();

class SessionManager final : public SignInSession {
public:
    SessionManager(std::shared_ptr<platform::CredentialStore> store, SignInService service);

    SignInService const& service() const { return service_; }

    Result<std::optional<StoredSession>> load_session() { return store_.load_session(); }

    // A session usable for more than 120 seconds, refreshed (and saved)
    // when needed.
    Result<SessionCheck> valid_session();

    // Refreshes now, however long the session has left (for a service that
    // refused the access token), with the same rules as a due refresh.
    Result<SessionCheck> refresh_now();

    // One refresh-token grant; nothing when it failed (logged). Saves nothing.
    Result<std::optional<StoredSession>> refresh_session(StoredSession const& session);

    // Saves a freshly signed-in session (a new generation).
    Result<void> save_signed_in_session(StoredSession const& session);

    // Deletes the stored session and marks the cache signed out, whatever the
    // deletion gave (a new generation); the deletion's error is returned.
    Result<void> forget_session();

    Result<Identity> require_signed_in_identity() override;

private:
    // Refreshes `session` unless somebody else changed the session while
    // this caller waited for its turn.
    Result<SessionCheck> refresh_and_save(StoredSession const& session);

    SessionStore store_;
    SignInService service_;
    std::mutex refresh_mutex_; // one refresh at a time
    std::mutex write_mutex_;   // a save and the generation check it depends on
    std::uint64_t generation_ = 0;
};

// The process's session, for the commands the page calls without any
// state ("get_auth_session"). Start-up installs it together with the
// managed states; nothing is installed before that.
void install_process_session(std::shared_ptr<SessionManager> manager);
std::shared_ptr<SessionManager> process_session();

} // namespace lodra::auth
