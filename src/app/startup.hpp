// Start-up: prepares everything the commands rely on, in a fixed order,
// before the page is served. Each step either succeeds or ends start-up with
// a fatal error whose text is the step's fixed message, ": " and the
// underlying error; the program writes it to the standard error stream and
// exits with status 101.
//
// Order: resolve the data folder; migrate an installation of the earlier
// release; create the folder; install the log; report the migration; make
// sure the profile registry exists; set up the credential store; register
// the database state; make the profile "default" active; build and register
// the AI state; start the recurring apply in the background.
#pragma once

#include <expected>
#include <string>

#include "commands/host.hpp"

namespace lodra::app {

inline constexpr int kFatalExitStatus = 101;

struct FatalStartupError {
    std::string text; // the whole line written to stderr
};

// Runs the start-up steps against `host` (its data folder, managed states,
// event sink and task pool).
std::expected<void, FatalStartupError> setup(commands::Host& host);

} // namespace lodra::app
