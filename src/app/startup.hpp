// Start-up: prepares everything the commands rely on, in a fixed order. Each
// step either succeeds or ends start-up with a fatal error whose text is the
// step's fixed message, ": " and the underlying error; the program writes it
// to the standard error stream and exits with status 101.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "storage/db_state.hpp"

namespace lodra::app {

inline constexpr int kFatalExitStatus = 101;

struct FatalStartupError {
    std::string text; // the whole line written to stderr
};

// The shared state that start-up builds and the commands use.
struct AppContext {
    std::filesystem::path app_data_dir;
    storage::DbState db_state;
};

// Runs the start-up steps on `context`. The application-data folder is
// resolved unless the caller has already set one (tests do).
std::expected<void, FatalStartupError> setup(AppContext& context);

} // namespace lodra::app
