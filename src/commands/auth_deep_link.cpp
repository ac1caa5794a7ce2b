#include "commands/auth_deep_link.hpp"

#include <string>

#include "core/logging.hpp"

namespace lodra::commands::auth {

namespace {

constexpr std::string_view kLogTarget = "lodra_lib::commands::auth";
constexpr std::string_view kCallbackAddresses[] = {"http://127.0.0.1:52847/callback", "lodra://auth/callback"};

// Query keys are compared after percent-decoding ("%63ode" is "code").
std::string decode_key(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

} // namespace

std::string_view source_name(DeepLinkSource source) {
    switch (source) {
    case DeepLinkSource::Loopback: return "loopback";
    case DeepLinkSource::OnOpenUrl: return "on_open_url";
    case DeepLinkSource::ColdStart: return "cold_start";
    }
    return "unknown";
}

bool query_has_key(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        auto const amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        std::string_view const name = pair.substr(0, pair.find('='));
        if (decode_key(name) == key) return true;
    }
    return false;
}

void handle_deep_link(Host&, std::string_view url, DeepLinkSource source) {
    auto const question = url.find('?');
    std::string_view const prefix = url.substr(0, question);
    std::string_view const query = question == std::string_view::npos ? std::string_view{} : url.substr(question + 1);
    log::info(kLogTarget, "Deep link received (source={}): {} [code={}, state={}, error={}]", source_name(source),
              prefix, query_has_key(query, "code"), query_has_key(query, "state"), query_has_key(query, "error"));

    std::string_view trimmed = prefix;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    for (auto const callback : kCallbackAddresses) {
        // The sign-in flow completes the sign-in from here once it exists.
        if (trimmed == callback) return;
    }
    log::info(kLogTarget, "Deep link ignored: {} is not the auth callback", prefix);
}

} // namespace lodra::commands::auth
