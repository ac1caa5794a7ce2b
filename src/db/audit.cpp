/*
 * Appends a row to the audit log through kInsertSql; the Change overload only unpacks its fields
 * into the other one, so both share a single write path.
 */
#include "db/audit.hpp"

namespace lodra::db::audit {

Result<void> record_change(Connection& connection, std::string_view entity_type, std::int64_t entity_id,
                           std::string_view action, std::optional<std::string> const& old_value,
                           std::optional<std::string> const& new_value) {
    // The argument order must follow ?1 to ?5.
    TRY(connection.execute(kInsertSql, entity_type, entity_id, action, old_value, new_value));
    return {};
}

Result<void> record_change(Connection& connection, Change const& change) {
    return record_change(connection, change.entity_type, change.entity_id, change.action, change.old_value,
                         change.new_value);
}

} // namespace lodra::db::audit
