// Bringing an installation of the earlier release over to the current
// layout: its whole data folder is moved when only it exists, and in every
// profile folder its "tamso-finance.db" becomes "lodra.db" once its
// write-ahead log has been folded in. Where old and new data both exist
// nothing is touched and the fact is reported, because merging them needs a
// person's decision. Runs at every start; migrated data is left alone.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.hpp"

namespace lodra::app {

struct LegacyMigrationOutcome {
    std::optional<std::filesystem::path> moved_from;    // legacy folder moved into place
    std::optional<std::filesystem::path> left_in_place; // legacy folder left: current one exists
    std::vector<std::filesystem::path> converted_folders;
    std::vector<std::filesystem::path> both_present_folders;

    bool empty() const {
        return !moved_from && !left_in_place && converted_folders.empty() && both_present_folders.empty();
    }
};

// Fails with AppError::File at the first step that cannot be done; what was
// done before it stays done (each step acts only on what is still legacy).
Result<LegacyMigrationOutcome> migrate_legacy_app_data(std::optional<std::filesystem::path> const& legacy_dir,
                                                       std::filesystem::path const& app_dir);

// Writes the outcome's lines to the log (the log is not open while the
// migration itself runs).
void report_legacy_migration(LegacyMigrationOutcome const& outcome, std::filesystem::path const& app_dir);

} // namespace lodra::app
