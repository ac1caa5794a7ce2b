/*
 * Handles the links that open the program: picks them out of the command line, brings them to a
 * normal written form, hands them to the auth command and composes the desktop entry that
 * registers the scheme. Start-up links are passed on as typed, while those of a new-URL payload go
 * through serialised_absolute_url first. That function works in a fixed order: trim, take the
 * scheme, set query and fragment aside, check the host, resolve the path, then percent-encode the
 * joined text.
 */
#include "app/deep_links.hpp"

#include <algorithm>
#include <cctype>

#include "commands/auth_deep_link.hpp"
#include "core/app_info.hpp"

namespace lodra::app {

namespace {

bool has_scheme(std::string_view text, std::string_view scheme) {
    // The size test must come first, as it keeps the read of the character after the scheme in
    // range. Requiring the colon there rejects a longer scheme that merely begins the same way.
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
            // A reader of the entry first folds the two backslashes into one, then the quoting
            // rule removes that one and leaves the bare character.
            quoted += "\\\\"; // one escaping backslash, written as "\\" at the value level
            quoted += c;
        } else if (c == '\\') {
            // Four backslashes stand for one: the value level halves them to two, the quoting
            // level to one.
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

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special_scheme(std::string_view scheme) {
    for (std::string_view special : {"ftp", "file", "http", "https", "ws", "wss"})
        if (scheme == special) return true;
    return false;
}

// Bytes a URL cannot hold as they are: controls, space, the characters the
// Standard always encodes outside a host, and everything past ASCII (the
// UTF-8 bytes of a non-ASCII character).
std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        // "%" is not in this set, so escapes already present pass unchanged: "%20" stays "%20",
        // while "é" becomes "%C3%A9".
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// An encoded dot counts as a dot, with the hex letter in either case, so "%2E." acts as "..".
bool is_dot_segment(std::string_view segment, int dots) {
    std::string lowered;
    for (char c : segment) lowered += ascii_lower(c);
    if (dots == 1) return lowered == "." || lowered == "%2e";
    return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

// A path that begins with "/", its "." and ".." segments resolved.
std::string resolved_path(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t at = 1;
    while (true) {
        auto const end = path.find('/', at);
        auto const segment = path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        bool const last = end == std::string_view::npos;
        if (is_dot_segment(segment, 2)) {
            // Going up stops at the root: "/a/../../b" gives "/b".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end leaves an empty segment, which keeps the closing slash:
            // "/a/b/.." becomes "/a/", not "/a".
            if (last) segments.emplace_back();
        } else if (is_dot_segment(segment, 1)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(segment);
        }
        if (last) break;
        at = end + 1;
    }
    std::string out;
    for (auto const segment : segments) {
        out += '/';
        out += segment;
    }
    return out.empty() ? "/" : out;
}

} // namespace

std::optional<std::string> serialised_absolute_url(std::string_view text) {
    auto const is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    // Tabs and line breaks are dropped from the middle too, before anything is split, so a link
    // wrapped over two lines is read as one.
    std::string input;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    auto const colon = input.find(':');
    if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(input[0])) return std::nullopt;
    std::string scheme;
    for (char c : std::string_view(input).substr(0, colon)) {
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += ascii_lower(c);
    }
    std::string rest = input.substr(colon + 1);
    bool const special = is_special_scheme(scheme);
    if (special) std::replace(rest.begin(), rest.end(), '\\', '/');

    // The part before the query and fragment, and what follows it.
    auto const tail_at = rest.find_first_of("?#");
    // Set aside before the path is resolved, so that slashes and dots after "?" or "#" are not
    // taken for segments: in "x:/a?b=/../c" only "/a" is resolved.
    std::string before = rest.substr(0, tail_at);
    std::string const tail = tail_at == std::string::npos ? "" : rest.substr(tail_at);

    std::string out = scheme + ":";
    if (before.starts_with("//")) {
        auto const path_at = before.find('/', 2);
        std::string host = before.substr(2, path_at == std::string::npos ? std::string::npos : path_at - 2);
        if (special && host.empty()) return std::nullopt;
        for (char c : host)
            if (static_cast<unsigned char>(c) <= 0x20 || std::string_view("<>^|").find(c) != std::string_view::npos)
                return std::nullopt; // code points no host may hold
        if (special) std::transform(host.begin(), host.end(), host.begin(), ascii_lower);
        auto const path = path_at == std::string::npos ? std::string() : before.substr(path_at);
        out += "//" + host + (path.empty() ? (special ? "/" : "") : resolved_path(path));
    } else if (before.starts_with("/")) {
        out += resolved_path(before);
    } else {
        if (special) return std::nullopt; // a special scheme needs its "//" host
        out += before;
    }
    return percent_encoded(out + tail);
}

std::vector<std::string> deep_links_in(std::span<std::string const> arguments) {
    std::vector<std::string> links;
    for (auto const& argument : arguments)
        if (has_scheme(argument, kDeepLinkScheme)) links.push_back(argument);
    return links;
}

void deliver_new_urls(commands::Host& host, Json const& payload) {
    if (!payload.is_array()) return;
    std::vector<std::string> urls;
    for (auto const& entry : payload) {
        if (!entry.is_string()) return;
        auto url = serialised_absolute_url(entry.get<std::string>());
        if (!url) return; // one entry that is not a URL spoils the whole list
        urls.push_back(std::move(*url));
    }
    // Delivery starts only after the whole list has been converted, so a refused entry also holds
    // back the links before it.
    for (auto const& url : urls) commands::auth::handle_deep_link(host, url, commands::auth::DeepLinkSource::OnOpenUrl);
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
    // The launcher replaces "%u" with the clicked URL. It is appended outside exec_argument, which
    // would quote it and double its "%".
    text += "Exec=" + exec_argument(executable.string()) + " %u\n";
    text += "Icon=" + std::string(app_info::kAppIdentifier) + "\n";
    text += "Terminal=false\n";
    text += "Categories=Office;Finance;\n";
    // This offers the program as handler for the scheme; it uses the same constant as
    // deep_links_in, so the links sent here are the ones recognised there.
    text += "MimeType=x-scheme-handler/" + std::string(kDeepLinkScheme) + ";\n";
    text += "StartupWMClass=" + std::string(app_info::kAppIdentifier) + "\n";
    return text;
}

} // namespace lodra::app
