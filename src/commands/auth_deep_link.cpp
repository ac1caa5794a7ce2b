/*
 * Turns a link carrying a sign-in answer into a stored session with an activated cloud profile.
 * handle_deep_link matches the link against the two callback addresses and gives a match to a
 * background task, on_deep_link_callback, which runs complete_sign_in and tells the page about a
 * failure. complete_sign_in works in a fixed order, and the first step that fails ends it: take
 * the attempt, compare the state, exchange the code, save the session, activate the profile. The
 * pending attempt sits in a slot shared through the host's states under its own mutex, so one
 * attempt serves at most one callback.
 */
#include "commands/auth_deep_link.hpp"

#include <optional>
#include <string>
#include <utility>

#include "auth/session_manager.hpp"
#include "auth/sign_in_attempt.hpp"
#include "auth/tokens.hpp"
#include "commands/auth_types.hpp"
#include "commands/cloud_link.hpp"
#include "commands/network_calls.hpp"
#include "core/logging.hpp"
#include "platform/http_client.hpp"

namespace lodra::commands::auth {

namespace {

using lodra::auth::kAuthLogTarget;
using lodra::auth::PendingLogin;
using lodra::auth::PendingLoginSlot;
using lodra::auth::SessionManager;
using lodra::auth::StoredSession;

// Compared with a link's address after its trailing slashes are cut, so an entry that itself ended
// in "/" could never match.
constexpr std::string_view kCallbackAddresses[] = {lodra::auth::kRedirectUri, lodra::auth::kDeepLinkCallback};
constexpr char const* kUnavailableMessage = "Sign-in is unavailable. Please restart lodra.";
constexpr char const* kLinkFailedFallback =
    "Your Lodra Cloud profile could not be prepared, so you have not been signed in. Please try again.";

AppError sign_in_unavailable() { return AppError::auth(kUnavailableMessage, false); }

// Moves the attempt out instead of reading it: when two callbacks arrive together, the second
// finds the slot empty and gets the "no longer valid" error. The attempt stays spent when a later
// step fails, so another try needs a new sign-in.
Result<PendingLogin> take_pending_attempt(Host& host) {
    auto slot = host.states().get<PendingLoginSlot>();
    if (!slot) return fail(sign_in_unavailable());
    std::optional<PendingLogin> attempt;
    {
        std::lock_guard const lock(slot->mutex);
        attempt = std::exchange(slot->attempt, std::nullopt);
    }
    if (!attempt) {
        log::info(kAuthLogTarget, "Auth callback ignored: no pending sign-in attempt");
        return fail(AppError::auth("This sign-in link is no longer valid. Please sign in again.", true));
    }
    return std::move(*attempt);
}

// The authorization-code exchange; the session it yields, or the error the
// person reads (each failure logged without any secret).
Result<StoredSession> exchange_code(SessionManager const& manager, std::string const& code,
                                    std::string const& verifier) {
    auto const& service = manager.service();
    // With no redirects allowed, the form holding the code and the verifier goes only to the
    // address built below.
    http::Client const client(http::ClientOptions{
        .connect_timeout = service.request_timeout, .request_timeout = service.request_timeout, .max_redirects = 0});
    // OAuth wants the same redirect_uri here as in the authorization request, so kRedirectUri is
    // sent whichever callback address delivered the code. The verifier lets the service check that
    // this program began the attempt.
    auto const request = http::Request::post_form(service.base_url + "/oauth2/token",
                                                  {{"grant_type", "authorization_code"},
                                                   {"client_id", service.client_id},
                                                   {"code", code},
                                                   {"code_verifier", verifier},
                                                   {"redirect_uri", std::string(lodra::auth::kRedirectUri)}});
    auto const response = client.send(request);
    if (!response) {
        log::error(kAuthLogTarget, "Cognito token exchange transport failure (timeout={})",
                   response.error().kind == http::Error::Kind::Timeout);
        return fail(AppError::auth("Could not reach the sign-in service. Check your connection and try again.", true));
    }
    if (!response->ok()) {
        log::error(kAuthLogTarget, "Cognito token exchange returned status {} (error={})", response->status,
                   lodra::auth::loggable_error_code_of_body(response->body));
        // An error body that cannot be read leaves the code unset, and oauth_error_message then
        // chooses its text without one.
        auto const reply = lodra::auth::read_token_error_response(response->body);
        std::optional<std::string> error;
        if (reply) error = reply->error;
        return fail(lodra::auth::oauth_error_message(error ? std::optional<std::string_view>(*error) : std::nullopt));
    }
    auto reply = lodra::auth::read_token_response(response->body);
    if (!reply) {
        log::error(kAuthLogTarget, "Cognito token response could not be deserialized (status {})", response->status);
        return fail(AppError::auth("The sign-in service returned an unexpected response. Please try again.", true));
    }
    // OAuth allows a reply without a refresh token, so a well-formed answer can still fail here.
    // Both optionals are dereferenced below and must hold a value by then.
    if (!reply->id_token || reply->id_token->empty() || !reply->refresh_token || reply->refresh_token->empty()) {
        log::error(kAuthLogTarget, "Cognito token response omitted the id_token or the refresh_token");
        return fail(AppError::auth("Sign-in completed but the session was incomplete. Please sign in again.", true));
    }
    // The reply gives a lifetime, the session keeps a moment: 3600 received at Unix time
    // 1700000000 is stored as 1700003600. The saturating sum keeps a huge lifetime from wrapping
    // into the past.
    return StoredSession{.access_token = std::move(reply->access_token),
                         .id_token = std::move(*reply->id_token),
                         .refresh_token = std::move(*reply->refresh_token),
                         .expires_at = lodra::auth::saturating_add(lodra::auth::unix_now(), reply->expires_in)};
}

} // namespace

std::string_view source_name(DeepLinkSource source) {
    switch (source) {
    case DeepLinkSource::Loopback: return "loopback";
    case DeepLinkSource::OnOpenUrl: return "on_open_url";
    case DeepLinkSource::ColdStart: return "cold_start";
    case DeepLinkSource::Command: return "command";
    }
    return "unknown";
}

void clear_pending_attempt(Host& host) {
    auto slot = host.states().get<PendingLoginSlot>();
    if (!slot) return;
    std::lock_guard const lock(slot->mutex);
    slot->attempt.reset();
}

void handle_deep_link(Host& host, std::string_view url, DeepLinkSource source) {
    // The first "?" divides the link: "/callback/?code=a" gives the prefix "/callback/" and the
    // query "code=a". Without one, the prefix is the whole link and the query is empty.
    auto const question = url.find('?');
    std::string_view const prefix = url.substr(0, question);
    std::string_view const query = question == std::string_view::npos ? std::string_view{} : url.substr(question + 1);
    log::info(kAuthLogTarget, "Deep link received (source={}): {} [code={}, state={}, error={}]", source_name(source),
              prefix, query_has_key(query, "code"), query_has_key(query, "state"), query_has_key(query, "error"));

    std::string_view trimmed = prefix;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    // The task gets its own copy of the URL, since the caller's view may be gone when it runs. It
    // keeps only a reference to the host, which must outlive it.
    for (auto const callback : kCallbackAddresses) {
        if (trimmed != callback) continue;
        // The completion exchanges the code at the sign-in service.
        spawn_network_wait(host, [&host, url = std::string(url), source]() mutable {
            on_deep_link_callback(host, std::move(url), source);
        });
        return;
    }
    log::info(kAuthLogTarget, "Deep link ignored: {} is not the auth callback", prefix);
}

Result<void> complete_sign_in(Host& host, std::string_view url, DeepLinkSource source) {
    auto const attempt = TRY(take_pending_attempt(host));
    auto const callback = TRY(lodra::auth::parse_callback_query(url));
    // A missing state is refused just like a wrong one, and before the exchange, so the code of a
    // foreign callback is never sent on.
    if (!callback.state || *callback.state != attempt.state)
        return fail(
            AppError::auth("This sign-in response could not be verified and was rejected for your security.", false));
    auto manager = host.states().get<SessionManager>();
    if (!manager) return fail(sign_in_unavailable());

    auto const session = TRY(exchange_code(*manager, callback.code, attempt.code_verifier));
    TRY(manager->save_signed_in_session(session));

    // A migration needs the browser's own redirect: a link handed over by
    // any other road cannot prove it belongs to the attempt that asked.
    LoginIntent const intent = source == DeepLinkSource::Loopback ? attempt.intent : LoginIntent{};
    std::optional<std::string_view> migration_source;
    if (intent.kind == LoginIntent::Kind::Migrate) migration_source = intent.source_dataset_id;
    // The session is already stored at this point, so a failed activation must remove it again.
    // The result of that removal is dropped so that the caller gets the activation error.
    if (auto linked = cloud_link::activate_cloud_profile(host, migration_source, session.id_token); !linked) {
        (void)manager->forget_session();
        log::error(kAuthLogTarget, "Auth callback rolled back: the cloud profile could not be activated");
        return linked;
    }
    log::info(kAuthLogTarget, "Auth callback completed; session stored and its cloud profile activated");
    // Sends the intent that was acted on, not the one asked for: a migration whose callback came
    // by another road than the loopback is reported as a default LoginIntent.
    host.emit("auth:callback-received", OrderedJson::parse(lodra::auth::intent_json(intent)));
    return {};
}

void on_deep_link_callback(Host& host, std::string url, DeepLinkSource source) {
    auto completed = complete_sign_in(host, url, source);
    if (completed) return;
    auto const& error = completed.error();
    log::error(kAuthLogTarget, "Deep link auth callback failed: {}", error.display());
    // Only validation and sign-in errors carry text meant for the person. Any other kind is
    // replaced by the general message, and its detail stays in the log.
    bool const own_text = error.kind() == AppError::Kind::Validation || error.kind() == AppError::Kind::Auth;
    host.emit("auth:cloud-link-failed", OrderedJson(own_text ? error.message() : std::string(kLinkFailedFallback)));
}

} // namespace lodra::commands::auth
