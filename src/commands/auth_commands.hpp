// The sign-in commands of the page: start_login, handle_auth_callback,
// get_auth_session, continue_cloud_session and sign_out, and the
// registration of the sign-in states at start-up.
#pragma once

#include <optional>
#include <string>

#include "auth/session_manager.hpp"
#include "commands/auth_listener.hpp"
#include "commands/auth_types.hpp"
#include "commands/host.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::commands {

class Registry;

void register_auth_commands(Registry& registry);

} // namespace lodra::commands

namespace lodra::commands::auth {

// The reply of "get_auth_session".
struct AuthSessionStatus {
    enum class Status { LoggedIn, LoggedOut, SessionExpired };
    Status status = Status::LoggedOut;
    std::string email;               // LoggedIn only
    std::optional<std::string> name; // LoggedIn only; null when the account has none
    OrderedJson to_json() const;
};

// Registers, empty and in this order, the pending-attempt slot, the
// listener state, and the session (as auth::SessionManager and as the
// auth::SignInSession seam) over `credentials` and `service`.
void register_sign_in_states(Host& host, std::shared_ptr<platform::CredentialStore> credentials,
                             lodra::auth::SignInService service);

Result<void> start_login(Host& host, std::optional<LoginIntent> intent, AuthorizeEntry entry,
                         auth_listener::AuthListenerState& listener);
Result<void> handle_auth_callback(Host& host, std::string const& callback_url);
Result<AuthSessionStatus> get_auth_session();
Result<void> continue_cloud_session(Host& host);
Result<void> sign_out(Host& host);

} // namespace lodra::commands::auth
