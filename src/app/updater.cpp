/*
 * Control runs through three public calls: check() yields an AvailableUpdate, download() turns it
 * into a StagedPackage, and install() consumes that. The Updater keeps no record of an update
 * between them; its methods are const and work from settings_, so each call parses the key again,
 * and download() and install() both repeat the test that the program may be replaced. Files on
 * disk belong to objects that unlink them on destruction, TemporaryFile within a step and
 * StagedPackage between steps, which is why an early return through TRY needs no cleanup code.
 */
#include "app/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "app/update_signature.hpp"
#include "core/app_info.hpp"
#include "core/logging.hpp"
#include "platform/service_urls.hpp"

namespace lodra::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "lodra_lib::updater";

// The public key is a build setting (the CMake cache variable of the same
// name); the default is a key kept with the release tooling. It is not a
// secret, but each build may carry another one.
#ifdef LODRA_UPDATER_PUBKEY
constexpr std::string_view kBuildPublicKey = LODRA_UPDATER_PUBKEY;
#else
// Nothing checks this text at build time; a key that does not parse surfaces as an error from
// check(), download() or install().
constexpr std::string_view kBuildPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzJBQzA4RTkwNEREQTAwMwpSV1FEb04wRTZRaXNNdnNXMEtmUXNnUVFY"
    "N1k0Mkw0SkwrYXJUR1plSjArTFM1NUdGR2pWSTlvOAo=";
#endif

// Reads errno when called, so it has to run before another system call can overwrite the value.
std::string errno_text() { return std::strerror(errno); }

// A file made by mkstemp, removed when the object goes away unless kept.
class TemporaryFile {
public:
    // mkstemp creates and opens the file in one step and overwrites the six X's in `pattern`, so
    // the string must be writable and holds the real name afterwards: prefix "lodra-update-" may
    // become "lodra-update-a1B2c3".
    static Result<TemporaryFile> create(fs::path const& folder, std::string_view prefix) {
        std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
        int const fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return fail(AppError::file(
                fmt::format("Could not create a temporary file in {}: {}", folder.string(), errno_text())));
        return TemporaryFile(fs::path(pattern), fd);
    }

