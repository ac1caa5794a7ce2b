// The profile's key/value settings (`config` table). Values are always text:
// numbers in decimal, flags "true"/"false", months "%Y-%m". Each owner of a
// key interprets and defaults its own value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::config {

// The key's value, or nothing. Never fails: a missing row, a missing table
// (a file below the version that creates it) or any other failure all read
// as "no value", and callers apply their defaults.
std::optional<std::string> get_config(Connection& connection, std::string_view key);

// A value stored as a whole number: an optional single "+" or "-", then one
// or more digits and nothing else, within the signed 64-bit range. Any other
// text, like a missing key, is nothing; callers apply their defaults.
std::optional<std::int64_t> parse_stored_integer(std::string_view text);
std::optional<std::int64_t> get_config_integer(Connection& connection, std::string_view key);

// Inserts or replaces the key's value; gives the number of changed rows.
// Runs inside the caller's transaction when there is one.
Result<std::int64_t> set_config(Connection& connection, std::string_view key, std::string_view value);

// Removes the key (a missing key is no error); gives the number of removed
// rows. Runs inside the caller's transaction when there is one.
Result<std::int64_t> remove_config(Connection& connection, std::string_view key);

} // namespace lodra::db::config
