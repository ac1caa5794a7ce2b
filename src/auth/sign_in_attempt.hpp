// One browser sign-in attempt (OAuth 2.0 authorization code with PKCE,
// method S256): its verifier, challenge, state and intent, the authorize URL
// that opens the sign-in service's page for it, and the slot that holds the
// one attempt the process waits for.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/login_choice.hpp"

namespace lodra::auth {

// Every road a callback takes back, the service is told this address.
inline constexpr std::string_view kRedirectUri = "http://127.0.0.1:52847/callback";
inline constexpr std::string_view kDeepLinkCallback = "lodra://auth/callback";
inline constexpr std::string_view kScope = "openid email profile lodra-api/ai.invoke";

struct PendingLogin {
    std::string code_verifier;  // 43 base64url characters (32 random bytes)
    std::string code_challenge; // base64url of SHA-256 over the verifier
    std::string state;          // 43 base64url characters (32 more random bytes)
    LoginIntent intent;
};

// The one pending attempt; a new one replaces the old. Registered as a
// managed state at start-up, before any link is routed.
struct PendingLoginSlot {
    std::mutex mutex;
    std::optional<PendingLogin> attempt;
};

// A fresh attempt from the system's cryptographic random generator.
PendingLogin new_login_attempt(std::optional<LoginIntent> intent);

// The S256 challenge of a verifier.
std::string code_challenge_of(std::string_view verifier);

// base_url + "/oauth2/authorize" (or "/signup") + the seven parameters in
// their fixed order, each value percent-encoded (only A-Z a-z 0-9 - . _ ~ kept).
std::string build_authorize_url(std::string_view base_url, std::string_view client_id, AuthorizeEntry entry,
                                std::string_view challenge, std::string_view state);

// "sign_in" or "sign_up", for the log.
std::string_view entry_log_name(AuthorizeEntry entry);

// The JSON form of an intent: {"kind":"Login"} or
// {"kind":"Migrate","source_dataset_id":"..."}.
std::string intent_json(LoginIntent const& intent);

} // namespace lodra::auth
