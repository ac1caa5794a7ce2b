// The addresses of lodra_e2e, the program the end-to-end suite drives: the
// same objects as lodra with this unit in place of built_in_service_urls.cpp.
// Each address comes from the environment of the test that started the
// program, so that tests running side by side aim their programs at their
// own loopback fakes:
//   LODRA_E2E_SIGN_IN_URL, LODRA_E2E_SIGN_IN_CLIENT_ID, LODRA_E2E_HOSTED_AI_URL,
//   LODRA_E2E_BEDROCK_URL ("{region}" where the region goes), LODRA_E2E_OPENAI_URL,
//   LODRA_E2E_VEHICLE_DATABASE_URL, LODRA_E2E_UPDATE_FEED
// An address the test does not set is empty: a request to it fails without
// leaving the machine (and the updater reports that no feed is configured).
// This unit holds no public address, so no end-to-end test can reach one.
#include <cstdlib>

#include "platform/service_urls.hpp"

namespace lodra::platform {

namespace {

std::string from_environment(char const* name, std::string_view unset = {}) {
    char const* const value = std::getenv(name);
    return value ? std::string(value) : std::string(unset);
}

ServiceUrls from_test_environment() {
    return ServiceUrls{
        .sign_in = from_environment("LODRA_E2E_SIGN_IN_URL"),
        .sign_in_client_id = from_environment("LODRA_E2E_SIGN_IN_CLIENT_ID", "lodrae2eclientid0000000000"),
        .hosted_ai = from_environment("LODRA_E2E_HOSTED_AI_URL"),
        .bedrock = from_environment("LODRA_E2E_BEDROCK_URL"),
        .openai = from_environment("LODRA_E2E_OPENAI_URL"),
        .vehicle_database = from_environment("LODRA_E2E_VEHICLE_DATABASE_URL"),
        .update_feed = from_environment("LODRA_E2E_UPDATE_FEED"),
    };
}

} // namespace

ServiceUrls const& service_urls() {
    static ServiceUrls const urls = from_test_environment();
    return urls;
}

} // namespace lodra::platform
