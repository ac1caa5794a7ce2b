/*
 * Answers two status questions by stepping a fresh statement to its first row.
 */
#include "db/database_status.hpp"

namespace lodra::db {

Result<bool> is_wal_mode(Connection& connection) {
    auto journal_mode = TRY(connection.prepare("PRAGMA journal_mode"));
    return TRY(journal_mode.step()) && journal_mode.column_text(0) == "wal";
}

Result<std::int64_t> count_applied_migrations(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM schema_version"));
    if (!TRY(statement.step())) return 0;
    return statement.column_int64(0);
}

} // namespace lodra::db
