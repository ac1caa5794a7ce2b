// A described record (core/record.hpp) read from a row whose columns were
// selected with record::column_list<T>, i.e. in field order. Field kinds:
// std::string, std::int64_t, std::int32_t, bool (stored 0/1) and
// std::optional<std::int64_t> (NULL is no value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db {

namespace detail {

inline void read_column(Statement const& row, int column, std::string& into) { into = row.column_text(column); }
inline void read_column(Statement const& row, int column, std::int64_t& into) { into = row.column_int64(column); }
inline void read_column(Statement const& row, int column, std::int32_t& into) {
    into = static_cast<std::int32_t>(row.column_int64(column));
}
inline void read_column(Statement const& row, int column, bool& into) { into = row.column_int64(column) != 0; }
inline void read_column(Statement const& row, int column, std::optional<std::int64_t>& into) {
    into = row.column_optional_int64(column);
}

} // namespace detail

template <DeclaredRecord T>
T read_record(Statement const& row) {
    T record{};
    record::for_each_field_indexed<T>(
        [&](auto const& each, int column) { detail::read_column(row, column, record.*(each.member)); });
    return record;
}

} // namespace lodra::db
