// Reading JSON that a language model wrote: tool calls, tool parameters,
// statement transactions, insight cards.
//
// A model's JSON is untrusted input whose shape we fix, so the reader is
// strict where a lenient one would change meaning, and forgiving only where a
// caller says so:
//   - the document is read by json::read_tree: a member given twice in any
//     object and anything but white space after the value are refused, and
//     integers stay integers (1.0 is a fractional number);
//   - a record is an object whose members carry the field names (other
//     members are ignored), or an array holding the field values in field
//     order, of exactly as many values as the record has fields (a record may
//     allow its trailing optional fields to be left out of the array);
//   - an integer field takes only a JSON integer within the signed 64-bit
//     range; a text field takes only a JSON string; an optional field may be
//     absent or null;
//   - a LooseInt field takes a JSON integer (signed 64-bit) or a JSON string,
//     and nothing else.
// Error texts use the same words as the command arguments (commands/args.hpp)
// so that a refusal reads alike wherever a record is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"
#include "core/strict_json.hpp"

namespace lodra::commands::model_json {

using json::Presence;

// The fixed refusal of a value that is neither an integer nor a text.
inline constexpr std::string_view kLooseIntMismatch = "data did not match any variant of untagged enum LooseInt";

// Reads the whole text as one JSON value (see above); the error is one line.
std::expected<Json, std::string> read_document(std::string_view text);

// The shape of a record: its name (for error texts) and its field names in
// order. `fewest_array_values` is the shortest array form accepted; by
// default every field must be given.
struct RecordShape {
    std::string_view name;
    std::span<std::string_view const> fields;
    std::size_t fewest_array_values = fields.size();
};

// One record of a document, in either form, with its fields looked up by
// name. It refers into the document, which must outlive it.
class RecordView {
public:
    // Refuses a value that is neither an object nor an array of an accepted
    // length.
    static std::expected<RecordView, std::string> of(Json const& value, RecordShape const& shape);

    // The field's value, or null when it is absent (a JSON null is returned
    // as itself). `name` must be one of the shape's fields.
    Json const* field(std::string_view name) const;

private:
    RecordView(Json const& value, RecordShape const& shape) : value_(&value), shape_(&shape) {}

    Json const* value_;
    RecordShape const* shape_;
};

// A value given either as an integer or as a text, kept as given.
using LooseInt = std::variant<std::int64_t, std::string>;

// Typed field readers. For Presence::Optional, absent and null give nullopt;
// for Presence::Required both are refused as a missing field.
std::expected<std::optional<std::string>, std::string> text_field(RecordView const& record, std::string_view name,
                                                                  Presence presence);
std::expected<std::optional<std::int64_t>, std::string> integer_field(RecordView const& record, std::string_view name,
                                                                      Presence presence);
// Any JSON number (integer or fractional), as a double.
std::expected<std::optional<double>, std::string> number_field(RecordView const& record, std::string_view name,
                                                               Presence presence);
std::expected<std::optional<LooseInt>, std::string> loose_int_field(RecordView const& record, std::string_view name,
                                                                    Presence presence);
// An array field: the array itself.
std::expected<Json const*, std::string> array_field(RecordView const& record, std::string_view name, Presence presence);
// Any JSON value, null included; refused only when required and absent.
std::expected<Json const*, std::string> any_field(RecordView const& record, std::string_view name, Presence presence);

// Single values, for the elements of arrays (an array of texts, of integers).
std::expected<std::string, std::string> as_text(Json const& value);
std::expected<std::int64_t, std::string> as_integer(Json const& value);
std::expected<LooseInt, std::string> as_loose_int(Json const& value);

// A JSON integer within the signed 64-bit range; nullopt for anything else.
// The forgiving readings of model parameters start from this.
std::optional<std::int64_t> exact_integer(Json const& value);

// A text holding a signed 64-bit decimal number: an optional "+" or "-" and
// one or more digits, nothing else (no blanks); nullopt when it does not read
// or is out of range.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

} // namespace lodra::commands::model_json
