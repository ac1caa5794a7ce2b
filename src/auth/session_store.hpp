// The signed-in session: its tokens in the desktop's credential store and a
// copy in memory, so that once a lookup has settled whether a session
// exists, later lookups of the process never read the store again.
//
// Layout in the store: service "lodra-auth", four logical accounts (access
// token, id token, refresh token, expiry), each cut into chunks of at most
// 1000 Unicode scalar values stored under "<account>-<n>", n from 0. An
// empty value is one empty chunk 0. A value spans at most 500 chunks;
// reading and clearing never look past chunk 499, and saving a value that
// needs more is refused with the save error (the tokens are far shorter).
// The expiry is decimal text ("-5"; read back with an optional sign).
//
// Nothing here logs: no token value can reach the log this way.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "platform/credential_store.hpp"

namespace lodra::auth {

inline constexpr std::string_view kSessionService = "lodra-auth";
inline constexpr std::string_view kAccessTokenAccount = "cognito-session-access-token";
inline constexpr std::string_view kIdTokenAccount = "cognito-session-id-token";
inline constexpr std::string_view kRefreshTokenAccount = "cognito-session-refresh-token";
inline constexpr std::string_view kExpiresAtAccount = "cognito-session-expires-at";
inline constexpr std::size_t kChunkScalarValues = 1000;
inline constexpr std::size_t kMaxChunks = 500;

inline constexpr char const* kStoredSessionUnreadableMessage =
    "Stored session could not be read. Please sign in again.";

struct StoredSession {
    std::string access_token;
    std::string id_token;
    std::string refresh_token;
    std::int64_t expires_at = 0; // Unix seconds (UTC) at which the access token expires

    friend bool operator==(StoredSession const&, StoredSession const&) = default;
};

// The answer of a validity check.
struct SessionCheck {
    enum class Kind { NoSession, Current, Refreshed, Expired };
    Kind kind = Kind::NoSession;
    std::optional<StoredSession> session; // Current and Refreshed only

    static SessionCheck none() { return {Kind::NoSession, std::nullopt}; }
    static SessionCheck expired() { return {Kind::Expired, std::nullopt}; }
    static SessionCheck current(StoredSession session) { return {Kind::Current, std::move(session)}; }
    static SessionCheck refreshed(StoredSession session) { return {Kind::Refreshed, std::move(session)}; }
};

// What the process knows of the stored session.
struct SessionCache {
    struct NotLoaded {};
    struct SignedOut {};
    std::variant<NotLoaded, SignedOut, StoredSession> value;
};

// The expiry text of the store, read back: an optional "+" or "-" and one or
// more decimal digits within the signed 64-bit range; nothing otherwise.
std::optional<std::int64_t> parse_expires_at(std::string_view text);

// AppError::Auth kStoredSessionUnreadableMessage, recoverable.
AppError unreadable_session_error();

class SessionStore {
public:
    explicit SessionStore(std::shared_ptr<platform::CredentialStore> store) : store_(std::move(store)) {}

    // The joined chunks of one logical account; nothing when chunk 0 is
    // missing. Reading stops at the first missing chunk.
    Result<std::optional<std::string>> read_chunked_secret(std::string_view account);
    // Removes chunks 0, 1, ... up to the first missing one. A failed
    // deletion is remembered (the first one is reported) and clearing goes on.
    Result<void> clear_chunked_secret(std::string_view account);

    // The session: from memory once settled, otherwise from the store. A
    // partial session is deleted and reported unreadable; an unreadable
    // expiry is reported and deleted nowhere.
    Result<std::optional<StoredSession>> load_session();
    // Writes the four accounts, each cleared right before it is rewritten;
    // on any failure whatever was written is deleted again and the cache is
    // left as it was. Success puts a copy in the cache.
    Result<void> save_session(StoredSession const& session);
    // Clears all four accounts, going on past a failure; reports the first.
    // The cache is not touched.
    Result<void> delete_session();
    void set_cached_session(SessionCache cache);

private:
    Result<void> write_chunked_secret(std::string_view account, std::string_view value);

    std::shared_ptr<platform::CredentialStore> store_;
    std::mutex cache_mutex_;
    SessionCache cache_;
};

} // namespace lodra::auth
