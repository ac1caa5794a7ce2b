/*
 * Builds per-user data paths from the first usable source: an absolute $XDG_DATA_HOME, then an
 * absolute $HOME, then the home folder in the user database. The legacy path is derived from the
 * current one, so both share a parent and fail together.
 */
#include "storage/app_dirs.hpp"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "core/app_info.hpp"

namespace lodra::storage {

namespace {

// The XDG base directory rules: a relative $XDG_DATA_HOME is invalid and
// must be ignored, as must an empty one.
std::optional<std::filesystem::path> absolute_env_path(char const* name) {
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env_path("HOME")) return home;
    // No usable $HOME (e.g. a service environment): ask the user database.
    long const size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit, so 16384 bytes are used then.
    std::string buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    // pw_dir points into buffer, so the path has to copy it before this function returns.
    return std::filesystem::path(found->pw_dir);
}

} // namespace

Result<std::filesystem::path> app_data_dir() {
    std::filesystem::path data_home;
    if (auto xdg = absolute_env_path("XDG_DATA_HOME")) {
        data_home = *xdg;
    } else if (auto home = home_dir()) {
        data_home = *home / ".local" / "share";
    } else {
        return fail(AppError::file("Failed to resolve app data dir: no home directory found"));
    }
    return data_home / app_info::kAppIdentifier;
}

Result<std::filesystem::path> legacy_app_data_dir() {
    // With $XDG_DATA_HOME=/data, parent_path() turns /data/<kAppIdentifier> back into /data.
    auto const current = TRY(app_data_dir());
    return current.parent_path() / app_info::kLegacyAppIdentifier;
}

} // namespace lodra::storage
