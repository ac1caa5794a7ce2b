// Command arguments: how one parameter of a command is taken from the call's
// payload, which value kinds exist, and the exact refusal texts the page gets
// back (as a bare JSON string) when an argument is missing or malformed.
//
// The kinds and the words that end their refusal texts:
//   std::string          "a string"        any JSON string, "" included
//   bool                 "a boolean"       true/false only (0 and 1 refused)
//   std::int64_t         "i64"             JSON integers in range; 5.0 is a float,
//   std::int32_t         "i32"               hence a wrong type for every
//   std::uint32_t        "u32"               integer kind
//   std::uint64_t        "usize"
//   std::vector<K>       "a sequence"      each element as K; the first failing
//                                          element's detail is the list's detail
//   std::optional<K>     that of K         absent or null: no value
//   record R             "struct R"        declared once through RecordTraits<R>
//   Json                 (none)            any value, null included
//   LoginIntent, AuthorizeEntry            the two sign-in enumerations
//
// The same value rules (decode_value) also read the program's own JSON files,
// so the record texts are the same wherever a record is decoded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/auth_types.hpp"
#include "commands/payload.hpp"
#include "core/json.hpp"
#include "core/record.hpp"

namespace lodra::commands {

// ---------------------------------------------------------------------------
// Detail texts: what a decoder says about a value it could not take.

// The value as the detail texts name it: null, boolean `true`, integer `5`,
// floating point `5.0`, string "a\"b", sequence, map.
std::string describe_value(Json const& value);

// "invalid type: <description>, expected <expected>"
std::string invalid_type_text(Json const& value, std::string_view expected);
// "invalid value: <description>, expected <expected>"
std::string invalid_value_text(std::string_view description, std::string_view expected);
// "missing field `<field>`"
std::string missing_field_text(std::string_view field);
// "unknown variant `<name>`, expected `A` or `B`"
std::string unknown_variant_text(std::string_view name, std::initializer_list<std::string_view> variants);

// ---------------------------------------------------------------------------
// Refusal texts: the whole reply of a refused call.

// "command <name> expected a value for key <key> but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);
// "command <name> missing required key <key>"
std::string missing_key_text(std::string_view command, std::string_view key);
// "invalid args `<key>` for command `<name>`: <detail>"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);
// "state not managed for field `<key>` on command `<name>`. You must call `.manage()` before using this command"
std::string state_not_managed_text(std::string_view command, std::string_view key);

// ---------------------------------------------------------------------------
// Records. A domain declares each record once, next to its struct, through
// RecordTraits (core/record.hpp; the specialization lives in namespace
// lodra). A record is read from an object whose members carry the field
// names (unknown members are ignored; a std::optional field may be absent or
// null) or from an array of the field values in field order.

// "invalid length <length>, expected struct <record> with <count> elements"
std::string record_too_short_text(std::size_t length, std::string_view record, std::size_t count);
// "invalid length <length>, expected fewer elements in array"
std::string record_too_long_text(std::size_t length);

// ---------------------------------------------------------------------------
// Decoding one JSON value into a kind; the error is the detail text.

namespace detail {

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename K>
inline constexpr bool is_optional_v<std::optional<K>> = true;

template <typename T>
inline constexpr bool is_vector_v = false;
template <typename K>
inline constexpr bool is_vector_v<std::vector<K>> = true;

// The kinds that need no template; defined in args.cpp.
std::expected<std::string, std::string> decode_scalar(Json const& value, std::type_identity<std::string>);
std::expected<bool, std::string> decode_scalar(Json const& value, std::type_identity<bool>);
std::expected<std::int64_t, std::string> decode_scalar(Json const& value, std::type_identity<std::int64_t>);
std::expected<std::int32_t, std::string> decode_scalar(Json const& value, std::type_identity<std::int32_t>);
std::expected<std::uint32_t, std::string> decode_scalar(Json const& value, std::type_identity<std::uint32_t>);
std::expected<std::uint64_t, std::string> decode_scalar(Json const& value, std::type_identity<std::uint64_t>);
std::expected<Json, std::string> decode_scalar(Json const& value, std::type_identity<Json>);
std::expected<LoginIntent, std::string> decode_scalar(Json const& value, std::type_identity<LoginIntent>);
std::expected<AuthorizeEntry, std::string> decode_scalar(Json const& value, std::type_identity<AuthorizeEntry>);

// "a sequence"
std::string_view sequence_expected_word();

template <typename T>
std::expected<T, std::string> decode_record(Json const& value);

} // namespace detail

template <typename T>
std::expected<T, std::string> decode_value(Json const& value) {
    if constexpr (detail::is_optional_v<T>) {
        if (value.is_null()) return T{};
        auto inner = decode_value<typename T::value_type>(value);
        if (!inner) return std::unexpected(std::move(inner).error());
        return T{std::move(*inner)};
    } else if constexpr (detail::is_vector_v<T>) {
        if (!value.is_array()) return std::unexpected(invalid_type_text(value, detail::sequence_expected_word()));
        T list;
        list.reserve(value.size());
        for (Json const& element : value) {
            auto decoded = decode_value<typename T::value_type>(element);
            if (!decoded) return std::unexpected(std::move(decoded).error());
            list.push_back(std::move(*decoded));
        }
        return list;
    } else if constexpr (DeclaredRecord<T>) {
        return detail::decode_record<T>(value);
    } else {
        return detail::decode_scalar(value, std::type_identity<T>{});
    }
}

// ---------------------------------------------------------------------------
// Taking one argument out of a call's payload.

// Decodes the payload member `key` into T for command `command`; on failure
// the whole refusal text (the bare string the page receives). For an optional
// T a missing member or null is "no value"; a bytes payload refuses every kind.
template <typename T>
std::expected<T, std::string> decode_command_arg(std::string_view command, std::string_view key,
                                                 Payload const& payload) {
    if (payload.is_bytes()) return std::unexpected(bytes_payload_text(command, key));

    Json const& arguments = payload.json();
    Json const* member = nullptr;
    if (arguments.is_object()) {
        auto const found = arguments.find(key);
        if (found != arguments.end()) member = &*found;
    }

    if constexpr (detail::is_optional_v<T>) {
        if (member == nullptr || member->is_null()) return T{};
    } else {
        if (member == nullptr) return std::unexpected(missing_key_text(command, key));
    }

    auto decoded = decode_value<T>(*member);
    if (!decoded) return std::unexpected(invalid_args_text(command, key, decoded.error()));
    return decoded;
}

// ---------------------------------------------------------------------------
// Record decoding, kept below the public interface because it is long.

namespace detail {

// Calls visit(field, index) for each field in order until one returns true;
// returns whether one did.
template <typename Fields, typename Visit>
bool visit_fields_until(Fields const& fields, Visit&& visit) {
    return std::apply(
        [&](auto const&... each) {
            std::size_t index = 0;
            return (visit(each, index++) || ...);
        },
        fields);
}

// Decodes `value` as the field's kind into the record; the detail on failure.
template <typename Record, typename Member>
std::optional<std::string> decode_field_into(Record& record, RecordField<Record, Member> const& field,
                                             Json const& value) {
    auto decoded = decode_value<Member>(value);
    if (!decoded) return std::move(decoded).error();
    record.*(field.member) = std::move(*decoded);
    return std::nullopt;
}

template <typename T>
std::expected<T, std::string> decode_record_object(Json const& object) {
    constexpr auto const& fields = RecordTraits<T>::fields;
    constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;

    T record{};
    std::array<bool, field_count> present{};
    std::optional<std::string> failure;

    // Members are taken in the object's own order, so the first bad member is
    // the one reported; members that name no field are skipped.
    for (auto const& [member_name, member_value] : object.items()) {
        visit_fields_until(fields, [&](auto const& field, std::size_t index) {
            if (field.name != member_name) return false;
            present[index] = true;
            failure = decode_field_into(record, field, member_value);
            return true;
        });
        if (failure) return std::unexpected(std::move(*failure));
    }

    // Absent fields, in field order: optional ones have no value, a required
    // one refuses the record.
    visit_fields_until(fields, [&](auto const& field, std::size_t index) {
        if (present[index]) return false;
        using Member = std::remove_cvref_t<decltype(record.*(field.member))>;
        if constexpr (is_optional_v<Member>) {
            record.*(field.member) = std::nullopt;
            return false;
        } else {
            failure = missing_field_text(field.name);
            return true;
        }
    });
    if (failure) return std::unexpected(std::move(*failure));
    return record;
}

template <typename T>
std::expected<T, std::string> decode_record_array(Json const& array) {
    constexpr auto const& fields = RecordTraits<T>::fields;
    constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;

    T record{};
    std::optional<std::string> failure;
    // Elements are decoded in order, so a bad element before the end of a
    // short array is reported rather than the short length.
    visit_fields_until(fields, [&](auto const& field, std::size_t index) {
        if (index >= array.size()) {
            failure = record_too_short_text(array.size(), RecordTraits<T>::name, field_count);
            return true;
        }
        failure = decode_field_into(record, field, array[index]);
        return failure.has_value();
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (array.size() > field_count) return std::unexpected(record_too_long_text(array.size()));
    return record;
}

template <typename T>
std::expected<T, std::string> decode_record(Json const& value) {
    if (value.is_object()) return decode_record_object<T>(value);
    if (value.is_array()) return decode_record_array<T>(value);
    return std::unexpected(invalid_type_text(value, "struct " + std::string(RecordTraits<T>::name)));
}

} // namespace detail
} // namespace lodra::commands
