#include "db/config.hpp"

#include <charconv>

namespace lodra::db::config {

std::optional<std::string> get_config(Connection& connection, std::string_view key) {
    auto statement = connection.prepare("SELECT value FROM config WHERE key = ?1");
    if (!statement || !statement->bind(1, key)) return std::nullopt;
    auto const has_row = statement->step();
    // Only text is a value: a BLOB written by an outside tool would otherwise
    // read back as its bytes and pass for a real setting.
    if (!has_row || !*has_row || statement->column_type(0) != Statement::ColumnType::Text) return std::nullopt;
    return statement->column_text(0);
}

std::optional<std::int64_t> parse_stored_integer(std::string_view text) {
    // from_chars takes a "-" but not a "+"; a "+" is allowed only before a digit.
    bool const plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    std::size_t const digits_from = !plus && text.starts_with('-') ? 1 : 0;
    if (text.size() <= digits_from || text[digits_from] < '0' || text[digits_from] > '9') return std::nullopt;
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> get_config_integer(Connection& connection, std::string_view key) {
    auto const text = get_config(connection, key);
    if (!text) return std::nullopt;
    return parse_stored_integer(*text);
}

Result<std::int64_t> set_config(Connection& connection, std::string_view key, std::string_view value) {
    return connection.execute("INSERT INTO config (key, value) VALUES (?1, ?2)\n"
                              "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                              key, value);
}

Result<std::int64_t> remove_config(Connection& connection, std::string_view key) {
    return connection.execute("DELETE FROM config WHERE key = ?1", key);
}

} // namespace lodra::db::config
