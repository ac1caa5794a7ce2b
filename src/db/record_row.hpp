// A described record (core/record.hpp) read from a row whose columns were
// selected with record::column_list<T>, i.e. in field order. Field kinds:
// std::string, std::int64_t, std::int32_t, bool (stored 0/1) and
// std::optional<std::int64_t>, std::optional<std::int32_t> and
// std::optional<std::string> (NULL is no value).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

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
inline void read_column(Statement const& row, int column, std::optional<std::int32_t>& into) {
    auto const number = row.column_optional_int64(column);
    into = number ? std::optional<std::int32_t>(static_cast<std::int32_t>(*number)) : std::nullopt;
}
inline void read_column(Statement const& row, int column, std::optional<std::string>& into) {
    into = row.column_optional_text(column);
}

} // namespace detail

template <DeclaredRecord T>
T read_record(Statement const& row) {
    T record{};
    record::for_each_field_indexed<T>(
        [&](auto const& each, int column) { detail::read_column(row, column, record.*(each.member)); });
    return record;
}

// A 32-bit column read in full: a stored integer past 32 bits is refused with
// the database's kind of error, since cut down 4294967301 would read as 5 and
// reorder a list silently.
inline Result<std::int32_t> int32_column(Statement const& row, int column) {
    auto const stored = row.column_int64(column);
    if (stored < std::numeric_limits<std::int32_t>::min() || stored > std::numeric_limits<std::int32_t>::max())
        return fail(AppError::database("Integer " + std::to_string(stored) + " out of range for column " +
                                       row.column_name(column)));
    return static_cast<std::int32_t>(stored);
}

// read_record, refusing a 32-bit field whose stored integer lies outside 32 bits.
template <DeclaredRecord T>
Result<T> read_record_in_range(Statement const& row) {
    std::optional<AppError> refusal;
    record::for_each_field_indexed<T>([&](auto const& each, int column) {
        using Field = std::remove_cvref_t<decltype(std::declval<T&>().*(each.member))>;
        if constexpr (std::is_same_v<Field, std::int32_t> || std::is_same_v<Field, std::optional<std::int32_t>>) {
            if (refusal || row.column_type(column) != Statement::ColumnType::Integer) return;
            if (auto const value = int32_column(row, column); !value) refusal = value.error();
        }
    });
    if (refusal) return fail(std::move(*refusal));
    return read_record<T>(row);
}

} // namespace lodra::db
