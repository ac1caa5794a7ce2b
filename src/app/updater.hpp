// The self-updater: asks the update feed whether a newer release exists,
// downloads its package for this build's target, checks its minisign
// signature against the configured public key, and replaces the installed
// program file.
//
// States of one update and what is true in each:
//   checked     an AvailableUpdate: the manifest was well formed, its version
//               is newer than ours and it has a package for our target whose
//               URL and signature parse. Nothing is on disk.
//   downloaded  a StagedPackage: the package lies in the staging folder under
//               a private temporary name and its signature verified. The
//               installed program is untouched.
//   installed   the package was copied beside the program, verified again
//               there, synced and renamed over the program in one step. The
//               staged file is gone.
// Any failure leaves the installed program exactly as it was: it is never
// opened for writing, only replaced by rename(2) at the very end, and every
// temporary file a failed step made is removed.
//
// Only a user-writable install is replaced: the program file must belong to
// the effective user and carry its owner-write bit, and its folder must be
// writable. A program installed by the system's package manager (owned by
// root, or read-only) is left to that package manager.
//
// Settings: the feed is the update feed of platform::service_urls(), the
// public key comes from the build (LODRA_UPDATER_PUBKEY) with a built-in
// default; tests pass their own UpdaterSettings pointing at a loopback feed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update_manifest.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/http_client.hpp"

namespace lodra::app {

struct UpdaterSettings {
    std::vector<std::string> endpoints;        // manifest URLs, tried in order
    std::string public_key;                    // Base64 of the minisign public key file
    std::string current_version;               // the running version
    std::string target;                        // "linux-x86_64"
    std::optional<std::string> installer_kind; // none: the package is the program file itself
    std::filesystem::path install_path;        // the program file an update replaces
    std::filesystem::path staging_dir;         // where downloads wait to be installed
    std::uint64_t max_package_bytes = std::uint64_t{512} << 20;
    http::ClientOptions http;

    // The linked update feed (none when it is empty) and the build's key,
    // this build's version and target, the running program
    // (running_program_path()) and the system's temp folder.
    static UpdaterSettings defaults();
};

// The program file this process was started from. Once an update has been
// renamed over it, /proc/self/exe reads "<path> (deleted)"; the suffix is
// dropped so that a restart starts the new file at the same path.
std::filesystem::path running_program_path();

struct AvailableUpdate {
    std::string current_version;
    std::string version;
    std::string notes;
    std::optional<std::string> pub_date;
    std::string platform;  // the manifest key chosen for this build
    std::string url;       // the package
    std::string signature; // Base64 of its minisign signature file
    Json raw_json;         // the whole manifest
};

// A downloaded and verified package in the staging folder. Move-only; the
// file is removed when the object goes away.
class StagedPackage {
public:
    explicit StagedPackage(std::filesystem::path path) : path_(std::move(path)) {}
    ~StagedPackage();
    StagedPackage(StagedPackage&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    StagedPackage& operator=(StagedPackage&& other) noexcept;
    StagedPackage(StagedPackage const&) = delete;
    StagedPackage& operator=(StagedPackage const&) = delete;

    std::filesystem::path const& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct DownloadEvents {
    std::function<void(std::optional<std::uint64_t> content_length)> on_started;
    std::function<void(std::size_t chunk_length)> on_progress;
};

// Whether `program` may be replaced by this user (see the rule above); the
// error says why not.
Result<void> check_replaceable(std::filesystem::path const& program);

class Updater {
public:
    explicit Updater(UpdaterSettings settings);

    UpdaterSettings const& settings() const { return settings_; }

    // Fetches the manifest (the first endpoint that gives a well-formed one)
    // and reports a newer release for this build; nothing when the feed's
    // release is not newer than ours. A newer release without a package for
    // our target is an error.
    Result<std::optional<AvailableUpdate>> check() const;

    // Downloads the package into the staging folder and verifies it. Fails
    // before downloading anything when the install cannot be replaced.
    Result<StagedPackage> download(AvailableUpdate const& update, DownloadEvents const& events = {},
                                   std::optional<http::CancelToken> cancel = std::nullopt) const;

    // Replaces the installed program with the staged package (consumed).
    Result<void> install(AvailableUpdate const& update, StagedPackage package) const;

private:
    Result<AvailableUpdate> describe(UpdateManifest const& manifest) const;
    // The installed program with links resolved, checked to be replaceable.
    Result<std::filesystem::path> replaceable_program() const;

    UpdaterSettings settings_;
    http::Client client_;
};

} // namespace lodra::app
