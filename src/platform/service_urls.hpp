// Where the outside services are: the one place that names an address the
// program may send a request to. Code that talks to a service takes its
// address from a ServiceUrls value and never spells one itself, so a test can
// aim it at a loopback peer by passing its own value.
//
// service_urls() is the set this program was linked with. Two units define
// it, and each executable links exactly one (CMakeLists.txt):
//   built_in_service_urls.cpp       the program people run: the services'
//                                   public addresses, fixed at build time;
//                                   it reads no address from its environment
//   tests/e2e/support/service_urls_e2e.cpp
//                                   the end-to-end suite's program: addresses
//                                   from the test's environment (LODRA_E2E_*),
//                                   so that each test aims it at its own fakes
// The only address a person can change at run time is the hosted AI one,
// through LODRA_CLOUD_AI_API_URL (hosted_ai_base_url below).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lodra::platform {

struct ServiceUrls {
    // The hosted sign-in service: an https origin without a trailing "/";
    // "/oauth2/authorize", "/signup" and "/oauth2/token" are appended to it.
    std::string sign_in;
    // The program's public OAuth client identifier at that service.
    std::string sign_in_client_id;
    // The hosted AI service, without a trailing "/"; "/v1/ai/status" and
    // "/v1/ai/invoke" are appended to it.
    std::string hosted_ai;
    // The Bedrock Runtime endpoint, with "{region}" where the region goes
    // (bedrock_endpoint below fills it in).
    std::string bedrock;
    // The OpenAI API base; "/chat/completions" and "/models" are appended.
    std::string openai;
    // The public vehicle database, ending in "/api/vehicles/"; request paths
    // such as "GetMakesForVehicleType/car?format=json" are appended.
    std::string vehicle_database;
    // The update manifest ("latest.json") of the newest release. Empty: no
    // feed, and the updater says that none is configured.
    std::string update_feed;
};

// The addresses this program was linked with (see above).
ServiceUrls const& service_urls();

// The name of the one environment variable that may replace an address.
inline constexpr std::string_view kHostedAiOverrideVariable = "LODRA_CLOUD_AI_API_URL";

// The hosted AI base URL to use now: `built_in`, unless LODRA_CLOUD_AI_API_URL
// replaces it. The variable is read at every call. Nothing (and an ERROR log
// line naming the variable, never its value) when the override is refused:
// a refused override does not fall back to `built_in`, so a developer who
// mistyped it never talks to the real service by surprise.
std::optional<std::string> hosted_ai_base_url(std::string_view built_in);

// The rule behind hosted_ai_base_url, given the variable's raw value
// (nothing: not set), without the log line. An override is accepted when,
// trimmed of white space and of trailing "/", it is an https URL, or an http
// URL whose host is exactly "localhost", "127.0.0.1" or "[::1]". An unset,
// empty or non-UTF-8 value keeps `built_in`.
struct HostedAiOverride {
    enum class Outcome { BuiltIn, Replaced, Refused };
    Outcome outcome = Outcome::BuiltIn;
    std::string url; // the URL to use; empty when refused
};
HostedAiOverride apply_hosted_ai_override(std::string_view built_in, std::optional<std::string_view> value);

// The Bedrock Runtime endpoint of one region: `pattern` with "{region}"
// replaced. Nothing when the region is anything but lower-case letters,
// digits and "-": it comes from what a person typed, and pasted into a host
// name unchecked, "x.example.org/" would send signed requests elsewhere.
std::optional<std::string> bedrock_endpoint(std::string_view pattern, std::string_view region);

} // namespace lodra::platform
