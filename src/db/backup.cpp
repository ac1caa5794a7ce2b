#include "db/backup.hpp"

#include <system_error>

#include "core/logging.hpp"

namespace lodra::db::backup {

void remove_sidecar_files(std::filesystem::path const& database_path) {
    for (char const* suffix : {"-wal", "-shm"}) {
        auto sidecar = database_path;
        sidecar += suffix;
        std::error_code error;
        std::filesystem::remove(sidecar, error); // false without error when missing
        if (error) log::warn(kLogTarget, "Failed to remove sidecar {}: {}", sidecar.string(), error.message());
    }
}

} // namespace lodra::db::backup
