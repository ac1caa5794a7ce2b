/*
 * Reads an update manifest into checked values, orders version numbers, and picks the package that
 * fits a build. parse_manifest first turns the text into a JSON document without repeated keys,
 * then checks the version, the notes, the date and the platforms in turn, and returns at the first
 * error. SemVer::parse accepts or refuses a version as a whole, and compare_versions relies on the
 * form it guarantees, above all on numbers without leading zeros. choose_package works on the
 * finished manifest and takes its target as a plain argument, for which build_target supplies this
 * build's value. The functions keep no state between calls.
 */
#include "app/update_manifest.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include <fmt/format.h>

namespace lodra::app {

namespace {

// False for an empty text, which the callers rely on to refuse missing parts. The lambda takes
// unsigned char because std::isdigit is undefined for negative char values.
bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The characters semver allows in a pre-release or build identifier. An empty one is refused, so
// "1.2.3-" and "1.2.3-a..b" fail.
bool is_identifier(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; });
}

// A numeric identifier: digits, no leading zero (except "0" itself).
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto const [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a value that does not fit 64 bits as an error, so 18446744073709551615 is
    // accepted and 18446744073709551616 gives nothing instead of wrapping.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keeps empty parts, so the callers can refuse them: "1..2" gives "1", "" and "2", and an empty
// text gives one empty part. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        auto const at = text.find(separator);
        // When no separator is left, `at` is npos and substr takes the whole rest, which is the
        // last part.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Orders two pre-release identifiers: "2" is below "11" because it is shorter, "11" is below "rc"
// because numbers rank under words, and "alpha" is below "beta" as text.
std::strong_ordering compare_identifiers(std::string const& a, std::string const& b) {
    bool const a_numeric = is_digits(a);
    bool const b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // No leading zeros, so a longer digit run is the larger number and
        // equal lengths compare as text (nothing can overflow).
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// Does no checking of its own: both positions must exist and hold digits, which is_rfc3339
// establishes before it calls this.
int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z"
// or "+HH:MM"/"-HH:MM". Field ranges are checked loosely: what matters is
// that the page can show it.
bool is_rfc3339(std::string_view text) {
    // The length is tested first, because substr throws when the start lies beyond the end and
    // would silently shorten a run that is cut off.
    auto digits_at = [&](std::size_t at, std::size_t count) {
        return at + count <= text.size() && is_digits(text.substr(at, count));
    };
    auto char_at = [&](std::size_t at, std::string_view allowed) {
        return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
    };
    // Fixes the layout of the first 19 characters, so the two_digits calls below can index without
    // further checks.
    if (!(digits_at(0, 4) && char_at(4, "-") && digits_at(5, 2) && char_at(7, "-") && digits_at(8, 2) &&
          char_at(10, "Tt") && digits_at(11, 2) && char_at(13, ":") && digits_at(14, 2) && char_at(16, ":") &&
          digits_at(17, 2)))
        return false;
    int const month = two_digits(text, 5);
    int const day = two_digits(text, 8);
    // Seconds go up to 60 because RFC 3339 allows a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || two_digits(text, 11) > 23 || two_digits(text, 14) > 59 ||
        two_digits(text, 17) > 60)
        return false;
    std::size_t at = 19;
    if (char_at(at, ".")) {
        // Steps over the point and remembers where the digits begin, so that "05.Z", a point
        // without digits, is refused.
        std::size_t const start = ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) ++at;
        if (at == start) return false;
    }
    if (char_at(at, "Zz")) return at + 1 == text.size();
    // An offset such as "+02:00" takes six characters and must end the text, so anything trailing
    // is refused.
    return char_at(at, "+-") && digits_at(at + 1, 2) && char_at(at + 3, ":") && digits_at(at + 4, 2) &&
           at + 6 == text.size();
}

AppError malformed(std::string const& what) {
    return AppError::validation("The update manifest is malformed: " + what);
}

// nlohmann's DOM keeps the last of two equal keys; its parser callback sees
// every key, so a set per open object catches the second one.
Result<Json> parse_json_without_duplicates(std::string_view text) {
    // A stack with one key set for each object being parsed. Keys are compared within their own
    // object, so "url" may appear under two platforms but not twice under one.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty()) open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            // insert gives false in `second` when the key is already in the set. The first
            // repeated key is the one kept for the message.
            if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
                duplicate = parsed.get<std::string>();
            break;
        default: break;
        }
        // Returning false would make the parser discard the value, so the callback lets everything
        // through and the repeat is reported after parsing.
        return true;
    };
    auto document = json::parse_bounded(text, callback);
    if (!document) return fail(malformed(document.error()));
    // Looked at after the parse result, so a text that is not valid JSON gets the parser's message
    // even if a key was repeated before the error.
    if (duplicate) return fail(malformed(fmt::format("the key \"{}\" appears twice", *duplicate)));
    return std::move(*document);
}

// Tells three cases apart: an absent key is a success without a value, a text is a success with
// it, and any other type, JSON null included, is an error.
Result<std::optional<std::string>> optional_text(Json const& object, char const* key) {
    auto const found = object.find(key);
    if (found == object.end()) return std::optional<std::string>();
    if (!found->is_string()) return fail(malformed(fmt::format("\"{}\" must be a text", key)));
    return std::optional<std::string>(found->get<std::string>());
}

