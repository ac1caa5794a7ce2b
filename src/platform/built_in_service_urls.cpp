// The addresses of the program people run. They are fixed when the program
// is built: nothing in its environment or configuration changes them (the
// hosted AI override is applied on top, by hosted_ai_base_url).
//
// The sign-in service, its client identifier and the hosted AI service belong
// to whoever publishes a build: they are build settings (CMake cache
// variables of the same names as the macros below). Without them the build
// carries placeholders under the reserved ".invalid" domain, which never
// resolves, so a build without its own services cannot send a sign-in or an
// AI request to somebody else's.
#include "platform/service_urls.hpp"

namespace lodra::platform {

namespace {

#ifdef LODRA_SIGN_IN_URL
constexpr std::string_view kSignIn = LODRA_SIGN_IN_URL;
#else
constexpr std::string_view kSignIn = "https://sign-in.lodra.invalid";
#endif
#ifdef LODRA_SIGN_IN_CLIENT_ID
constexpr std::string_view kSignInClientId = LODRA_SIGN_IN_CLIENT_ID;
#else
constexpr std::string_view kSignInClientId = "lodraplaceholderclientid00";
#endif
#ifdef LODRA_HOSTED_AI_URL
constexpr std::string_view kHostedAi = LODRA_HOSTED_AI_URL;
#else
constexpr std::string_view kHostedAi = "https://ai.lodra.invalid";
#endif
#ifdef LODRA_UPDATER_ENDPOINT
constexpr std::string_view kUpdateFeed = LODRA_UPDATER_ENDPOINT;
#else
constexpr std::string_view kUpdateFeed = "https://github.com/lodra-finance/lodra/releases/latest/download/latest.json";
#endif

ServiceUrls built_in() {
    return ServiceUrls{
        .sign_in = std::string(kSignIn),
        .sign_in_client_id = std::string(kSignInClientId),
        .hosted_ai = std::string(kHostedAi),
        .bedrock = "https://bedrock-runtime.{region}.amazonaws.com",
        .openai = "https://api.openai.com/v1",
        .vehicle_database = "https://vpic.nhtsa.dot.gov/api/vehicles/",
        .update_feed = std::string(kUpdateFeed),
    };
}

} // namespace

ServiceUrls const& service_urls() {
    static ServiceUrls const urls = built_in();
    return urls;
}

} // namespace lodra::platform
