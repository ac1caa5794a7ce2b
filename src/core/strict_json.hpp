// Strict reading of JSON records, for the documents whose shape we fix: the
// profile registry (an array of records) and small single-record files.
//
// nlohmann's DOM parser keeps the last of two members with the same name,
// which would let a hand-edited or damaged file silently change meaning. The
// reader here works on the parser's SAX events instead and enforces:
//   - the top level is an array of objects (read_record_array) or one object
//     (read_record);
//   - every declared member has the declared type; a member declared
//     required must be present, an optional one may be missing (absent) or
//     null where the type allows it;
//   - a declared member given twice is an error;
//   - members with other names are ignored, whatever their value;
//   - nothing but white space may follow the value.
// Errors are one line of text ending in "at line L, column C", the position
// where the reader noticed the problem (for the parser's own syntax errors,
// its message, which carries the same position).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lodra::json {

enum class FieldType {
    Text,         // a JSON string
    NullableText, // a JSON string or null
    Boolean,
    Unsigned32, // an integer from 0 to 4294967295
};

struct FieldSpec {
    std::string_view name;
    FieldType type;
    bool required;
    // For Text members: the only texts allowed, when not empty.
    std::span<std::string_view const> allowed = {};
};

// A member's value: monostate stands for null.
using FieldValue = std::variant<std::monostate, std::string, bool, std::uint32_t>;

// One value per FieldSpec, in the order of the specs; nullopt when missing.
using Record = std::vector<std::optional<FieldValue>>;

std::expected<std::vector<Record>, std::string> read_record_array(std::string_view text,
                                                                  std::span<FieldSpec const> fields);

std::expected<Record, std::string> read_record(std::string_view text, std::span<FieldSpec const> fields);

} // namespace lodra::json
