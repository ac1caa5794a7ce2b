#include "db/danger_zone.hpp"

#include <string>

namespace lodra::db::danger_zone {

Result<std::uint64_t> wipe_all_tables(Connection& connection) {
    auto transaction = TRY(Transaction::begin(connection));
    std::uint64_t removed = 0;
    for (char const* table : kWipedTables) {
        // The names are the constants above, never outside input.
        removed += static_cast<std::uint64_t>(TRY(connection.execute(std::string("DELETE FROM ") + table)));
    }
    TRY(transaction.commit());
    return removed;
}

Result<void> compact(Connection& connection) {
    // The checkpoint before VACUUM lets it start from the whole file. VACUUM
    // in WAL mode writes the compacted file into the log; the last checkpoint
    // copies it back and truncates both, so the file really shrinks and no
    // page of the deleted rows lingers in the log or in free pages.
    return connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE); VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
}

} // namespace lodra::db::danger_zone
