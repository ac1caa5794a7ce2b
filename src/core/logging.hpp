// The process-wide log: one file per UTC day in the application-data folder,
// named "lodra.log.YYYY-MM-DD", appended to, never pruned. Only INFO, WARN
// and ERROR are written (the filter is fixed); nothing goes to a console.
//
// Line format (fixed; log readers depend on it):
//   2026-12-17T20:16:10.123456Z  INFO lodra_lib::db: Database opened at /x name=value
// UTC time with microseconds and "Z", a space, the level right-aligned in five
// characters, a space, the target (module path), ": ", the message, then each
// field as " name=value". Control characters in the target, the message or
// a field are escaped (\n, \r, \t, \x1b, \x7f ...), so one event is always
// exactly one line whatever text it carries.
//
// Until install() succeeds every call is a no-op, so library code can log
// freely before start-up has set the log up.
#pragma once

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace lodra::log {

enum class Level { Debug, Info, Warn, Error };

// A structured field written after the message as name=value.
struct Field {
    std::string_view name;
    std::string value;
};

// Installs the daily file log in `folder` as the process-wide destination.
// Fails with the logging facility's own message when the file cannot be
// opened or a destination is already installed.
std::expected<void, std::string> install(std::filesystem::path const& folder);

// Flushes and removes the installed destination (tests install one per case).
void uninstall();

bool is_installed();

// Writes one event. Debug events are dropped by the fixed filter.
void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

// The name of the day's file for a UTC date written "YYYY-MM-DD".
std::string file_name_for_date(std::string_view utc_date);

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (is_installed()) write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (is_installed()) write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (is_installed()) write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void debug(std::string_view, fmt::format_string<Args...>, Args&&...) {
    // Dropped by the fixed INFO filter; kept so call sites can document detail.
}

// Log targets: the module path of the code that logs, as the log readers
// know them.
namespace target {
inline constexpr std::string_view kApp = "lodra_lib";
inline constexpr std::string_view kDb = "lodra_lib::db";
} // namespace target

} // namespace lodra::log
