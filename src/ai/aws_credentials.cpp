/*
 * Finds AWS keys by trying the environment first, then the credentials file, then the config file,
 * and stops at the first source that holds a complete pair. Variables are read through the
 * Environment passed in, so the same lookup works on the real process or on a substitute. A source
 * that is absent, unreadable or incomplete gives nothing, and the search moves on without
 * reporting why. Nothing is cached between calls.
 */
#include "ai/aws_credentials.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace lodra::ai::aws {

namespace {

namespace fs = std::filesystem;

// Shared files are small; anything larger is not one.
constexpr std::size_t kMaxSharedFileBytes = 1u << 20;

using Section = std::map<std::string, std::string, std::less<>>;

// Every failure collapses to nullopt: a path that cannot be opened, a failed read, or bytes that
// are not valid UTF-8.
std::optional<std::string> read_small_file(fs::path const& path) {
    auto file = files::open_regular_file(path);
    if (!file) return std::nullopt;
    auto bytes = files::read_up_to(*file, kMaxSharedFileBytes);
    if (!bytes) return std::nullopt;
    std::string content(reinterpret_cast<char const*>(bytes->data()), bytes->size());
    if (!text::is_valid_utf8(content)) return std::nullopt;
    return content;
}

// The keys of one [section] of an INI-style shared file. Comment lines
// (";" or "#") and lines without "=" are skipped; names are trimmed.
std::optional<Section> read_section(fs::path const& path, std::string_view wanted) {
    // The lines, names and values below are views into this string, so it has to outlive the loop;
    // what goes into the map is copied.
    auto const content = read_small_file(path);
    if (!content) return std::nullopt;
    std::optional<Section> found;
    bool inside = false;
    std::string_view rest = *content;
    while (!rest.empty()) {
        auto const end = rest.find('\n');
        std::string_view line = text::trim_white_space(rest.substr(0, end));
        // The last line may lack a newline; rest then becomes empty and the loop ends after that
        // line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            auto const close = line.find(']');
            // For "[default]" the bracket is at 8, so substr(1, 7) gives "default". Without a
            // closing bracket the rest of the line is the name, and text after a closing bracket
            // is ignored.
            std::string_view const name =
                text::trim_white_space(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            inside = name == wanted;
            // A section that appears twice is merged into one map, and a repeated key keeps its
            // last value. Since inside is true only after this emplace, the dereference of found
            // below is valid.
            if (inside && !found) found.emplace();
            continue;
        }
        if (!inside) continue;
        // Splitting at the first "=" keeps later ones in the value: "a = b=c" stores "b=c" under
        // "a".
        auto const equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        (*found)[std::string(text::trim_white_space(line.substr(0, equals)))] =
            std::string(text::trim_white_space(line.substr(equals + 1)));
    }
    return found;
}

// Both keys must be present and not empty, so a half-filled section counts as no credentials. An
// empty token is dropped, not passed on as an empty string.
std::optional<sigv4::Credentials> from_section(Section const& section) {
    auto const id = section.find("aws_access_key_id");
    auto const secret = section.find("aws_secret_access_key");
    if (id == section.end() || secret == section.end() || id->second.empty() || secret->second.empty())
        return std::nullopt;
    sigv4::Credentials credentials{id->second, secret->second, std::nullopt};
    if (auto const token = section.find("aws_session_token"); token != section.end() && !token->second.empty())
        credentials.session_token = token->second;
    return credentials;
}

std::optional<fs::path> home_file(Environment const& environment, std::string_view name) {
    auto const home = environment("HOME");
    if (!home || home->empty()) return std::nullopt;
    return fs::path(*home) / ".aws" / name;
}

} // namespace

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the
        // temporary. The result is copied at once because later changes to the environment may
        // invalidate the pointer.
        char const* const raw = std::getenv(std::string(name).c_str());
        if (raw == nullptr) return std::nullopt;
        std::string value(raw);
        if (!text::is_valid_utf8(value)) return std::nullopt;
        return value;
    };
}

std::optional<sigv4::Credentials> resolve_default_credentials(Environment const& environment) {
    auto const id = environment("AWS_ACCESS_KEY_ID");
    auto const secret = environment("AWS_SECRET_ACCESS_KEY");
    // An id without its secret is ignored here and never completed from a file, so the two halves
    // come from one source.
    if (id && secret && !id->empty() && !secret->empty()) {
        sigv4::Credentials credentials{*id, *secret, std::nullopt};
        if (auto token = environment("AWS_SESSION_TOKEN"); token && !token->empty())
            credentials.session_token = std::move(*token);
        return credentials;
    }

    std::string profile = environment("AWS_PROFILE").value_or("default");
    if (profile.empty()) profile = "default";

    auto credentials_file = environment("AWS_SHARED_CREDENTIALS_FILE");
    std::optional<fs::path> const credentials_path = credentials_file && !credentials_file->empty()
                                                         ? std::optional<fs::path>(*credentials_file)
                                                         : home_file(environment, "credentials");
    if (credentials_path)
        if (auto section = read_section(*credentials_path, profile))
            if (auto found = from_section(*section)) return found;

    auto config_file = environment("AWS_CONFIG_FILE");
    std::optional<fs::path> const config_path =
        config_file && !config_file->empty() ? std::optional<fs::path>(*config_file) : home_file(environment, "config");
    if (config_path) {
        // The config file names sections differently: profile "work" is looked up as "profile
        // work", while "default" stays bare.
        std::string const section_name = profile == "default" ? profile : "profile " + profile;
        if (auto section = read_section(*config_path, section_name))
            if (auto found = from_section(*section)) return found;
    }
    return std::nullopt;
}

} // namespace lodra::ai::aws
