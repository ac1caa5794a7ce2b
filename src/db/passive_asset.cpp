/*
 * Reads the type and value of each passive asset into a vector, unsummed and unsorted; an empty
 * table gives an empty vector.
 */
#include "db/passive_asset.hpp"

namespace lodra::db::passive_asset {

Result<std::vector<TypedValue>> type_values(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT asset_type, value_cents FROM passive_assets"));
    std::vector<TypedValue> values;
    while (TRY(statement.step())) values.push_back({statement.column_text(0), statement.column_int64(1)});
    return values;
}

} // namespace lodra::db::passive_asset
