// Opening a profile database: the connection options every part of the
// system relies on (write-ahead logging, foreign keys) and the schema brought
// up to the latest version by applying the pending migrations in order, each
// in its own transaction together with its `schema_version` row.
#pragma once

#include <filesystem>
#include <span>

#include "core/error.hpp"
#include "db/connection.hpp"
#include "db/migrations.hpp"

namespace lodra::db {

// The file name of every profile database.
inline constexpr char const* kDatabaseFileName = "lodra.db";

// Opens or creates the database file, sets WAL and foreign keys, applies the
// pending migrations. On failure no connection is left open.
Result<Connection> open_database(std::filesystem::path const& path);

// Creates `folder` (and its parents) and opens "lodra.db" inside it.
Result<Connection> open_dataset_database(std::filesystem::path const& folder);

// Applies the entries of `migrations` above the file's current version, in
// list order. Stops at the first failure (that version is rolled back; the
// ones before it stay committed). Exposed so tests can stop at a version.
Result<void> apply_migrations(Connection& connection, std::span<Migration const> migrations);

// The largest version in `schema_version`, 0 when it is empty.
Result<std::int64_t> current_schema_version(Connection& connection);

// A new in-memory database holding exactly what versions 1 to `version` of
// MIGRATIONS create, applied as open_database applies them (same connection
// options, same `schema_version` table) but without its log lines: it is the
// yardstick a file claiming that version is measured against, not a profile.
Result<Connection> open_reference_schema(std::int64_t version);

} // namespace lodra::db
