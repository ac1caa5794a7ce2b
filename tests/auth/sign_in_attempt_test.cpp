// PKCE values, the authorize URL, and the callback query.
#include <gtest/gtest.h>

#include <set>

#include "auth/callback_query.hpp"
#include "auth/sign_in_attempt.hpp"
#include "support/log_capture.hpp"

namespace lodra::auth {
namespace {

// Follows a sign-in from its start to its return: new_login_attempt supplies the verifier,
// challenge and state, build_authorize_url puts the last two into a link, and parse_callback_query
// turns what comes back into parameters or an error for the user. The helper here fixes the shape
// of the three values: 32 bytes are 256 bits, which at 6 bits a character take 43 characters of
// unpadded base64url. The query tests pass raw text, so they also pin what is decoded and what
// stays as written.
bool is_base64url_43(std::string const& text) {
    return text.size() == 43 &&
           text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
               std::string::npos;
}

TEST(SignInAttempt, ChallengeIsTheS256OfTheVerifier) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(code_challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Verifiers and states share one set, so the 20 rounds must give 40 different strings; a state
    // equal to a verifier, even that of its own attempt, fails too.
    std::set<std::string> seen;
    for (int index = 0; index < 20; ++index) {
        auto const attempt = new_login_attempt(std::nullopt);
        EXPECT_TRUE(is_base64url_43(attempt.code_verifier));
        EXPECT_TRUE(is_base64url_43(attempt.code_challenge));
        EXPECT_TRUE(is_base64url_43(attempt.state));
        // In PKCE the server hashes the verifier it is sent later and compares the result with
        // this challenge, so both must belong to the same attempt.
        EXPECT_EQ(attempt.code_challenge, code_challenge_of(attempt.code_verifier));
        EXPECT_EQ(attempt.intent, LoginIntent{});
        EXPECT_TRUE(seen.insert(attempt.code_verifier).second);
        EXPECT_TRUE(seen.insert(attempt.state).second);
    }
    LoginIntent const migrate{.kind = LoginIntent::Kind::Migrate, .source_dataset_id = "local-1"};
    EXPECT_EQ(new_login_attempt(migrate).intent, migrate);
    EXPECT_EQ(intent_json(migrate), R"({"kind":"Migrate","source_dataset_id":"local-1"})");
    // The default intent leaves source_dataset_id out instead of writing null.
    EXPECT_EQ(intent_json(LoginIntent{}), R"({"kind":"Login"})");
}

TEST(SignInAttempt, AuthorizeUrlsAreExact) {
    // Spaces in the scope become %20, not +, and the redirect's ':' and '/' become %3A and %2F,
    // while '-' and '_' pass unescaped.
    std::string const tail =
        "?response_type=code&client_id=abc123&redirect_uri=http%3A%2F%2F127.0.0.1%3A52847%2Fcallback"
        "&scope=openid%20email%20profile%20lodra-api%2Fai.invoke&code_challenge=CH-_"
        "&code_challenge_method=S256&state=ST_-";
    EXPECT_EQ(build_authorize_url("https://auth.example", "abc123", AuthorizeEntry::SignIn, "CH-_", "ST_-"),
              "https://auth.example/oauth2/authorize" + tail);
    EXPECT_EQ(build_authorize_url("https://auth.example", "abc123", AuthorizeEntry::SignUp, "CH-_", "ST_-"),
              "https://auth.example/signup" + tail);
}

TEST(CallbackQuery, KeysAndValues) {
    struct Case {
        std::string_view url;
        std::string code;
        std::optional<std::string> state;
    };
    for (auto const& [url, code, state] : {
             // The last code wins. %2B is decoded, but %zz and %FF, which is not UTF-8 on its own,
             // stay as written, and a plain + is not read as a space. Keys are case-sensitive, and
             // a state without '=' counts as absent.
             Case{"lodra://auth/callback?code=1&code=2&state=s", "2", "s"},
             Case{"x?code=a%2Bb&state=%zz", "a+b", "%zz"},
             Case{"x?code=a+b", "a+b", std::nullopt},
             Case{"x?code=%FF", "%FF", std::nullopt},
             Case{"x?Code=no&code=yes&bare&state", "yes", std::nullopt},
         }) {
        auto const params = parse_callback_query(url);
        ASSERT_TRUE(params) << url;
        EXPECT_EQ(params->code, code) << url;
        EXPECT_EQ(params->state, state) << url;
    }
}

TEST(CallbackQuery, RefusalsCarryTheirTexts) {
    testing::LogCapture log;
    struct Case {
        std::string_view url;
        std::string_view message;
        bool recoverable;
    };
    for (auto const& [url, message, recoverable] : {
             // An error outranks a code in the same query, and an empty error still counts as one.
             // An empty code is treated like a missing one.
             Case{"lodra://auth/callback", "The sign-in response was incomplete. Please sign in again.", true},
             Case{"lodra://auth/callback?", "The sign-in response was incomplete. Please sign in again.", true},
             Case{"x?state=s", "The sign-in response was missing its authorization code. Please sign in again.", true},
             Case{"x?code=&state=s", "The sign-in response was missing its authorization code. Please sign in again.",
                  true},
             Case{"x?code=c&error=access_denied", "Sign-in could not be completed. Please try again.", true},
             Case{"x?error=invalid_grant", "Your sign-in link expired or was already used. Please sign in again.",
                  true},
             Case{"x?error=", "Sign-in could not be completed. Please try again.", true},
             Case{"x?error=invalid_client", "Sign-in is not configured correctly for this app. Please contact support.",
                  false},
             Case{"x?error=invalid_request", "The sign-in request was rejected. Please sign in again.", true},
         }) {
        auto const params = parse_callback_query(url);
        ASSERT_FALSE(params) << url;
        EXPECT_EQ(params.error().message(), message) << url;
        EXPECT_EQ(params.error().recoverable(), recoverable) << url;
    }
    (void)parse_callback_query("x?error=" + std::string(45, 'e') + "%20!");
    // Takes the entry of the parse just above. Its 45 letters are cut to 40 in the log.
    auto const messages = log.messages();
    EXPECT_EQ(messages.back(), "Auth callback carried an OAuth error (error=" + std::string(40, 'e') + ")");
}

TEST(CallbackQuery, KeyPresenceNeedsTheExactKeyAndAnEqualsSign) {
    EXPECT_TRUE(query_has_key("a=1&code=2", "code"));
    EXPECT_FALSE(query_has_key("code", "code"));
    EXPECT_FALSE(query_has_key("codes=1", "code"));
    // %63 is an escaped 'c', but keys are compared here without decoding.
    EXPECT_FALSE(query_has_key("%63ode=1", "code"));
}

} // namespace
} // namespace lodra::auth
