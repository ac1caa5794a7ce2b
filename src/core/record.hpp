// Record descriptions: a record's fields written once, next to its struct,
// and everything that walks them derived from that one list: argument
// decoding (commands/args.hpp), the JSON object and the streamed JSON of a
// reply (core/record_json.hpp), the SELECT column list and the row mapping of
// the database (db/record_row.hpp).
//
// A record is declared once, in namespace lodra:
//
//   template <> struct RecordTraits<db::expense::Expense> {
//       static constexpr std::string_view name = "Expense";
//       static constexpr auto fields = std::make_tuple(
//           field("id", &db::expense::Expense::id),
//           field("merchant", &db::expense::Expense::merchant), ...);
//   };
//
// The field names are the JSON keys and, for a stored record, the column
// names; the field order is the key order and the column order. The record
// must be default-constructible.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lodra {

template <typename Record, typename Member>
struct RecordField {
    std::string_view name;
    Member Record::*member;
};

template <typename Record, typename Member>
constexpr RecordField<Record, Member> field(std::string_view name, Member Record::*member) {
    return {name, member};
}

template <typename T>
struct RecordTraits; // specialized per record

template <typename T>
concept DeclaredRecord = requires {
    { RecordTraits<T>::name } -> std::convertible_to<std::string_view>;
    RecordTraits<T>::fields;
};

namespace record {

template <DeclaredRecord T>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<T>::fields)>>;

// Calls visit(field) for each field in order.
template <DeclaredRecord T, typename Visit>
constexpr void for_each_field(Visit&& visit) {
    std::apply([&](auto const&... each) { (visit(each), ...); }, RecordTraits<T>::fields);
}

// Calls visit(field, index) for each field in order, the index from 0.
template <DeclaredRecord T, typename Visit>
constexpr void for_each_field_indexed(Visit&& visit) {
    std::apply(
        [&](auto const&... each) {
            int index = 0;
            (visit(each, index++), ...);
        },
        RecordTraits<T>::fields);
}

namespace detail {

template <DeclaredRecord T>
constexpr std::size_t column_list_length() {
    std::size_t length = 0;
    for_each_field<T>([&](auto const& each) { length += each.name.size() + (length == 0 ? 0 : 2); });
    return length;
}

// The field names joined by ", ", NUL-terminated, built at compile time.
template <DeclaredRecord T>
inline constexpr auto column_list_text = [] {
    std::array<char, column_list_length<T>() + 1> text{};
    std::size_t at = 0;
    for_each_field<T>([&](auto const& each) {
        if (at != 0) {
            text[at++] = ',';
            text[at++] = ' ';
        }
        for (char const letter : each.name) text[at++] = letter;
    });
    return text;
}();

} // namespace detail

// "id, merchant, amount_cents, ...": the field names in order, as the column
// list of a SELECT. A constant, so building a query costs nothing per call.
template <DeclaredRecord T>
inline constexpr std::string_view column_list{detail::column_list_text<T>.data(), detail::column_list_length<T>()};

} // namespace record
} // namespace lodra
