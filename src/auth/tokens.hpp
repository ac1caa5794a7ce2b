// What the sign-in code reads from the sign-in service: the token endpoint's
// reply records, and the claims of the session's two JSON Web Tokens. The
// tokens are read locally and not verified (no signature, expiry, issuer or
// audience check): the service verifies them where it matters.
//
// Every reader is a plain computation on text; none logs or does I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/session_store.hpp"
#include "core/error.hpp"

namespace lodra::auth {

inline constexpr std::string_view kHostedAiScope = "lodra-api/ai.invoke";

// The success body of the authorization-code exchange.
struct TokenResponse {
    std::string access_token;
    std::optional<std::string> id_token;
    std::optional<std::string> refresh_token;
    std::int64_t expires_in = 0;
};

// The success body of the refresh-token grant.
struct TokenRefreshResponse {
    std::string access_token;
    std::string id_token;
    std::optional<std::string> refresh_token;
    std::int64_t expires_in = 0;
};

// The body of a refused token request.
struct TokenErrorResponse {
    std::optional<std::string> error;
};

struct IdTokenClaims {
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::string sub;
};

struct AccessTokenClaims {
    std::optional<std::string> scope;
};

// The readers: nothing when the body is not exactly one such JSON object
// (a listed member twice, a required one missing, a wrong type, an
// `expires_in` that is not a plain signed 64-bit integer, anything but
// space, tab, CR or LF around it). Absent and null optional members are none.
std::optional<TokenResponse> read_token_response(std::string_view body);
std::optional<TokenRefreshResponse> read_token_refresh_response(std::string_view body);
std::optional<TokenErrorResponse> read_token_error_response(std::string_view body);

// An OAuth error code as the log may carry it: only ASCII letters, digits,
// "_" and "-", at most 40 of them.
std::string loggable_error_code(std::string_view code);
// The code of a refused token request's body for the log; "none" when the
// body is unreadable or has no `error`.
std::string loggable_error_code_of_body(std::string_view body);

// The payload claims of a compact JWT; AppError::Auth
// kUnreadableSessionMessage (recoverable) when it is not three "."-separated
// segments, the second strict base64url (trailing "=" dropped) of a claims
// object with a `sub`.
Result<IdTokenClaims> decode_id_token_claims(std::string_view id_token);
Result<AccessTokenClaims> decode_access_token_claims(std::string_view access_token);

struct SubjectAndEmail {
    std::string sub;
    std::string email;
};
struct DisplayIdentity {
    std::string email;
    std::optional<std::string> name;
};

// For the cloud link: a non-empty `sub` and e-mail, or the unreadable error.
Result<SubjectAndEmail> identity_from_session(std::string_view id_token);
// For the session status: a non-empty e-mail and the name (empty is none).
Result<DisplayIdentity> display_identity(std::string_view id_token);
// The subject of a current or refreshed session; kSignedOutMessage for no
// session or an expired one.
Result<std::string> signed_in_identity(SessionCheck check);

struct HostedAccess {
    enum class Kind { Granted, NotEntitled, NoSession };
    Kind kind = Kind::NoSession;
    std::string access_token; // Granted only
    std::string sub;          // Granted only
};
// Whether the session may call the hosted AI service: its access token's
// scope list (split at Unicode white space) holds kHostedAiScope exactly.
// The access token is read before the ID token.
Result<HostedAccess> hosted_ai_identity(SessionCheck check);

} // namespace lodra::auth