    // The source is left with an empty path and descriptor -1, so its destructor neither closes
    // nor unlinks what the new object now owns.
    TemporaryFile(TemporaryFile&& other) noexcept
        : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(TemporaryFile const&) = delete;
    ~TemporaryFile() {
        // An empty path means the file was kept or moved away, and then there is nothing to
        // remove.
        close();
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    fs::path const& path() const { return path_; }
    int fd() const { return fd_; }
    // Hands back the status of ::close because a write error can surface only there; install()
    // checks it. The descriptor is forgotten whatever the result, so a second call does nothing
    // and returns 0.
    int close() {
        int const status = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return status;
    }
    // Gives the path up: the file stays where it is.
    fs::path keep() {
        close();
        return std::exchange(path_, {});
    }

private:
    TemporaryFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    fs::path path_;
    int fd_ = -1;
};

// Copies in pieces of up to 1 << 16 = 65536 bytes. `to_fd` stays open and belongs to the caller,
// and after a failure it may hold part of the data; in install() the TemporaryFile then removes
// it.
Result<void> copy_contents(fs::path const& from, int to_fd) {
    int const from_fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (from_fd < 0) return fail(AppError::file(fmt::format("Could not read {}: {}", from.string(), errno_text())));
    std::vector<char> buffer(1 << 16);
    Result<void> outcome;
    // The break in the write loop leaves only that inner loop; this condition is what ends the
    // copy after a write error.
    while (outcome) {
        ssize_t const got = ::read(from_fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            // A signal interrupted the call before any data was read, so the same read is tried
            // again.
            if (errno == EINTR) continue;
            outcome = fail(AppError::file(fmt::format("Could not read {}: {}", from.string(), errno_text())));
            break;
        }
        // write may accept less than it was given. With got = 65536 and a first put of 40000, the
        // next round writes the remaining 25536 bytes from offset 40000.
        for (ssize_t done = 0; done < got;) {
            ssize_t const put = ::write(to_fd, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                outcome = fail(AppError::file(fmt::format("Could not write the new program: {}", errno_text())));
                break;
            }
            done += put;
        }
    }
    ::close(from_fd);
    return outcome;
}

// Makes a rename in `folder` durable.
void sync_folder(fs::path const& folder) {
    // Best effort: the rename has already taken effect when install() calls this, so a failure
    // here is not reported.
    int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// Leaves installer_kind unset and max_package_bytes at its default, 512 << 20 = 536870912 bytes.
UpdaterSettings UpdaterSettings::defaults() {
    UpdaterSettings settings;
    // A program linked without a feed (the end-to-end suite's, unless a test
    // names one) has no endpoint, and check() says so without a request.
    if (auto const& feed = platform::service_urls().update_feed; !feed.empty()) settings.endpoints = {feed};
    settings.public_key = std::string(kBuildPublicKey);
    settings.current_version = std::string(app_info::kVersion);
    settings.target = build_target();
    settings.install_path = running_program_path();
    std::error_code ignored;
    settings.staging_dir = fs::temp_directory_path(ignored);
    settings.http.user_agent = fmt::format("{}/{}", app_info::kProductName, app_info::kVersion);
    return settings;
}

fs::path running_program_path() {
    std::error_code error;
    std::string path = fs::read_symlink("/proc/self/exe", error).string();
    // The empty path is the failure signal; replaceable_program() reports it as an unknown
    // location.
    if (error) return {};
    constexpr std::string_view kDeleted = " (deleted)";
    // The suffix is 10 characters long: "/opt/app (deleted)" shrinks from 18 to 8, leaving
    // "/opt/app".
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

StagedPackage::~StagedPackage() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

StagedPackage& StagedPackage::operator=(StagedPackage&& other) noexcept {
    // Without this test, self-assignment would unlink the very file the object is meant to keep.
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

Result<void> check_replaceable(fs::path const& program) {
    struct stat file {};
    // stat follows links, so the checks below concern the file at the end of a link.
    if (::stat(program.c_str(), &file) != 0)
        return fail(AppError::file(
            fmt::format("The installed program {} cannot be found: {}", program.string(), errno_text())));
    if (!S_ISREG(file.st_mode))
        return fail(AppError::file(fmt::format("The installed program {} is not a regular file", program.string())));
    // Ownership and the owner-write bit rather than access(2): for root,
    // access() says yes to every file, and root must not take over a file
    // that the package manager installed read-only.
    bool const file_writable = file.st_uid == ::geteuid() && (file.st_mode & S_IWUSR) != 0;
    // A bare name such as "app" has no parent path; its folder is the current one.
    fs::path const folder = program.parent_path().empty() ? fs::path(".") : program.parent_path();
    // A rename changes the folder, not the file, and needs write and search permission there.
    // AT_EACCESS tests the effective user, matching the geteuid() comparison above.
    bool const folder_writable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    if (!file_writable || !folder_writable)
        return fail(AppError::file(
            fmt::format("The installed program {} is not writable by this user; update it the way it was installed",
                        program.string())));
    return {};
}

// client_ is built from settings_.http, not from the moved-from parameter. This relies on
// settings_ being declared before client_ in the class.
Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)), client_(settings_.http) {}

Result<std::optional<AvailableUpdate>> Updater::check() const {
    // A key that does not parse would fail every download: say so now.
    TRY(minisign::parse_public_key(settings_.public_key));
    auto const current = SemVer::parse(settings_.current_version);
    if (!current)
        return fail(
            AppError::validation("The running version is not a semantic version: " + settings_.current_version));
    if (settings_.endpoints.empty()) return fail(AppError::validation("No update endpoint is configured"));

    // Each pass that does not return sets this, and the list is not empty, so it holds a value
    // when the loop ends.
    std::optional<AppError> last_error;
    for (auto const& endpoint : settings_.endpoints) {
        auto response = client_.send(http::Request::get(endpoint, {{"Accept", "application/json"}}));
        if (!response) {
            last_error = AppError::file("Could not fetch the update manifest: " + response.error().message);
        } else if (!response->ok()) {
            last_error = AppError::file(
                fmt::format("The update feed answered with HTTP status {} for {}", response->status, endpoint));
        } else if (auto manifest = parse_manifest(response->body); !manifest) {
            last_error = manifest.error();
        } else {
            // The first well-formed manifest decides and later endpoints are not asked. Running
            // 1.4.0, an offered 1.4.0 or 1.3.9 ends here with an empty optional; 1.5.0 goes on.
            if (compare_versions(manifest->version, *current) <= 0) {
                log::info(kLogTarget, "No newer release: the feed offers {}, this is {}", manifest->version_text,
                          settings_.current_version);
                return std::optional<AvailableUpdate>();
            }
            // An error from describe() ends the whole check instead of moving on to the next
            // endpoint.
            auto update = TRY(describe(*manifest));
            log::info(kLogTarget, "Update {} is available ({})", update.version, update.platform);
            return std::optional<AvailableUpdate>(std::move(update));
        }
        log::warn(kLogTarget, "Update check against {} failed: {}", endpoint, last_error->message());
    }
    return fail(*last_error);
}

Result<fs::path> Updater::replaceable_program() const {
    if (settings_.install_path.empty()) return fail(AppError::file("The installed program's location is unknown"));
    std::error_code error;
    // Replace the file a link points to, never the link.
    fs::path program = fs::weakly_canonical(settings_.install_path, error);
    if (error)
        return fail(AppError::file(fmt::format("The installed program {} cannot be found: {}",
                                               settings_.install_path.string(), error.message())));
    // weakly_canonical accepts a path whose last parts do not exist, so a missing program is
    // caught here.
    TRY(check_replaceable(program));
    return program;
}

// Rejects a bad URL or malformed signature before anything is downloaded. The signature is only
// parsed, not verified, and its text is passed on for download() and install() to parse again.
Result<AvailableUpdate> Updater::describe(UpdateManifest const& manifest) const {
    auto chosen = choose_package(manifest, settings_.target, settings_.installer_kind);
    if (!chosen)
        return fail(AppError::validation(
            fmt::format("The update {} has no package for {}", manifest.version_text, settings_.target)));
    if (auto allowed = http::check_url(chosen->package.url); !allowed)
        return fail(AppError::validation("The update package address is not allowed: " + allowed.error().message));
    TRY(minisign::parse_signature(chosen->package.signature));
    // The values follow the declaration order of AvailableUpdate; many are strings, so swapping
    // two would still compile.
    return AvailableUpdate{settings_.current_version, manifest.version_text, manifest.notes,
                           manifest.pub_date,         chosen->platform,      chosen->package.url,
                           chosen->package.signature, manifest.raw};
}

Result<StagedPackage> Updater::download(AvailableUpdate const& update, DownloadEvents const& events,
                                        std::optional<http::CancelToken> cancel) const {
    TRY(replaceable_program());
    auto const key = TRY(minisign::parse_public_key(settings_.public_key));
    auto const signature = TRY(minisign::parse_signature(update.signature));

    auto staged = TRY(TemporaryFile::create(settings_.staging_dir, "lodra-update-"));
    // Only the reserved name is needed from here on, since the client is given the path.
    staged.close();
    http::DownloadOptions options;
    options.on_start = events.on_started;
    // The callback receives the size of each chunk, not a running total. It holds `events` by
    // reference and so must not be used after this method returns.
    if (events.on_progress)
        options.on_progress = [&events](http::DownloadProgress const& progress) { events.on_progress(progress.chunk); };
    options.cancel = std::move(cancel);
    options.max_bytes = settings_.max_package_bytes;
    if (auto downloaded = client_.download(http::Request::get(update.url), staged.path(), options); !downloaded)
        return fail(AppError::file("Could not download the update: " + downloaded.error().message));

    if (auto verified = minisign::verify_file(key, signature, staged.path(), settings_.max_package_bytes); !verified) {
        log::warn(kLogTarget, "Update {} refused: {}", update.version, verified.error().message());
        return fail(verified.error());
    }
    log::info(kLogTarget, "Update {} downloaded and verified", update.version);
    // Ownership passes to the StagedPackage here; on every earlier return `staged` deletes the
    // download.
    return StagedPackage(staged.keep());
}

// `package` is taken by value, so the staged file is removed whether installing succeeds or fails;
// another attempt needs a new download.
Result<void> Updater::install(AvailableUpdate const& update, StagedPackage package) const {
    fs::path const program = TRY(replaceable_program());
    auto const key = TRY(minisign::parse_public_key(settings_.public_key));
    auto const signature = TRY(minisign::parse_signature(update.signature));
    struct stat current {};
    if (::stat(program.c_str(), &current) != 0)
        return fail(AppError::file(
            fmt::format("The installed program {} cannot be found: {}", program.string(), errno_text())));

    // The new file is written beside the program (same file system, so the
    // rename is atomic) and verified again there: what is renamed is exactly
    // what was checked.
    auto replacement =
        TRY(TemporaryFile::create(program.parent_path(), "." + program.filename().string() + ".update-"));
    TRY(copy_contents(package.path(), replacement.fd()));
    // mkstemp gives the file owner-only access, so the old program's mode is copied: 0100755 &
    // 07777 = 0755 drops the file type bits. The fsync must come before the rename, or a crash
    // could leave the program's name on incomplete data.
    if (::fchmod(replacement.fd(), current.st_mode & 07777) != 0 || ::fsync(replacement.fd()) != 0 ||
        replacement.close() != 0)
        return fail(AppError::file(fmt::format("Could not write the new program: {}", errno_text())));
    TRY(minisign::verify_file(key, signature, replacement.path(), settings_.max_package_bytes));

    if (::rename(replacement.path().c_str(), program.c_str()) != 0)
        return fail(AppError::file(fmt::format("Could not replace {}: {}", program.string(), errno_text())));
    // The temporary name no longer exists after the rename; forgetting it stops the destructor
    // from unlinking that path.
    replacement.keep();
    sync_folder(program.parent_path());
    log::info(kLogTarget, "Update {} installed at {}", update.version, program.string());
    return {};
}

} // namespace lodra::app
