/*
 * Checks how service addresses are chosen: the hosted AI override, the Bedrock address built from
 * a region, and the built-in set. The override's rule is driven by a table that passes the value
 * directly; hosted_ai_base_url is then tested through the real environment variable, which
 * ScopedOverride sets and puts back while LogCapture records what gets logged. The environment
 * belongs to the whole process, so a guard must live across the call it affects, and two guards
 * must not overlap on different threads. The built-in addresses and one deceptive override also go
 * through http::check_url, so both layers are held to agree.
 */
#include "platform/service_urls.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http_client.hpp"
#include "support/log_capture.hpp"

namespace lodra::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Outcome = HostedAiOverride::Outcome;

// Differs from every replacement address in the table, so a fallback can't be mistaken for an
// accepted override.
constexpr std::string_view kBuiltIn = "https://ai.built-in.example";

// ------------------------------------------------------ hosted AI override

struct OverrideCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    std::string_view name;
    std::optional<std::string_view> value; // nothing: the variable is not set
    Outcome outcome;
    // For Refused the test expects an empty url and does not read this field.
    std::string_view url; // for BuiltIn and Replaced
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(OverrideCase const& c, std::ostream* out) { *out << c.name; }

// The table below runs as the suite "Cases/HostedAiOverrideRule", so the plain TEST that reuses
// this name forms a separate suite.
class HostedAiOverrideRule : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(HostedAiOverrideRule, AcceptsHttpsOrLoopbackHttpOnly) {
    auto const& c = GetParam();
    auto const chosen = apply_hosted_ai_override(kBuiltIn, c.value);
    EXPECT_EQ(chosen.outcome, c.outcome);
    EXPECT_EQ(chosen.url, c.outcome == Outcome::Refused ? "" : c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostedAiOverrideRule,
    ::testing::Values(
        OverrideCase{"Unset", std::nullopt, Outcome::BuiltIn, kBuiltIn},
        OverrideCase{"Empty", "", Outcome::BuiltIn, kBuiltIn},
        OverrideCase{"OnlySpaces", " \t\u00a0\u2003", Outcome::BuiltIn, kBuiltIn},
        OverrideCase{"OnlySlashes", "///", Outcome::BuiltIn, kBuiltIn},
        OverrideCase{"NotUtf8", "https://ai.example\xff", Outcome::BuiltIn, kBuiltIn},
        OverrideCase{"Https", "https://ai.example.org", Outcome::Replaced, "https://ai.example.org"},
        OverrideCase{"HttpsTrimmedOfSpaceAndSlashes", " \u2003https://ai.example.org/v2// \n", Outcome::Replaced,
                     "https://ai.example.org/v2"},
        OverrideCase{"LocalhostWithPortAndSlash", "http://localhost:8787/", Outcome::Replaced, "http://localhost:8787"},
        OverrideCase{"LoopbackV4", "http://127.0.0.1", Outcome::Replaced, "http://127.0.0.1"},
        OverrideCase{"LoopbackV6WithPath", "http://[::1]:9000/api", Outcome::Replaced, "http://[::1]:9000/api"},
        OverrideCase{"LocalNetwork", "http://192.168.1.20:8080", Outcome::Refused, ""},
        OverrideCase{"OtherLoopbackAddress", "http://127.0.0.2", Outcome::Refused, ""},
        OverrideCase{"LocalhostAsPrefixOfAHost", "http://localhost.example.org", Outcome::Refused, ""},
        OverrideCase{"UpperCaseHost", "http://LOCALHOST:80", Outcome::Refused, ""},
        OverrideCase{"UpperCaseScheme", "HTTPS://ai.example.org", Outcome::Refused, ""},
        OverrideCase{"UnclosedBracket", "http://[::1", Outcome::Refused, ""},
        OverrideCase{"OtherScheme", "ftp://ai.example.org", Outcome::Refused, ""},
        OverrideCase{"NoScheme", "ai.example.org", Outcome::Refused, ""}),
    [](auto const& info) { return std::string(info.param.name); });

// The override's rule reads the host as the text before the first ":", so
// "http://localhost:80@elsewhere.example" passes it. The HTTP client judges
// the real host and refuses plain http to it: the request cannot leave.
TEST(HostedAiOverrideRule, AUserInfoTrickIsStoppedByTheClient) {
    constexpr std::string_view kTricky = "http://localhost:80@elsewhere.example";
    EXPECT_EQ(apply_hosted_ai_override(kBuiltIn, kTricky).outcome, Outcome::Replaced);
    auto const allowed = http::check_url(kTricky);
    // Stops the test here if the URL was allowed, since there would be no error to read below.
    ASSERT_FALSE(allowed);
    EXPECT_EQ(allowed.error().kind, http::Error::Kind::InsecureUrl);
}

// Sets LODRA_CLOUD_AI_API_URL for one test and restores it afterwards.
class ScopedOverride {
public:
    explicit ScopedOverride(char const* value) {
        // Copies the text into a string, because the pointer from getenv may no longer be valid
        // after setenv or unsetenv.
        if (char const* old = std::getenv(kName)) saved_ = old;
        if (value)
            ::setenv(kName, value, 1);
        else
            ::unsetenv(kName);
    }
    ~ScopedOverride() {
        if (saved_)
            ::setenv(kName, saved_->c_str(), 1);
        else
            ::unsetenv(kName);
    }
    // A copy would restore the variable a second time, possibly over a value set since.
    ScopedOverride(ScopedOverride const&) = delete;
    ScopedOverride& operator=(ScopedOverride const&) = delete;

private:
    static constexpr char const* kName = "LODRA_CLOUD_AI_API_URL";
    // Empty when the variable was not set, so the destructor removes it instead of leaving it set
    // to an empty string.
    std::optional<std::string> saved_;
};

TEST(HostedAiBaseUrl, ReadsTheVariableAtEveryCall) {
    // ScopedOverride spells the name out itself; this fails the build if the two names drift
    // apart.
    static_assert(kHostedAiOverrideVariable == "LODRA_CLOUD_AI_API_URL");
    testing::LogCapture log;
    {
        ScopedOverride const unset(nullptr);
        EXPECT_EQ(hosted_ai_base_url(kBuiltIn), kBuiltIn);
    }
    {
        // The first guard has already restored the environment when this one starts. A value
        // remembered from the first call would give the built-in address here and fail the test.
        ScopedOverride const loopback("http://127.0.0.1:4010/");
        EXPECT_EQ(hosted_ai_base_url(kBuiltIn), "http://127.0.0.1:4010");
    }
    // Neither an unset variable nor an accepted override writes a log line.
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(HostedAiBaseUrl, ARefusedOverrideIsLoggedByNameAndUsesNoService) {
    testing::LogCapture log;
    ScopedOverride const refused("http://10.0.0.5:4010");
    // A refused override gives no address at all; it does not fall back to the built-in service.
    EXPECT_EQ(hosted_ai_base_url(kBuiltIn), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], ::testing::HasSubstr(" ERROR lodra_lib::ai::hosted_bedrock: "));
    // The whole message is compared, so adding the refused address to it would fail here.
    EXPECT_THAT(log.messages(),
                ElementsAre("Ignoring LODRA_CLOUD_AI_API_URL : hosted AI requires https, or http only on loopback"));
}

// --------------------------------------------------------- Bedrock endpoint

struct RegionCase {
    std::string_view region;
    // Nothing means the region must be refused.
    std::optional<std::string_view> endpoint;
};

// The quotes make an empty region and a trailing space visible in a failure.
void PrintTo(RegionCase const& c, std::ostream* out) { *out << '"' << c.region << '"'; }

class BedrockEndpoint : public ::testing::TestWithParam<RegionCase> {};

TEST_P(BedrockEndpoint, TakesOnlyPlainRegionNames) {
    auto const& c = GetParam();
    auto const endpoint = bedrock_endpoint("https://bedrock-runtime.{region}.amazonaws.com", c.region);
    if (c.endpoint)
        EXPECT_EQ(endpoint, std::string(*c.endpoint));
    else
        EXPECT_EQ(endpoint, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, BedrockEndpoint,
                         ::testing::Values(RegionCase{"us-east-1", "https://bedrock-runtime.us-east-1.amazonaws.com"},
                                           RegionCase{"eu-west-3", "https://bedrock-runtime.eu-west-3.amazonaws.com"},
                                           RegionCase{"", std::nullopt}, RegionCase{"US-EAST-1", std::nullopt},
                                           RegionCase{"us-east-1 ", std::nullopt},
                                           RegionCase{"x.elsewhere.example/", std::nullopt},
                                           RegionCase{"us-east-1@elsewhere", std::nullopt}));

TEST(BedrockEndpoint, ALoopbackPatternWithoutPlaceholderIsKept) {
    EXPECT_EQ(bedrock_endpoint("http://127.0.0.1:4020", "us-east-1"), "http://127.0.0.1:4020");
}

// -------------------------------------------------- the built-in addresses

// The test program links the addresses of the program people run. Each must
// have the form its users append paths to, and every one must be https.
TEST(BuiltInServiceUrls, AreHttpsInTheFormTheirUsersExpect) {
    auto const& urls = service_urls();
    auto const bedrock = bedrock_endpoint(urls.bedrock, "us-east-1");
    // Must hold before bedrock is dereferenced below.
    ASSERT_TRUE(bedrock);
    EXPECT_THAT(*bedrock, ::testing::HasSubstr(".us-east-1."));
    for (auto const& address :
         {urls.sign_in, urls.hosted_ai, *bedrock, urls.openai, urls.vehicle_database, urls.update_feed}) {
        EXPECT_THAT(address, StartsWith("https://"));
        EXPECT_TRUE(http::check_url(address)) << address;
    }
    for (auto const& base : {urls.sign_in, urls.hosted_ai, urls.openai}) EXPECT_FALSE(base.ends_with('/')) << base;
    EXPECT_THAT(urls.vehicle_database, EndsWith("/api/vehicles/"));
    EXPECT_THAT(urls.update_feed, EndsWith("/releases/latest/download/latest.json"));
    // MatchesRegex must match the whole string, so the id is exactly 26 characters long.
    EXPECT_THAT(urls.sign_in_client_id, ::testing::MatchesRegex("[a-z0-9]{26}"));
}

} // namespace
} // namespace lodra::platform
