// The update manifest ("latest.json") and the version numbers it compares.
//
// Manifest shape, read strictly:
//   {
//     "version":   "1.2.3",                  required: a semantic version
//     "notes":     "markdown text",          optional text ("" when absent)
//     "pub_date":  "2026-01-02T03:04:05Z",   optional RFC 3339 date-time
//     "platforms": {                         required object, one entry per target
//       "linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig file>"},
//       ...
//     }
//   }
// Every declared member must have its type; a key given twice anywhere is an
// error (a parser that kept the last one could be made to read a different
// manifest than a reviewer did); members with other names are ignored, so
// later releases can add some.
//
// Targets are "<os>-<arch>" ("linux-x86_64"), optionally followed by
// "-<installer kind>"; an entry for this build's installer kind wins over
// the plain target.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::app {

// A semantic version (semver.org 2.0.0), strictly: no leading "v", no
// leading zeros in numbers, non-empty identifiers.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease; // "-rc.1" gives {"rc", "1"}
    std::string build;                   // after "+"; ignored in comparisons

    static std::optional<SemVer> parse(std::string_view text);
};

// Precedence as semver.org defines it: numbers, then a release above any of
// its pre-releases, pre-release identifiers one by one (numeric ones as
// numbers and below alphanumeric ones, a shorter list first on a tie); the
// build part never counts.
std::strong_ordering compare_versions(SemVer const& a, SemVer const& b);

struct PlatformPackage {
    std::string url;
    std::string signature;
};

struct UpdateManifest {
    SemVer version;
    std::string version_text;
    std::string notes;
    std::optional<std::string> pub_date;
    std::map<std::string, PlatformPackage> platforms;
    Json raw; // the whole document, as the page's "rawJson"
};

// Errors are AppError::validation texts beginning "The update manifest is
// malformed: ".
Result<UpdateManifest> parse_manifest(std::string_view text);

// The target this program was built for ("linux-x86_64", "linux-aarch64", ...).
std::string build_target();

struct ChosenPackage {
    std::string platform; // the manifest key that was chosen
    PlatformPackage package;
};

// The entry for `target`, preferring "<target>-<installer_kind>" when a kind
// is given; nothing when the manifest has neither.
std::optional<ChosenPackage> choose_package(UpdateManifest const& manifest, std::string_view target,
                                            std::optional<std::string_view> installer_kind);

} // namespace lodra::app
