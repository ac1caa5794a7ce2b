// Signature Version 4 against AWS's published test suite: the example
// credential, region us-east-1, service "service", 2015-08-30 12:36:00 UTC,
// and the suite's expected signed-header lists and signatures.
#include "ai/sigv4.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lodra::ai::sigv4 {
namespace {

// Adjacent literals join into one string without separators. The token is part of what is signed,
// so changing a single character changes the expected signature.
constexpr char kSuiteToken[] =
    "AQoDYXdzEPT//////////wEXAMPLEtc764bNrC9SAPBSM22wDOk4x4HIZ8j4FZTwdQWLWsKWHGBuFqwAeMicRXmxfpSPfIeoIYRqTflfKD8Y"
    "UuwthAx7mSEI/qkPpKPi/kMcGdQrmGdeehM4IC1NtBmUpp2wUE8phUZampKsburEDy0KPkyQDYwT7WZ0wq5VSXDvp75YU9HFvlRd8Tx6q6fE8Y"
    "QcHNVXAkiY9q6d+xo0rKwT38xVqr7ZD0u0iPPkUL64lIZbqBAz+scqKmlzm8FDrypNC9Yjc8fPOLn9FX9KSYvKTr4rvx3iSIlTJabIQwj2IC"
    "CR/oLxBA==";

// Inputs that vary between the suite's cases, followed by the expected results. The date header is
// not among the extra headers because sign() adds it from amz_date.
struct SuiteCase {
    char const* name;
    char const* method;
    std::vector<std::pair<std::string, std::string>> extra_headers;
    char const* body;
    // When set, kSuiteToken joins the credentials, and x-amz-security-token must then appear among
    // the signed headers.
    bool session_token;
    // Lower-case names in alphabetical order, joined by semicolons.
    char const* signed_headers;
    char const* signature;
};

class SigV4Suite : public ::testing::TestWithParam<SuiteCase> {};

// Checks the header list and the signature separately before the assembled header, so a failure
// shows which part went wrong.
TEST_P(SigV4Suite, MatchesThePublishedSignature) {
    auto const& c = GetParam();
    Input input;
    input.method = c.method;
    input.path = "/";
    // Given with a capital on purpose: the expected list has "host", so sign() must lower the
    // name.
    input.headers = {{"Host", "example.amazonaws.com"}};
    // Appended after Host, although content-type sorts before it; the order of the input must not
    // affect the result.
    for (auto const& header : c.extra_headers) input.headers.push_back(header);
    input.body = c.body;
    input.region = "us-east-1";
    input.service = "service";
    // The first eight characters, 20150830, also become the date in the credential scope.
    input.amz_date = "20150830T123600Z";
    Credentials credentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::nullopt};
    if (c.session_token) credentials.session_token = kSuiteToken;

    auto const result = sign(input, credentials);
    EXPECT_EQ(result.signed_headers, c.signed_headers);
    EXPECT_EQ(result.signature, c.signature);
    EXPECT_EQ(result.authorization(),
              std::string("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
                          "SignedHeaders=") +
                  c.signed_headers + ", Signature=" + c.signature);
}

// The last argument turns each name into part of the test's name, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PublishedVectors, SigV4Suite,
    ::testing::Values(SuiteCase{"get_vanilla",
                                "GET",
                                {},
                                "",
                                false,
                                "host;x-amz-date",
                                "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
                      SuiteCase{"post_vanilla",
                                "POST",
                                {},
                                "",
                                false,
                                "host;x-amz-date",
                                "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"},
                      SuiteCase{"post_x_www_form_urlencoded",
                                "POST",
                                {{"Content-Type", "application/x-www-form-urlencoded"}},
                                "Param1=value1",
                                false,
                                "content-type;host;x-amz-date",
                                "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
                      SuiteCase{"post_sts_header_before",
                                "POST",
                                {},
                                "",
                                true,
                                "host;x-amz-date;x-amz-security-token",
                                "85d96828115b5dc0cfc3bd16ad9e210dd772bbebba041836c64533a82be05ead"}),
    [](auto const& info) { return std::string(info.param.name); });

// Checks the two intermediate texts, which helps to locate a wrong signature: a fault in the first
// also changes the hash that ends the second.
TEST(SigV4, GetVanillaCanonicalRequestAndStringToSign) {
    Input input{"GET", "/", "", {{"Host", "example.amazonaws.com"}}, "", "us-east-1", "service", "20150830T123600Z"};
    auto const result = sign(input, {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::nullopt});
    // The empty line after the path is the empty query, and the one after the headers closes the
    // header block. The last line is the SHA-256 of an empty body.
    EXPECT_EQ(result.canonical_request,
              "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\n"
              "host;x-amz-date\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(result.string_to_sign, "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/service/aws4_request\n"
                                     "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63");
}

// Covers the optional body hash together with a session token: both must be in the signed list as
// well as in the returned headers.
TEST(SigV4, BodyHashHeaderIsSentAndSigned) {
    Input input{"POST", "/model/m/converse", "", {{"host", "h"}}, "{}", "eu-west-1", "bedrock", "20260115T120000Z"};
    input.content_sha256_header = true;
    auto const result = sign(input, {"AKID", "secret", "token"});
    EXPECT_EQ(result.signed_headers, "host;x-amz-content-sha256;x-amz-date;x-amz-security-token");
    // Fatal, because the lines below index into the list. The first three entries are those sign()
    // adds for the date, the body hash and the token, in this order.
    ASSERT_EQ(result.headers.size(), 4u);
    EXPECT_EQ(result.headers[0], (std::pair<std::string, std::string>{"x-amz-date", "20260115T120000Z"}));
    // The hash is of the exact body bytes, here the two characters "{}".
    EXPECT_EQ(result.headers[1].second, sha256_hex("{}"));
    EXPECT_EQ(result.headers[2], (std::pair<std::string, std::string>{"x-amz-security-token", "token"}));
    EXPECT_THAT(result.authorization(), ::testing::StartsWith("AWS4-HMAC-SHA256 Credential=AKID/20260115/eu-west-1/"
                                                              "bedrock/aws4_request, "));
}

TEST(SigV4, PathsAreEncodedAgainAndQueriesSorted) {
    // A model id with ":" goes on the wire as %3A and is signed as %253A.
    Input input{"GET", "/model/a%3Ab/converse", "maxResults=1&a=b c", {{"host", "h"}}, "", "r",
                "s",   "20150830T123600Z"};
    auto const result = sign(input, {"AKID", "secret", std::nullopt});
    // The percent sign of %3A is itself encoded as %25, which gives %253A. In the query, "a" moves
    // before "maxResults" and the space becomes %20, not a plus sign.
    EXPECT_THAT(result.canonical_request,
                ::testing::StartsWith("GET\n/model/a%253Ab/converse\na=b%20c&maxResults=1\n"));
}

TEST(SigV4, AmzDateIsUtc) {
    // sys_days gives midnight UTC; adding 12 hours and 36 minutes leads to T123600Z. A conversion
    // to local time would fail on a machine in another zone.
    EXPECT_EQ(amz_date(std::chrono::sys_days{std::chrono::year{2015} / 8 / 30} + std::chrono::hours(12) +
                       std::chrono::minutes(36)),
              "20150830T123600Z");
}

} // namespace
} // namespace lodra::ai::sigv4
