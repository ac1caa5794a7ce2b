// Where the program keeps its data: the per-user application-data folder,
// $XDG_DATA_HOME/<application identifier> (by default
// ~/.local/share/<application identifier>). The default profile's database,
// the profile registry and the daily logs live at its root.
#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace lodra::storage {

// Resolves the folder without creating it. Fails with AppError::File
// "Failed to resolve app data dir: ..." when no home folder can be found.
Result<std::filesystem::path> app_data_dir();

// The folder an earlier release kept its data in, beside the current one and
// named by that release's identifier. It may not exist.
Result<std::filesystem::path> legacy_app_data_dir();

} // namespace lodra::storage
