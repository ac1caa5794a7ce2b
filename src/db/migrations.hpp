// The numbered schema migrations of a profile database ("lodra.db").
//
// The list is history: a file written by any release holds some prefix of it
// in `schema_version`, and opening it applies only the versions above the
// highest one recorded. Entries are therefore never edited or reordered once
// released; a schema change is a new entry at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lodra::db {

struct Migration {
    std::uint64_t version;
    std::string_view sql; // one or more statements; comments allowed
};

// Versions 1 to 28, ascending, no gaps.
extern std::span<Migration const> const MIGRATIONS;

// The highest version this build knows.
inline constexpr std::int64_t kLatestSchemaVersion = 28;

} // namespace lodra::db
