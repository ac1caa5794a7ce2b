// Installs the real daily log in a temp folder, with the clock pinned to a
// fixed instant, and reads back what was written. Uninstalls on destruction.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "support/temp_dir.hpp"

namespace lodra::testing {

class LogCapture {
public:
    // 2026-03-14T09:26:53.589793Z unless told otherwise.
    LogCapture();
    explicit LogCapture(clock::TimePoint pinned);
    ~LogCapture();

    // Every line of the pinned day's file, without line ends.
    std::vector<std::string> lines() const;
    // The part of each line after "<target>: ".
    std::vector<std::string> messages() const;

    std::filesystem::path const& folder() const { return dir_.path(); }

private:
    TempDir dir_;
    clock::ScopedPin pin_;
};

} // namespace lodra::testing
