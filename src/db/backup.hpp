// Backup files of a profile database and the housekeeping around replacing
// a database file (its "-wal" and "-shm" sidecars).
#pragma once

#include <filesystem>

namespace lodra::db::backup {

inline constexpr char const* kLogTarget = "lodra_lib::db::backup";

// Deletes "<path>-wal" and then "<path>-shm". A missing file is fine; any
// other failure is logged as a warning and the next sidecar is still tried.
// Never fails.
void remove_sidecar_files(std::filesystem::path const& database_path);

} // namespace lodra::db::backup
