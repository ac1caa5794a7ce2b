// Token replies and JWT claims, read locally and strictly.
#include <gtest/gtest.h>

#include "auth/session.hpp"
#include "auth/tokens.hpp"
#include "core/base64url.hpp"

namespace lodra::auth {
namespace {

// Feeds hand-built token replies and tokens to the readers and checks which are accepted and what
// a session then yields. The two helpers wrap a payload into three dot-separated segments; the
// last is the literal text sig, so the claims are read without a signature check. Replies are
// tested first, then the decoding of claims, then the functions that take a SessionCheck and rely
// on that decoding. Those differ in which claims they need, so one token can satisfy one of them
// and be refused by another.
std::string token_with_payload(std::string_view payload_segment) {
    return "eyJhbGciOiJub25lIn0." + std::string(payload_segment) + ".sig";
}
std::string token_of(std::string_view claims) { return token_with_payload(base64url::encode(claims)); }

TEST(TokenReplies, ExpiresInMustBeAPlainInteger) {
    struct Case {
        std::string_view body;
        bool readable;
    };
    for (auto const& [body, readable] : {
             // Only integer notation counts: 20.0 and 2e1 are refused although their values are
             // whole, and so is 9223372036854775808, one past the largest signed 64-bit value.
             // Zero and negative numbers are readable, as is whitespace around the object. A
             // repeated key or text after the object makes the whole reply unreadable.
             Case{R"({"access_token":"a","expires_in":3600})", true},
             Case{R"({"access_token":"a","expires_in":-1})", true},
             Case{R"( {"access_token":"a","expires_in":0} )"
                  "\r\n",
                  true},
             Case{R"({"access_token":"a","expires_in":"3600"})", false},
             Case{R"({"access_token":"a","expires_in":3600.5})", false},
             Case{R"({"access_token":"a","expires_in":2e1})", false},
             Case{R"({"access_token":"a","expires_in":20.0})", false},
             Case{R"({"access_token":"a","expires_in":9223372036854775808})", false},
             Case{R"({"access_token":"a","access_token":"b","expires_in":1})", false},
             Case{R"({"expires_in":1})", false},
             Case{R"({"access_token":"a","expires_in":1} x)", false},
             Case{"<html>Bad gateway</html>", false},
         })
        EXPECT_EQ(read_token_response(body).has_value(), readable) << body;
    EXPECT_EQ(read_token_response(R"({"access_token":"a","expires_in":9223372036854775807})")->expires_in, INT64_MAX);
    EXPECT_EQ(read_token_response(R"({"access_token":"a","expires_in":-9223372036854775808})")->expires_in, INT64_MIN);
}

TEST(TokenReplies, NullIdTokenIsNoneForTheExchangeButUnreadableForARefresh) {
    // The same null is tolerated here and refused by the refresh reader below, so the two readers
    // cannot stand in for each other.
    auto const exchange = read_token_response(R"({"access_token":"a","id_token":null,"expires_in":1})");
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->id_token, std::nullopt);
    EXPECT_FALSE(read_token_refresh_response(R"({"access_token":"a","id_token":null,"expires_in":1})"));
    // A null refresh_token reads as absent, and the unknown key x is ignored even though it holds
    // an array.
    auto const refresh = read_token_refresh_response(
        R"({"access_token":"a","id_token":"i","refresh_token":null,"expires_in":1,"x":[1]})");
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->refresh_token, std::nullopt);
}

TEST(TokenReplies, ErrorCodesAreFilteredForTheLog) {
    EXPECT_EQ(loggable_error_code_of_body(R"({"error":"invalid_grant"})"), "invalid_grant");
    EXPECT_EQ(loggable_error_code_of_body("not json"), "none");
    EXPECT_EQ(loggable_error_code_of_body(R"({"error":null})"), "none");
    EXPECT_EQ(loggable_error_code_of_body(R"({})"), "none");
    std::string mixed;
    // Filtering comes before the cut to 40 characters. The input is 60 characters long, so cutting
    // first would leave only 20 letters instead of 30.
    for (int index = 0; index < 30; ++index) mixed += "a ";
    EXPECT_EQ(loggable_error_code(mixed), std::string(30, 'a'));
    EXPECT_EQ(loggable_error_code(std::string(60, 'b')), std::string(40, 'b'));
    // Letters, digits, '-' and '_' survive. Spaces, punctuation, control characters and non-ASCII
    // letters are dropped, not replaced, so a code cannot break a log line.
    EXPECT_EQ(loggable_error_code("bad code!\n\x01é-_9"), "badcode-_9");
}

