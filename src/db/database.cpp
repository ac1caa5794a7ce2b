#include "db/database.hpp"

#include <algorithm>
#include <system_error>

#include "core/logging.hpp"

namespace lodra::db {

namespace {

constexpr char const* kConnectionOptions = "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;";

constexpr char const* kCreateSchemaVersion = "CREATE TABLE IF NOT EXISTS schema_version (\n"
                                             "    version INTEGER PRIMARY KEY,\n"
                                             "    applied_at TEXT NOT NULL\n"
                                             ")";

enum class Announce { EachVersion, Nothing };

// One migration, its schema_version row and the commit form one transaction,
// so a failure never leaves a half-applied version behind.
Result<void> apply_one(Connection& connection, Migration const& migration, Announce announce) {
    auto transaction = TRY(Transaction::begin(connection));
    TRY(connection.execute_batch(std::string(migration.sql)));
    TRY(connection.execute("INSERT INTO schema_version (version, applied_at) VALUES (?1, datetime('now'))",
                           static_cast<std::int64_t>(migration.version)));
    TRY(transaction.commit());
    if (announce == Announce::EachVersion) log::info(log::target::kDb, "Applied migration v{}", migration.version);
    return {};
}

Result<void> apply_pending(Connection& connection, std::span<Migration const> migrations, Announce announce) {
    TRY(connection.execute_batch(kCreateSchemaVersion));
    // Read once: versions are compared against what the file held when it was
    // opened, so a gap in an old file's history stays a gap.
    auto const current = TRY(current_schema_version(connection));
    for (auto const& migration : migrations) {
        if (current >= 0 && migration.version <= static_cast<std::uint64_t>(current)) continue;
        TRY(apply_one(connection, migration, announce));
    }
    return {};
}

} // namespace

Result<std::int64_t> current_schema_version(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version"));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_int64(0);
}

Result<void> apply_migrations(Connection& connection, std::span<Migration const> migrations) {
    return apply_pending(connection, migrations, Announce::EachVersion);
}

Result<Connection> open_reference_schema(std::int64_t version) {
    auto connection = TRY(Connection::open(":memory:"));
    TRY(connection.execute_batch(kConnectionOptions));
    auto const within = std::ranges::find_if(MIGRATIONS, [version](Migration const& migration) {
        return version < 0 || migration.version > static_cast<std::uint64_t>(version);
    });
    auto const count = static_cast<std::size_t>(within - MIGRATIONS.begin());
    TRY(apply_pending(connection, MIGRATIONS.first(count), Announce::Nothing));
    return connection;
}

Result<Connection> open_database(std::filesystem::path const& path) {
    auto connection = TRY(Connection::open(path));
    TRY(connection.execute_batch(kConnectionOptions));
    log::info(log::target::kDb, "Database opened at {}", path.string());
    TRY(apply_migrations(connection, MIGRATIONS));
    // The constant, not the file's version: a file from a newer release keeps
    // its higher version, and this line states what this build knows.
    log::info(log::target::kDb, "Migrations complete. Current schema version: {}", kLatestSchemaVersion);
    return connection;
}

Result<Connection> open_dataset_database(std::filesystem::path const& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(AppError::file("Failed to create app data directory: " + error.message()));
    return open_database(folder / kDatabaseFileName);
}

} // namespace lodra::db
