// Value descriptions, the detail and refusal texts, and the decoders of the
// kinds that need no template (text, boolean, the integer widths, untyped
// JSON and the two sign-in enumerations).
#include "commands/args.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"

namespace lodra::commands {

namespace {

// The shortest digits that read back as the same double, written out in
// plain decimal (never with an exponent), and with ".0" after an integral
// value so that 5.0 cannot pass for the integer 5. Large values keep their
// shortest digits padded with zeros: 2^64 is 18446744073709552000.0.
std::string format_float(double number) {
    // The longest output in shortest form, such as -2.2250738585072014e-308, takes 24 characters,
    // so to_chars cannot run out of the 64 and its error code needs no check.
    std::array<char, 64> buffer{};
    // Infinities and NaN are written as words without an exponent mark, so they must leave before
    // the split below, which relies on finding an 'e'.
    if (!std::isfinite(number)) {
        auto const written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        return std::string(buffer.data(), written.ptr);
    }
    // Scientific form gives the digits and the exponent apart: "-1.5e-07".
    auto const written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::scientific);
    std::string_view scientific(buffer.data(), written.ptr);
    std::string text;
    // The sign is set aside first, so that it ends up before the "0." or the padding and is not
    // counted as a digit. Negative zero keeps it and becomes "-0.0".
    if (scientific.front() == '-') {
        text = "-";
        scientific.remove_prefix(1);
    }
    auto const exponent_mark = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, exponent_mark)) {
        if (c != '.') digits += c;
    }
    std::string_view exponent_text = scientific.substr(exponent_mark + 1);
    // from_chars accepts a leading minus but no plus; with the plus left in, parsing would fail
    // and the exponent would stay 0.
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Digits before the decimal point; zero or less for values below 1.
    long const integral_digits = exponent + 1L;
    auto const digit_count = static_cast<long>(digits.size());
    // The point falls before all the digits. For 1.5e-07 the digits are "15" and integral_digits
    // is -6, so six zeros follow "0." and the result is 0.00000015.
    if (integral_digits <= 0) {
        text += "0." + std::string(static_cast<std::size_t>(-integral_digits), '0') + digits;
    } else if (integral_digits >= digit_count) {
        // The point falls at or after the last digit. 5e+00 needs no padding and gives "5.0"; 2^64
        // has 17 digits and exponent 19, so three zeros are added.
        text += digits + std::string(static_cast<std::size_t>(integral_digits - digit_count), '0') + ".0";
    } else {
        // The point falls among the digits: 1.25e+01 has the digits "125" and two integral digits,
        // which gives "12.5".
        text += digits.substr(0, static_cast<std::size_t>(integral_digits)) + "." +
                digits.substr(static_cast<std::size_t>(integral_digits));
    }
    return text;
}

// A JSON integer may be held as unsigned or signed, so both forms are read at full 64-bit width
// and then tested against the target type. Out of range is an invalid value, a non-integer an
// invalid type: for i32, 3000000000 gives "invalid value: integer `3000000000`, expected i32",
// while 5.0 gives "invalid type: floating point `5.0`, expected i32".
template <typename Integer>
std::expected<Integer, std::string> decode_integer(Json const& value, std::string_view expected) {
    switch (value.type()) {
    case Json::value_t::number_unsigned: {
        auto const number = value.get<std::uint64_t>();
        // in_range compares by mathematical value, without the sign conversions of a plain
        // comparison, so the cast after it cannot change the number.
        if (std::in_range<Integer>(number)) return static_cast<Integer>(number);
        break;
    }
    case Json::value_t::number_integer: {
        auto const number = value.get<std::int64_t>();
        if (std::in_range<Integer>(number)) return static_cast<Integer>(number);
        break;
    }
    default: return std::unexpected(invalid_type_text(value, expected));
    }
    return std::unexpected(invalid_value_text(describe_value(value), expected));
}

constexpr std::string_view kLoginIntentExpected = "internally tagged enum LoginIntent";
constexpr std::string_view kLoginIntentTag = "kind";
constexpr std::string_view kSourceDatasetIdField = "source_dataset_id";

// The variant name held by a tag or by the key of a one-member object.
std::expected<std::string, std::string> variant_name(Json const& value) {
    // A tag of the wrong type gets its own text, for example "invalid type: integer `5`, expected
    // variant identifier", and is not taken for an unknown variant.
    if (!value.is_string()) return std::unexpected(invalid_type_text(value, "variant identifier"));
    return value.get<std::string>();
}

} // namespace

// ---------------------------------------------------------------------------
// Texts.

std::string describe_value(Json const& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    // Signed and unsigned storage share the word "integer", so the text does not reveal how the
    // number was held.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case Json::value_t::string: return "string " + json::quote(value.get_ref<std::string const&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
    }
    // Neither comes out of the JSON reader; name them rather than crash.
    return "bytes";
}

