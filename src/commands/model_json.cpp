/*
 * Reads typed fields out of a parsed JSON record, giving either a value or a refusal text. A
 * record may arrive as an object or as an array of values in field order; RecordView::of checks
 * the form against a RecordShape, and field() then hides the difference from the readers. Most
 * field readers go through present_field, which settles absence and null, and then check the type
 * of what is left. The first refusal is passed up unchanged. Pointers handed out refer into the
 * JSON tree itself, so they must not be used once that tree is changed or destroyed.
 */
#include "commands/model_json.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "commands/args.hpp"

namespace lodra::commands::model_json {
namespace {

// The field's value; null (no value) for an optional field that is absent
// or null; the refusal of a required field that is absent. A required field
// given as null is returned, for its reader to refuse by type.
std::expected<Json const*, std::string> present_field(RecordView const& record, std::string_view name,
                                                      Presence presence) {
    Json const* value = record.field(name);
    if (presence == Presence::Required) {
        if (value == nullptr) return std::unexpected(missing_field_text(name));
        return value;
    }
    if (value == nullptr || value->is_null()) return nullptr;
    return value;
}

// Applies `read` to a present field; absent optional fields give nullopt.
template <typename T, typename Read>
std::expected<std::optional<T>, std::string> typed_field(RecordView const& record, std::string_view name,
                                                         Presence presence, Read read) {
    auto const value = present_field(record, name, presence);
    if (!value) return std::unexpected(value.error());
    // Two layers are tested in turn: the expected holds a refusal or a pointer, and a null pointer
    // means no value. `read` therefore runs only on a field that has a value to decode.
    if (*value == nullptr) return std::nullopt;
    auto decoded = read(**value);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    return std::optional<T>(std::move(*decoded));
}

} // namespace

std::expected<Json, std::string> read_document(std::string_view text) { return json::read_tree(text); }

std::expected<RecordView, std::string> RecordView::of(Json const& value, RecordShape const& shape) {
    if (value.is_object()) return RecordView(value, shape);
    if (!value.is_array()) return std::unexpected(invalid_type_text(value, "struct " + std::string(shape.name)));
    // With five fields and fewest_array_values of 3, arrays of 3 to 5 values pass. In an array of
    // 3, field() reports the last two fields as absent, so a required one among them is still
    // refused later.
    if (value.size() < shape.fewest_array_values)
        return std::unexpected(record_too_short_text(value.size(), shape.name, shape.fields.size()));
    if (value.size() > shape.fields.size()) return std::unexpected(record_too_long_text(value.size()));
    return RecordView(value, shape);
}

// An object is searched by key, an array by the position of `name` in the shape's field list, so
// reordering that list changes which array value each name reads. A null pointer means absent; a
// JSON null that is present comes back as a pointer to it.
Json const* RecordView::field(std::string_view name) const {
    if (value_->is_object()) {
        auto const found = value_->find(name);
        return found == value_->end() ? nullptr : &*found;
    }
    auto const& fields = shape_->fields;
    auto const position = std::ranges::find(fields, name);
    auto const index = static_cast<std::size_t>(position - fields.begin());
    if (position == fields.end() || index >= value_->size()) return nullptr;
    return &(*value_)[index];
}

std::expected<std::string, std::string> as_text(Json const& value) { return decode_value<std::string>(value); }

std::expected<std::int64_t, std::string> as_integer(Json const& value) { return decode_value<std::int64_t>(value); }

std::expected<LooseInt, std::string> as_loose_int(Json const& value) {
    // Text is kept as it stands, not parsed: "12" stays a string while 12 becomes an integer.
    // 12.5, true and null are refused.
    if (value.is_string()) return LooseInt(value.get<std::string>());
    if (auto const integer = exact_integer(value)) return LooseInt(*integer);
    return std::unexpected(std::string(kLooseIntMismatch));
}

std::expected<std::optional<std::string>, std::string> text_field(RecordView const& record, std::string_view name,
                                                                  Presence presence) {
    return typed_field<std::string>(record, name, presence, as_text);
}

std::expected<std::optional<std::int64_t>, std::string> integer_field(RecordView const& record, std::string_view name,
                                                                      Presence presence) {
    return typed_field<std::int64_t>(record, name, presence, as_integer);
}

std::expected<std::optional<double>, std::string> number_field(RecordView const& record, std::string_view name,
                                                               Presence presence) {
    return typed_field<double>(record, name, presence, [](Json const& value) -> std::expected<double, std::string> {
        // Whole numbers pass too, so 3 reads as 3.0; integers beyond 2^53 may be rounded to the
        // nearest double.
        if (!value.is_number()) return std::unexpected(invalid_type_text(value, "f64"));
        return value.get<double>();
    });
}

std::expected<std::optional<LooseInt>, std::string> loose_int_field(RecordView const& record, std::string_view name,
                                                                    Presence presence) {
    return typed_field<LooseInt>(record, name, presence, as_loose_int);
}

std::expected<Json const*, std::string> array_field(RecordView const& record, std::string_view name,
                                                    Presence presence) {
    auto const value = present_field(record, name, presence);
    // Passes on a refusal or a no-value result as it is, which leaves a real element for the type
    // check below.
    if (!value || *value == nullptr) return value;
    if (!(*value)->is_array()) return std::unexpected(invalid_type_text(**value, "a sequence"));
    return value;
}

std::expected<Json const*, std::string> any_field(RecordView const& record, std::string_view name, Presence presence) {
    // Skips present_field so that an optional null is not folded into absence: the caller gets a
    // null pointer for a missing key, but a pointer to the JSON null for a given one.
    Json const* value = record.field(name);
    if (value == nullptr && presence == Presence::Required) return std::unexpected(missing_field_text(name));
    return value;
}

std::optional<std::int64_t> exact_integer(Json const& value) {
    // This test must come first, because is_number_integer is also true for unsigned values and
    // the plain conversion would turn 9223372036854775808 into a negative number. Floats give no
    // value, even 5.0.
    if (value.is_number_unsigned()) {
        auto const unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(unsigned_value);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
    // from_chars takes a leading "-" but not "+"; a "+" followed by another
    // sign must still be refused.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    auto const* const end = text.data() + text.size();
    auto const [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be used up: "+7" gives 7, while "7a", " 7", an empty text, a lone "+"
    // and values outside the 64-bit range give no value.
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

} // namespace lodra::commands::model_json
