// What the settings screen shows about the open profile database: its
// journal mode and how many migrations its `schema_version` table records.
// Kept apart from opening (db/database) because only the status query needs it.
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db {

// True when the connection's journal mode is "wal".
Result<bool> is_wal_mode(Connection& connection);

// The number of rows of `schema_version` (0 for an empty table).
Result<std::int64_t> count_applied_migrations(Connection& connection);

} // namespace lodra::db
