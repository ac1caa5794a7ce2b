#include "db/config.hpp"

namespace lodra::db::config {

std::optional<std::string> get_config(Connection& connection, std::string_view key) {
    auto statement = connection.prepare("SELECT value FROM config WHERE key = ?1");
    if (!statement || !statement->bind(1, key)) return std::nullopt;
    auto const has_row = statement->step();
    if (!has_row || !*has_row || statement->is_null(0)) return std::nullopt;
    return statement->column_text(0);
}

Result<std::int64_t> set_config(Connection& connection, std::string_view key, std::string_view value) {
    return connection.execute("INSERT INTO config (key, value) VALUES (?1, ?2)\n"
                              "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                              key, value);
}

} // namespace lodra::db::config
