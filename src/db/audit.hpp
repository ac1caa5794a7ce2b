// The change history (`audit_log`): one row per create, update or delete,
// written by every domain. Rows are only ever inserted.
//
// A failed audit write never fails the change it records: callers log it at
// ERROR as "Failed to write audit log: <display text>" under their own target
// and carry on (commands::SideRecords does that).
//
// The old and new values are, as a rule, the compact JSON of the record
// before and after the change, made by json_value. What a record that cannot
// be written as JSON (text that is not valid UTF-8) leaves in the row is the
// caller's rule, told through Unwritable: some rows keep NULL, others the
// empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/connection.hpp"

namespace lodra::db::audit {

// The one insert statement of the audit log, for domains that run it inside
// their own transaction with the same five parameters.
inline constexpr char const* kInsertSql =
    "INSERT INTO audit_log (entity_type, entity_id, action, old_value, new_value) VALUES (?1, ?2, ?3, ?4, ?5)";

struct Change {
    std::string_view entity_type; // a literal, e.g. "account", "expense"
    std::int64_t entity_id = 0;
    std::string_view action;              // a literal, e.g. "create", "update", "delete"
    std::optional<std::string> old_value; // as a rule the JSON of the record before
    std::optional<std::string> new_value; // and after the change
};

// What a value that cannot be written as JSON becomes in the row.
enum class Unwritable { Null, EmptyText };

// The compact JSON of the record (its to_json()), or the caller's fallback.
template <typename Record>
std::optional<std::string> json_value(Record const& record, Unwritable on_failure) {
    auto text = json::to_compact(record.to_json());
    if (text) return std::move(*text);
    if (on_failure == Unwritable::EmptyText) return std::string();
    return std::nullopt;
}

Result<void> record_change(Connection& connection, Change const& change);
Result<void> record_change(Connection& connection, std::string_view entity_type, std::int64_t entity_id,
                           std::string_view action, std::optional<std::string> const& old_value,
                           std::optional<std::string> const& new_value);

} // namespace lodra::db::audit
