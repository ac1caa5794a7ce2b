// The rules shared by every set of addresses. The sets themselves live in
// built_in_service_urls.cpp and in the end-to-end suite's variant.
#include "platform/service_urls.hpp"

#include <array>
#include <cstdlib>

#include "core/logging.hpp"
#include "core/text.hpp"

namespace lodra::platform {

namespace {

// The hosted AI client's log target: a refused override is reported where
// the hosted AI lines are.
constexpr std::string_view kHostedAiLogTarget = "lodra_lib::ai::hosted_bedrock";

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
constexpr std::array<std::string_view, 3> kLoopbackHosts = {"localhost", "127.0.0.1", "[::1]"};

// The host of an "http://" URL's authority, or nothing when a "[" is never
// closed. Matched as written: no lower-casing, no decoding.
std::optional<std::string_view> http_host(std::string_view url) {
    std::string_view authority = url.substr(kHttp.size());
    authority = authority.substr(0, authority.find('/'));
    if (authority.starts_with('[')) {
        auto const close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        return authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool is_loopback_http(std::string_view url) {
    if (!url.starts_with(kHttp)) return false;
    auto const host = http_host(url);
    if (!host) return false;
    for (auto const loopback : kLoopbackHosts)
        if (*host == loopback) return true;
    return false;
}

bool is_region_name(std::string_view region) {
    if (region.empty()) return false;
    for (char const c : region)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

} // namespace

HostedAiOverride apply_hosted_ai_override(std::string_view built_in, std::optional<std::string_view> value) {
    HostedAiOverride const keep{HostedAiOverride::Outcome::BuiltIn, std::string(built_in)};
    if (!value || text::to_valid_utf8(*value) != *value) return keep;
    std::string_view url = text::trim_white_space(*value);
    while (url.ends_with('/')) url.remove_suffix(1);
    if (url.empty()) return keep;
    if (url.starts_with(kHttps) || is_loopback_http(url))
        return {HostedAiOverride::Outcome::Replaced, std::string(url)};
    return {HostedAiOverride::Outcome::Refused, {}};
}

std::optional<std::string> hosted_ai_base_url(std::string_view built_in) {
    std::string const name(kHostedAiOverrideVariable);
    char const* const raw = std::getenv(name.c_str());
    auto const chosen = apply_hosted_ai_override(built_in, raw ? std::optional<std::string_view>(raw) : std::nullopt);
    if (chosen.outcome == HostedAiOverride::Outcome::Refused) {
        log::error(kHostedAiLogTarget, "Ignoring {} : hosted AI requires https, or http only on loopback", name);
        return std::nullopt;
    }
    return chosen.url;
}

std::optional<std::string> bedrock_endpoint(std::string_view pattern, std::string_view region) {
    constexpr std::string_view kPlaceholder = "{region}";
    if (!is_region_name(region)) return std::nullopt;
    std::string endpoint(pattern);
    if (auto const at = endpoint.find(kPlaceholder); at != std::string::npos)
        endpoint.replace(at, kPlaceholder.size(), region);
    return endpoint;
}

} // namespace lodra::platform
