// A described record (core/record.hpp) as JSON: the tree object of
// to_json() and the same object streamed through json::Writer for long
// replies. Both write the fields in field order with the field names as
// keys; the streamed text is byte-identical to the compact tree text.
//
// Field kinds: std::string, std::int64_t, std::int32_t, bool and
// std::optional<std::int64_t> (null when absent; the key is always there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"

namespace lodra::record {

namespace detail {

inline OrderedJson json_of(std::string const& text) { return OrderedJson(text); }
inline OrderedJson json_of(std::int64_t number) { return OrderedJson(number); }
inline OrderedJson json_of(std::int32_t number) { return OrderedJson(number); }
inline OrderedJson json_of(bool flag) { return OrderedJson(flag); }
inline OrderedJson json_of(std::optional<std::int64_t> const& number) {
    return number ? OrderedJson(*number) : OrderedJson(nullptr);
}

inline void write_of(json::Writer& writer, std::string const& text) { writer.value(std::string_view(text)); }
inline void write_of(json::Writer& writer, std::int64_t number) { writer.value(number); }
inline void write_of(json::Writer& writer, std::int32_t number) { writer.value(std::int64_t{number}); }
inline void write_of(json::Writer& writer, bool flag) { writer.value(flag); }
inline void write_of(json::Writer& writer, std::optional<std::int64_t> const& number) { writer.value(number); }

} // namespace detail

template <DeclaredRecord T>
OrderedJson to_json(T const& record) {
    // Built as the object's member list directly: a month of expenses is
    // hundreds of records, and keyed insertion would search and regrow the
    // list for every member.
    OrderedJson::object_t members;
    members.reserve(field_count<T>);
    for_each_field<T>([&](auto const& each) {
        members.emplace_back(std::string(each.name), detail::json_of(record.*(each.member)));
    });
    return OrderedJson(std::move(members));
}

template <DeclaredRecord T>
void write_json(T const& record, json::Writer& writer) {
    writer.begin_object();
    for_each_field<T>([&](auto const& each) {
        writer.key(each.name);
        detail::write_of(writer, record.*(each.member));
    });
    writer.end_object();
}

} // namespace lodra::record
