/*
 * Hands out the stored session while it has time left and otherwise trades its refresh token for
 * new tokens. valid_session and refresh_now both read the store and can end in refresh_and_save,
 * which takes its turn, reads the store again, sends the request and saves the result. Sign-in and
 * sign-out share the generation counter with it, so a refresh overtaken by either throws its
 * result away. The lock order is refresh_mutex_ before write_mutex_, and write_mutex_ is not held
 * during the request, so signing out need not wait for the network.
 */
#include "auth/session_manager.hpp"

#include <limits>

#include "auth/tokens.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "platform/http_client.hpp"

namespace lodra::auth {

namespace {

// Judges a session without refreshing it. refresh_and_save answers with this once its own result
// is discarded, so it cannot start another round.
SessionCheck fresh_or_stale(std::optional<StoredSession> session) {
    if (!session) return SessionCheck::none();
    // The comparison is strict: at time 1000 a session expiring at 1120 counts as expired, and one
    // expiring at 1121 is current.
    if (unix_now() + kRefreshMarginSeconds < session->expires_at) return SessionCheck::current(std::move(*session));
    return SessionCheck::expired();
}

} // namespace

std::int64_t saturating_add(std::int64_t now, std::int64_t seconds) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(now, seconds, &sum)) return sum;
    // Two numbers overflow only when they have the same sign, so the sign of seconds alone tells
    // which limit was crossed.
    return seconds > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

SessionManager::SessionManager(std::shared_ptr<platform::CredentialStore> store, SignInService service)
    : store_(std::move(store)), service_(std::move(service)) {}

Result<SessionCheck> SessionManager::valid_session() {
    auto session = TRY(store_.load_session());
    if (!session) return SessionCheck::none();
    if (unix_now() + kRefreshMarginSeconds < session->expires_at) return SessionCheck::current(std::move(*session));
    return refresh_and_save(*session);
}

Result<SessionCheck> SessionManager::refresh_now() {
    auto session = TRY(store_.load_session());
    if (!session) return SessionCheck::none();
    return refresh_and_save(*session);
}

Result<SessionCheck> SessionManager::refresh_and_save(StoredSession const& seen) {
    std::unique_lock turn(refresh_mutex_);
    std::uint64_t started_at = 0;
    {
        std::lock_guard const write(write_mutex_);
        // The generation is noted before the store is read again, so a write landing between the
        // two steps shows up as a changed generation later.
        started_at = generation_;
    }
    // Whoever held the turn before may have refreshed (or signed out).
    auto now_stored = TRY(store_.load_session());
    // An unchanged session means nobody refreshed it during the wait. A changed one is returned if
    // it has enough time left, even when refresh_now asked. If it too is nearly over, it becomes
    // the base below, with its newer refresh token.
    if (now_stored != std::optional(seen)) {
        if (!now_stored) return SessionCheck::none();
        if (unix_now() + kRefreshMarginSeconds < now_stored->expires_at)
            return SessionCheck::current(std::move(*now_stored));
    }
    auto const base = now_stored ? *now_stored : seen;
    auto refreshed = TRY(refresh_session(base));
    // A failed refresh is reported as expired, not as an error, and the stored session stays where
    // it is.
    if (!refreshed) return SessionCheck::expired();

    // Held through the check, the save and the increment, so that no sign-in or sign-out can slip
    // in between them.
    std::lock_guard const write(write_mutex_);
    if (generation_ != started_at) {
        // Signed out or signed in anew meanwhile: the result is not ours to keep.
        turn.unlock();
        return fresh_or_stale(TRY(store_.load_session()));
    }
    TRY(store_.save_session(*refreshed));
    ++generation_;
    return SessionCheck::refreshed(std::move(*refreshed));
}

Result<std::optional<StoredSession>> SessionManager::refresh_session(StoredSession const& session) {
    // With no redirects followed, the form carrying the refresh token goes to the configured
    // service address and nowhere else.
    http::Client const client(http::ClientOptions{
        .connect_timeout = service_.request_timeout, .request_timeout = service_.request_timeout, .max_redirects = 0});
    auto request = http::Request::post_form(
        service_.base_url + "/oauth2/token",
        {{"grant_type", "refresh_token"}, {"client_id", service_.client_id}, {"refresh_token", session.refresh_token}});
    auto const response = client.send(request);
    if (!response) {
        log::error(kAuthLogTarget, "Cognito session refresh transport failure (timeout={})",
                   response.error().kind == http::Error::Kind::Timeout);
        return std::optional<StoredSession>();
    }
    if (!response->ok()) {
        log::error(kAuthLogTarget, "Cognito session refresh returned status {} (error={})", response->status,
                   loggable_error_code_of_body(response->body));
        return std::optional<StoredSession>();
    }
    auto const reply = read_token_refresh_response(response->body);
    if (!reply) {
        log::error(kAuthLogTarget, "Cognito session refresh response could not be deserialized (status {})",
                   response->status);
        return std::optional<StoredSession>();
    }
    if (reply->access_token.empty() || reply->id_token.empty()) {
        log::error(kAuthLogTarget, "Cognito session refresh returned an empty token (status {})", response->status);
        return std::optional<StoredSession>();
    }
    // The reply may leave out the refresh token or send an empty one. The old token is then
    // carried over, or the next refresh would have nothing to send.
    bool const new_refresh_token = reply->refresh_token && !reply->refresh_token->empty();
    return std::optional(
        StoredSession{.access_token = reply->access_token,
                      .id_token = reply->id_token,
                      .refresh_token = new_refresh_token ? *reply->refresh_token : session.refresh_token,
                      .expires_at = saturating_add(unix_now(), reply->expires_in)});
}

Result<void> SessionManager::save_signed_in_session(StoredSession const& session) {
    std::lock_guard const write(write_mutex_);
    // Moves before the save, so a refresh under way drops its result even if this save fails.
    ++generation_;
    return store_.save_session(session);
}

Result<void> SessionManager::forget_session() {
    std::lock_guard const write(write_mutex_);
    ++generation_;
    auto deleted = store_.delete_session();
    // Runs even when the deletion failed, so load_session answers signed out from memory and does
    // not find the leftovers in the store.
    store_.set_cached_session({SessionCache::SignedOut{}});
    return deleted;
}

Result<Identity> SessionManager::require_signed_in_identity() {
    auto check = TRY(valid_session());
    std::optional<std::string> id_token;
    // Copied now because check is moved into signed_in_identity on the next step. That call fails
    // when there is no session, so the copy is set wherever it is read below.
    if (check.session) id_token = check.session->id_token;
    auto sub = TRY(signed_in_identity(std::move(check)));
    Identity identity{.sub = std::move(sub), .email = {}, .name = {}};
    if (auto const claims = decode_id_token_claims(*id_token); claims) {
        identity.email = claims->email.value_or(std::string());
        identity.name = claims->name.value_or(std::string());
    }
    return identity;
}

namespace {
std::mutex process_session_mutex;
std::shared_ptr<SessionManager> process_session_value;
} // namespace

void install_process_session(std::shared_ptr<SessionManager> manager) {
    std::lock_guard const lock(process_session_mutex);
    process_session_value = std::move(manager);
}

// Returns a shared owner, so a manager in use survives being replaced. The pointer is null until
// one is installed.
std::shared_ptr<SessionManager> process_session() {
    std::lock_guard const lock(process_session_mutex);
    return process_session_value;
}

} // namespace lodra::auth