std::string invalid_type_text(Json const& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

std::string invalid_value_text(std::string_view description, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", description, expected);
}

std::string missing_field_text(std::string_view field) { return fmt::format("missing field `{}`", field); }

std::string unknown_variant_text(std::string_view name, std::initializer_list<std::string_view> variants) {
    std::string text = fmt::format("unknown variant `{}`, expected ", name);
    std::size_t index = 0;
    for (std::string_view variant : variants) {
        // The separator goes before every variant but the first, and the last one gets " or ":
        // three variants read "`A`, `B` or `C`", a single one just "`A`".
        if (index > 0) text += index + 1 == variants.size() ? " or " : ", ";
        text += fmt::format("`{}`", variant);
        ++index;
    }
    return text;
}

std::string record_too_short_text(std::size_t length, std::string_view record, std::size_t count) {
    return fmt::format("invalid length {}, expected struct {} with {} {}", length, record, count,
                       count == 1 ? "element" : "elements");
}

// The length is that of the whole array, not the position of the first surplus element: four
// values for a three-field record report 4.
std::string record_too_long_text(std::size_t length) {
    return fmt::format("invalid length {}, expected fewer elements in array", length);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

// The text names the key before the command, while the parameters come the other way round. Both
// are string views, so swapped arguments would compile and only show in the reply.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string state_not_managed_text(std::string_view command, std::string_view key) {
    return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
                       "this command",
                       key, command);
}

// ---------------------------------------------------------------------------
// Decoders.

namespace detail {

std::string_view sequence_expected_word() { return "a sequence"; }

// The std::type_identity parameter carries no data; it selects the overload, which a return type
// alone cannot do. decode_value passes it for each kind that is not an optional, a list or a
// declared record, so a new scalar kind needs its own overload here and in the header.
std::expected<std::string, std::string> decode_scalar(Json const& value, std::type_identity<std::string>) {
    if (!value.is_string()) return std::unexpected(invalid_type_text(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> decode_scalar(Json const& value, std::type_identity<bool>) {
    if (!value.is_boolean()) return std::unexpected(invalid_type_text(value, "a boolean"));
    return value.get<bool>();
}

std::expected<std::int64_t, std::string> decode_scalar(Json const& value, std::type_identity<std::int64_t>) {
    return decode_integer<std::int64_t>(value, "i64");
}

std::expected<std::int32_t, std::string> decode_scalar(Json const& value, std::type_identity<std::int32_t>) {
    return decode_integer<std::int32_t>(value, "i32");
}

std::expected<std::uint32_t, std::string> decode_scalar(Json const& value, std::type_identity<std::uint32_t>) {
    return decode_integer<std::uint32_t>(value, "u32");
}

std::expected<std::uint64_t, std::string> decode_scalar(Json const& value, std::type_identity<std::uint64_t>) {
    return decode_integer<std::uint64_t>(value, "usize");
}

// This cannot fail. A member holding null reaches the command as a JSON null, while an absent
// member is still refused by decode_command_arg.
std::expected<Json, std::string> decode_scalar(Json const& value, std::type_identity<Json>) { return value; }

// An object whose member `kind` names the variant; Migrate also needs the
// text member `source_dataset_id`. Other members are ignored.
std::expected<LoginIntent, std::string> decode_scalar(Json const& value, std::type_identity<LoginIntent>) {
    if (!value.is_object()) return std::unexpected(invalid_type_text(value, kLoginIntentExpected));

    auto const tag = value.find(kLoginIntentTag);
    if (tag == value.end()) return std::unexpected(missing_field_text(kLoginIntentTag));
    auto const name = TRY(variant_name(*tag));

    // Login returns before source_dataset_id is looked up, so a wrong value in that member does
    // not matter here. An unknown name is likewise reported before a missing source.
    if (name == "Login") return LoginIntent{.kind = LoginIntent::Kind::Login, .source_dataset_id = {}};
    if (name != "Migrate") return std::unexpected(unknown_variant_text(name, {"Login", "Migrate"}));

    auto const source = value.find(kSourceDatasetIdField);
    if (source == value.end()) return std::unexpected(missing_field_text(kSourceDatasetIdField));
    // Going through decode_value gives the usual text detail, so a null source reads "invalid
    // type: null, expected a string".
    auto source_dataset_id = TRY(decode_value<std::string>(*source));
    return LoginIntent{.kind = LoginIntent::Kind::Migrate, .source_dataset_id = std::move(source_dataset_id)};
}

// The variant's name as a string, or an object with exactly one member named
// after the variant and holding null.
std::expected<AuthorizeEntry, std::string> decode_scalar(Json const& value, std::type_identity<AuthorizeEntry>) {
    // Both accepted forms are reduced to a name and an optional content: a bare string is its own
    // name and leaves content null, while an object supplies its key and its member's value.
    Json const* name = &value;
    Json const* content = nullptr;
    // Declared outside the branch because name may point at it until the comparisons below are
    // done.
    Json key_holder;
    if (value.is_object()) {
        // An empty object and one with several members get the same text, since neither names one
        // variant.
        if (value.size() != 1) return std::unexpected(invalid_value_text("map", "map with a single key"));
        key_holder = value.begin().key();
        name = &key_holder;
        content = &value.begin().value();
    } else if (!value.is_string()) {
        return std::unexpected(invalid_type_text(value, "string or map"));
    }

    // The name is judged before the content: {"Other": 5} is reported as an unknown variant,
    // {"SignIn": 5} as "invalid type: integer `5`, expected unit".
    AuthorizeEntry entry;
    // get_ref throws on anything but a string; both ways to this line guarantee one, as an object
    // key is text and other types were refused above.
    auto const& text = name->get_ref<std::string const&>();
    if (text == "SignIn") {
        entry = AuthorizeEntry::SignIn;
    } else if (text == "SignUp") {
        entry = AuthorizeEntry::SignUp;
    } else {
        return std::unexpected(unknown_variant_text(text, {"SignIn", "SignUp"}));
    }
    // Neither variant carries data, so the member may hold nothing but null.
    if (content != nullptr && !content->is_null()) return std::unexpected(invalid_type_text(*content, "unit"));
    return entry;
}

} // namespace detail
} // namespace lodra::commands
