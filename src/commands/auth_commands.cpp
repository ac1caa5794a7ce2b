/*
 * Carries a browser sign-in from its start to a stored session, and reports, continues or ends
 * that session. register_sign_in_states has to run first: the commands find the session manager
 * and the pending slot in the host's states, and get_auth_session uses the process-wide session
 * installed there. start_login leaves its attempt in the pending slot and opens the browser; the
 * returning URL is handed to complete_sign_in. Later calls ask the manager's valid_session, which
 * may refresh the session, before they use its token.
 */
#include "commands/auth_commands.hpp"

#include "ai/hosted_bedrock.hpp"
#include "auth/sign_in_attempt.hpp"
#include "auth/tokens.hpp"
#include "commands/auth_deep_link.hpp"
#include "commands/cloud_link.hpp"
#include "commands/datasets.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/logging.hpp"
#include "platform/url_opener.hpp"

namespace lodra::commands {

// This specialization has to stand before register_auth_commands, because a template must be
// specialized before the first use that would instantiate it.
template <>
struct StateKindName<auth_listener::AuthListenerState> {
    static constexpr char const* value = "AuthListenerState";
};

void register_auth_commands(Registry& registry) {
    using namespace commands::auth;
    // A missing or null intent means no intent, but entry is required: without it the call is
    // refused with "command start_login missing required key entry".
    registry.async("start_login", &start_login, App{"app"}, Arg<std::optional<LoginIntent>>{"intent"},
                   Arg<AuthorizeEntry>{"entry"}, State<auth_listener::AuthListenerState>{"listener"});
    // The code exchange and session refreshes wait on the sign-in service.
    registry.network_async("handle_auth_callback", &handle_auth_callback, App{"app"}, Arg<std::string>{"callback_url"});
    registry.network_async("continue_cloud_session", &continue_cloud_session, App{"app"});
    registry.network_async("get_auth_session", [] { return get_auth_session(); });
    registry.sync("sign_out", &sign_out, App{"app"});
}

} // namespace lodra::commands