TEST(JwtClaims, PayloadsAreReadStrictly) {
    std::string const good = base64url::encode(std::string_view(R"({"sub":"s1","iss":"x","exp":1,"aud":"y"})"));
    struct Case {
        std::string token;
        bool readable;
    };
    for (auto const& [token, readable] : {
             // A token needs exactly three segments and a sub claim. One or two '=' may follow the
             // payload, but not stand inside it, and the '+' and '/' of ordinary base64 are
             // refused. In the case with unused bits, 15 characters leave two bits over: the final
             // '1' is value 53, binary 110101, so they are 01, where '0' (52) would leave 00.
             Case{token_with_payload(good), true},
             Case{token_with_payload(good + "="), true},
             Case{token_with_payload(good + "=="), true},
             Case{"a." + good, false},
             Case{"a." + good + ".b.c", false},
             Case{token_with_payload(base64url::encode(std::string_view(R"({"email":"e"})"))), false},
             Case{token_with_payload("e+J9"), false},
             Case{token_with_payload("e/J9"), false},
             Case{token_with_payload("eyJ=zdWIiOiJzIn0"), false},
             Case{token_with_payload("eyJ9A"), false},           // a lone last character
             Case{token_with_payload("eyJzdWIiOiJzIn1"), false}, // unused bits set
             Case{token_with_payload(base64url::encode(std::string_view("not json"))), false},
             Case{"..", false},
         }) {
        auto const claims = decode_id_token_claims(token);
        EXPECT_EQ(claims.has_value(), readable) << token;
        // Whichever check refuses the token, the caller gets the same message and a recoverable
        // error.
        if (!claims) {
            EXPECT_EQ(claims.error().message(), kUnreadableSessionMessage);
            EXPECT_TRUE(claims.error().recoverable());
        }
    }
}

TEST(JwtClaims, IdentitiesNeedWhatTheirCallersUse) {
    auto const with_null_email = token_of(R"({"sub":"s1","email":null})");
    EXPECT_FALSE(identity_from_session(with_null_email));
    EXPECT_FALSE(display_identity(with_null_email));
    // The empty access token and the zero expiry do no harm: signed_in_identity needs just the sub
    // of the ID token, so the null email that stops the two calls above is accepted.
    StoredSession session{.access_token = "", .id_token = with_null_email, .refresh_token = "r", .expires_at = 0};
    EXPECT_EQ(signed_in_identity(SessionCheck::current(session)).value(), "s1");

    // For display the email matters and an empty sub is accepted, while an empty name becomes no
    // name. identity_from_session refuses an empty sub, as the last case of this group shows.
    auto const display = display_identity(token_of(R"({"sub":"","email":"e@x","name":""})")).value();
    EXPECT_EQ(display.email, "e@x");
    EXPECT_EQ(display.name, std::nullopt);
    EXPECT_EQ(display_identity(token_of(R"({"sub":"s","email":"e@x","name":"Ada"})"))->name, "Ada");
    EXPECT_FALSE(identity_from_session(token_of(R"({"sub":"","email":"e@x"})")));

    auto const expired = signed_in_identity(SessionCheck::expired());
    EXPECT_EQ(expired.error().message(), kSignedOutMessage);
}

TEST(JwtClaims, HostedAccessNeedsTheExactScope) {
    auto const id_token = token_of(R"({"sub":"s1","email":"e@x"})");
    // The scope is read from the access token and the identity from the ID token, so the cases
    // vary only the former.
    auto check = [&](std::string_view claims) {
        StoredSession session{
            .access_token = token_of(claims), .id_token = id_token, .refresh_token = "r", .expires_at = 0};
        return hosted_ai_identity(SessionCheck::current(session));
    };
    using Kind = HostedAccess::Kind;
    EXPECT_EQ(check(R"({"scope":"openid email profile lodra-api/ai.invoke"})")->kind, Kind::Granted);
    // A tab and the no-break space U+00A0 separate scopes just as a space does.
    EXPECT_EQ(check("{\"scope\":\"openid\\tlodra-api/ai.invoke\"}")->kind, Kind::Granted);
    EXPECT_EQ(check("{\"scope\":\"openid\\u00a0lodra-api/ai.invoke\"}")->kind, Kind::Granted);
    EXPECT_EQ(check(R"({"scope":"LODRA-API/AI.INVOKE"})")->kind, Kind::NotEntitled);
    // A scope must match as a whole word; a longer one that begins with it grants nothing.
    EXPECT_EQ(check(R"({"scope":"lodra-api/ai.invoke.more"})")->kind, Kind::NotEntitled);
    // A missing scope is an ordinary answer, not an error. An access token that cannot be decoded,
    // as at the end of this test, is an error.
    EXPECT_EQ(check(R"({})")->kind, Kind::NotEntitled);
    auto const granted = check(R"({"scope":"lodra-api/ai.invoke"})").value();
    EXPECT_EQ(granted.sub, "s1");
    EXPECT_EQ(hosted_ai_identity(SessionCheck::none())->kind, Kind::NoSession);

    StoredSession broken{.access_token = "not-a-jwt", .id_token = id_token, .refresh_token = "r", .expires_at = 0};
    EXPECT_EQ(hosted_ai_identity(SessionCheck::current(broken)).error().message(), kUnreadableSessionMessage);
}

} // namespace
} // namespace lodra::auth
