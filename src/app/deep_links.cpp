#include "app/deep_links.hpp"

#include <algorithm>
#include <cctype>

#include "commands/auth_deep_link.hpp"
#include "core/app_info.hpp"

namespace lodra::app {

namespace {

bool has_scheme(std::string_view text, std::string_view scheme) {
    if (text.size() <= scheme.size() || text[scheme.size()] != ':') return false;
    return std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Quotes one Exec argument as desktop entries require: reserved characters
// force double quotes, inside which " ` $ and \ take a backslash; "%" is
// doubled so it is not read as a field code. The value level then escapes
// each backslash once more.
std::string exec_argument(std::string const& argument) {
    bool const plain = std::all_of(argument.begin(), argument.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    });
    if (plain) return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\"; // one escaping backslash, written as "\\" at the value level
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace

std::vector<std::string> deep_links_in(std::span<std::string const> arguments) {
    std::vector<std::string> links;
    for (auto const& argument : arguments)
        if (has_scheme(argument, kDeepLinkScheme)) links.push_back(argument);
    return links;
}

void deliver_new_urls(commands::Host& host, Json const& payload) {
    if (!payload.is_array()) return;
    if (!std::all_of(payload.begin(), payload.end(), [](Json const& url) { return url.is_string(); })) return;
    for (auto const& url : payload)
        commands::auth::handle_deep_link(host, url.get<std::string>(), commands::auth::DeepLinkSource::OnOpenUrl);
}

void deliver_startup_links(commands::Host& host, std::vector<std::string> const& links) {
    for (auto const& url : links)
        commands::auth::handle_deep_link(host, url, commands::auth::DeepLinkSource::ColdStart);
}

std::string desktop_file_name() { return std::string(app_info::kAppIdentifier) + ".desktop"; }

std::string desktop_entry_text(std::filesystem::path const& executable) {
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + std::string(app_info::kProductName) + "\n";
    text += "Comment=Local-first personal finances\n";
    text += "Exec=" + exec_argument(executable.string()) + " %u\n";
    text += "Icon=" + std::string(app_info::kAppIdentifier) + "\n";
    text += "Terminal=false\n";
    text += "Categories=Office;Finance;\n";
    text += "MimeType=x-scheme-handler/" + std::string(kDeepLinkScheme) + ";\n";
    text += "StartupWMClass=" + std::string(app_info::kAppIdentifier) + "\n";
    return text;
}

} // namespace lodra::app