namespace lodra::commands::auth {

namespace {

using lodra::auth::kAuthLogTarget;
using lodra::auth::SessionCheck;
using lodra::auth::SessionManager;

// Turns an absent manager into an ordinary sign-in error, so callers can pass it on with TRY and
// need no null check.
Result<std::shared_ptr<SessionManager>> session_manager(Host& host) {
    return require_state<SessionManager>(host, AppError::auth("Sign-in is unavailable. Please restart lodra.", false));
}

} // namespace

// Only LoggedIn carries email and name. The name member is then present even when unknown, as
// null, so a reader can tell it from the other two states, which have status alone.
OrderedJson AuthSessionStatus::to_json() const {
    OrderedJson object;
    switch (status) {
    case Status::LoggedIn:
        object["status"] = "LoggedIn";
        object["email"] = email;
        object["name"] = name ? OrderedJson(*name) : OrderedJson(nullptr);
        break;
    case Status::LoggedOut: object["status"] = "LoggedOut"; break;
    case Status::SessionExpired: object["status"] = "SessionExpired"; break;
    }
    return object;
}

void register_sign_in_states(Host& host, std::shared_ptr<platform::CredentialStore> credentials,
                             lodra::auth::SignInService service) {
    host.states().manage(std::make_shared<lodra::auth::PendingLoginSlot>());
    host.states().manage(std::make_shared<auth_listener::AuthListenerState>());
    auto manager = std::make_shared<SessionManager>(std::move(credentials), std::move(service));
    host.states().manage(manager);
    // The same manager is registered under a second type, so code asking for SignInSession shares
    // its state with code asking for SessionManager.
    host.states().manage<lodra::auth::SignInSession>(manager);
    // Taken back from the states, so the process-wide session is the instance the host's commands
    // use. Without this call get_auth_session would have no manager to ask.
    lodra::auth::install_process_session(host.states().get<SessionManager>());
}

Result<void> start_login(Host& host, std::optional<LoginIntent> intent, AuthorizeEntry entry,
                         auth_listener::AuthListenerState& listener) {
    auto const manager = TRY(session_manager(host));
    // Made before the URL, which carries the attempt's challenge and state; the callback can later
    // be matched against the same attempt.
    auto attempt = lodra::auth::new_login_attempt(std::move(intent));
    auto const url = lodra::auth::build_authorize_url(manager->service().base_url, manager->service().client_id, entry,
                                                      attempt.code_challenge, attempt.state);
    // The listener starts before the browser opens, so that the redirect has somewhere to arrive.
    // This call's attempt is not stored yet, so clearing on failure drops one left by an earlier
    // start.
    if (auto started = auth_listener::start_listener(host, listener); !started) {
        clear_pending_attempt(host);
        return started;
    }
    auto slot = host.states().get<lodra::auth::PendingLoginSlot>();
    if (!slot) return fail(AppError::auth("Sign-in is unavailable. Please restart lodra.", false));
    {
        // Stored before the browser opens, so that even a quick callback finds it. A second start
        // overwrites the first attempt, and the lock is held only for the assignment.
        std::lock_guard const lock(slot->mutex);
        slot->attempt = std::move(attempt);
    }
    log::info(kAuthLogTarget, "Opening the Cognito Hosted UI in the system browser (entry={})",
              lodra::auth::entry_log_name(entry));
    auto opener = host.states().get<platform::UrlOpener>();
    // A missing opener counts as a failed open; the short circuit keeps the null pointer from
    // being used.
    bool const opened = opener && opener->open(url).has_value();
    if (!opened) {
        log::error(kAuthLogTarget, "Failed to open the system browser for sign-in");
        // Withdraws the attempt stored above, so none stays pending for a sign-in page that was
        // not opened.
        clear_pending_attempt(host);
        return fail(AppError::auth("Could not open your browser to sign in. Please try again.", true));
    }
    return {};
}

Result<void> handle_auth_callback(Host& host, std::string const& callback_url) {
    return complete_sign_in(host, callback_url, DeepLinkSource::Command);
}

// Being signed out or expired is a normal answer, not an error. The call fails only when there is
// no manager, the session check itself fails or the identity cannot be taken from the token.
Result<AuthSessionStatus> get_auth_session() {
    auto const manager = lodra::auth::process_session();
    if (!manager) return fail(AppError::auth("Sign-in is unavailable. Please restart lodra.", false));
    auto const check = TRY(manager->valid_session());
    switch (check.kind) {
    case SessionCheck::Kind::NoSession:
        log::info(kAuthLogTarget, "Auth session resolved: LoggedOut");
        return AuthSessionStatus{.status = AuthSessionStatus::Status::LoggedOut, .email = {}, .name = {}};
    case SessionCheck::Kind::Expired:
        log::info(kAuthLogTarget, "Auth session resolved: SessionExpired");
        return AuthSessionStatus{.status = AuthSessionStatus::Status::SessionExpired, .email = {}, .name = {}};
    // Both kinds go on to the identity below, which dereferences the session, so valid_session has
    // to supply one for each of them.
    case SessionCheck::Kind::Current:
    case SessionCheck::Kind::Refreshed: break;
    }
    auto identity = TRY(lodra::auth::display_identity(check.session->id_token));
    // The difference shows in the log alone; the caller gets LoggedIn either way.
    if (check.kind == SessionCheck::Kind::Refreshed)
        log::info(kAuthLogTarget, "Auth session resolved: LoggedIn (session refreshed)");
    else
        log::info(kAuthLogTarget, "Auth session resolved: LoggedIn");
    return AuthSessionStatus{.status = AuthSessionStatus::Status::LoggedIn,
                             .email = std::move(identity.email),
                             .name = std::move(identity.name)};
}

Result<void> continue_cloud_session(Host& host) {
    auto const manager = TRY(session_manager(host));
    auto const check = TRY(manager->valid_session());
    // No session and an expired one are treated alike here, since neither leaves a token to
    // activate the profile with.
    if (!check.session)
        return fail(AppError::auth("Your Lodra Cloud session is no longer valid. Please sign in again.", true));
    TRY(cloud_link::activate_cloud_profile(host, std::nullopt, check.session->id_token));
    log::info(kAuthLogTarget, "Continued the stored session; its cloud profile is now active");
    return {};
}

// The pending attempt goes first, so it is dropped even if the manager is missing or forgetting
// the session fails. In either case the early return leaves the status cache and the picker flag
// as they were.
Result<void> sign_out(Host& host) {
    clear_pending_attempt(host);
    auto const manager = TRY(session_manager(host));
    TRY(manager->forget_session());
    ai::hosted_bedrock::clear_status_cache();
    // Only the store matters here; the previous value returned by exchange is not needed.
    datasets::PICKER_PASSED.exchange(false);
    log::info(kAuthLogTarget, "Sign-out completed; local session cleared and the launch picker re-armed");
    return {};
}

} // namespace lodra::commands::auth