// Copies both texts out of `entry`, so the package stays valid once the document is moved.
// `target` serves the error messages alone.
Result<PlatformPackage> parse_platform(std::string const& target, Json const& entry) {
    if (!entry.is_object()) return fail(malformed(fmt::format("the platform \"{}\" must be an object", target)));
    auto const url = entry.find("url");
    auto const signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || url->get<std::string>().empty())
        return fail(malformed(fmt::format("the platform \"{}\" needs a \"url\" text", target)));
    if (signature == entry.end() || !signature->is_string() || signature->get<std::string>().empty())
        return fail(malformed(fmt::format("the platform \"{}\" needs a \"signature\" text", target)));
    return PlatformPackage{url->get<std::string>(), signature->get<std::string>()};
}

} // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer version;
    // The build part is cut off first because it may contain "-" itself: "1.2.3+a-b" has the build
    // "a-b" and no pre-release.
    if (auto const plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view const build = text.substr(plus + 1);
        for (auto const part : split(build, '.'))
            if (!is_identifier(part)) return std::nullopt;
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // The first "-" ends the numbers and later ones belong to the identifiers, so "1.2.3-rc-1"
    // gives the single identifier "rc-1".
    if (auto const dash = text.find('-'); dash != std::string_view::npos) {
        for (auto const part : split(text.substr(dash + 1), '.')) {
            if (!is_identifier(part)) return std::nullopt;
            if (is_digits(part) && !parse_number(part)) return std::nullopt; // "01"
            version.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto const numbers = split(text, '.');
    if (numbers.size() != 3) return std::nullopt;
    auto const major = parse_number(numbers[0]);
    auto const minor = parse_number(numbers[1]);
    auto const patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_versions(SemVer const& a, SemVer const& b) {
    // The first number that differs decides, so 1.10.0 is above 1.9.9 without the patch being
    // looked at.
    if (auto const order = a.major <=> b.major; order != 0) return order;
    if (auto const order = a.minor <=> b.minor; order != 0) return order;
    if (auto const order = a.patch <=> b.patch; order != 0) return order;
    // A release ranks above its own pre-releases.
    if (a.prerelease.empty() != b.prerelease.empty())
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    std::size_t const common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i)
        if (auto const order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0) return order;
    // Reached when the shared identifiers are all equal: "rc" is below "rc.1". Two releases have
    // empty lists and compare equal here.
    return a.prerelease.size() <=> b.prerelease.size();
}

Result<UpdateManifest> parse_manifest(std::string_view text) {
    auto document = TRY(parse_json_without_duplicates(text));
    if (!document.is_object()) return fail(malformed("the top level must be an object"));

    UpdateManifest manifest;
    auto const version = TRY(optional_text(document, "version"));
    // optional_text treats absence as fine, so the required member needs this check of its own.
    if (!version) return fail(malformed("\"version\" is missing"));
    auto parsed = SemVer::parse(*version);
    if (!parsed) return fail(malformed(fmt::format("\"version\" is not a semantic version: {}", *version)));
    manifest.version = std::move(*parsed);
    // Keeps the text exactly as written, next to the parsed form.
    manifest.version_text = *version;

    manifest.notes = TRY(optional_text(document, "notes")).value_or("");
    manifest.pub_date = TRY(optional_text(document, "pub_date"));
    if (manifest.pub_date && !is_rfc3339(*manifest.pub_date))
        return fail(malformed(fmt::format("\"pub_date\" is not an RFC 3339 date-time: {}", *manifest.pub_date)));

    auto const platforms = document.find("platforms");
    if (platforms == document.end()) return fail(malformed("\"platforms\" is missing"));
    if (!platforms->is_object()) return fail(malformed("\"platforms\" must be an object"));
    // One bad entry refuses the whole manifest, even if it belongs to a target this build would
    // not use.
    for (auto const& [target, entry] : platforms->items())
        manifest.platforms.emplace(target, TRY(parse_platform(target, entry)));
    // Has to come last: `platforms` is an iterator into `document`, and the checks above read from
    // it.
    manifest.raw = std::move(document);
    return manifest;
}

std::string build_target() {
#if defined(__x86_64__)
    constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
    constexpr std::string_view arch = "aarch64";
#elif defined(__i386__)
    constexpr std::string_view arch = "i686";
#elif defined(__arm__)
    constexpr std::string_view arch = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    constexpr std::string_view arch = "riscv64";
#else
#error "Unknown processor: name it for the update manifest's targets"
#endif
    return "linux-" + std::string(arch);
}

std::optional<ChosenPackage> choose_package(UpdateManifest const& manifest, std::string_view target,
                                            std::optional<std::string_view> installer_kind) {
    // Candidate keys in order of preference. Target "linux-x86_64" with kind "deb" tries
    // "linux-x86_64-deb", then "linux-x86_64". An empty kind counts as none, which avoids a key
    // ending in "-".
    std::vector<std::string> keys;
    if (installer_kind && !installer_kind->empty())
        keys.push_back(std::string(target) + "-" + std::string(*installer_kind));
    keys.emplace_back(target);
    for (auto const& key : keys)
        if (auto const found = manifest.platforms.find(key); found != manifest.platforms.end())
            return ChosenPackage{key, found->second};
    return std::nullopt;
}

} // namespace lodra::app
