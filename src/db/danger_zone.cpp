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

} // namespace lodra::db::danger_zone
