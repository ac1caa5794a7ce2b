// Strict reading of JSON records, for the documents whose shape we fix: the
// profile registry (an array of records), small single-record files, and
// records holding arrays of records (the vehicle catalog's files and the
// vehicle database's replies).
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

#include "core/json.hpp"

namespace lodra::json {

enum class FieldType {
    Text,         // a JSON string
    NullableText, // a JSON string or null
    Boolean,
    Unsigned32,  // an integer from 0 to 4294967295
    Signed64,    // an integer from -2^63 to 2^63-1
    RecordArray, // an array of objects, each read by `elements`
};

struct FieldSpec {
    std::string_view name;
    FieldType type;
    bool required;
    // For Text members: the only texts allowed, when not empty.
    std::span<std::string_view const> allowed = {};
    // For RecordArray members: the members of each element.
    std::span<FieldSpec const> elements = {};
};

struct RecordList;

// A member's value: monostate stands for null.
using FieldValue = std::variant<std::monostate, std::string, bool, std::uint32_t, std::int64_t, RecordList>;

// One value per FieldSpec, in the order of the specs; nullopt when missing.
using Record = std::vector<std::optional<FieldValue>>;

// The value of a RecordArray member: its elements in order.
struct RecordList {
    std::vector<Record> records;
};

std::expected<std::vector<Record>, std::string> read_record_array(std::string_view text,
                                                                  std::span<FieldSpec const> fields);

std::expected<Record, std::string> read_record(std::string_view text, std::span<FieldSpec const> fields);

// ---------------------------------------------------------------------------
// Nested documents (a record holding lists of records, as a budget template
// does). read_tree reads the whole document under the same rules: a member
// given twice in any object is an error, and nothing but white space may
// follow the value. Integers stay integers (1.0 is a fractional number,
// never 1). The typed member readers below then check each record's members;
// members they are not asked for are ignored.

std::expected<Json, std::string> read_tree(std::string_view text);

enum class Presence { Required, Optional };

// A string member; nullopt when optional and absent or null.
std::expected<std::optional<std::string>, std::string> text_member(Json const& object, std::string_view name,
                                                                   Presence presence);
// An integer member within the signed 32-bit or 64-bit range (bits 32 or
// 64); nullopt when optional and absent or null.
std::expected<std::optional<std::int64_t>, std::string> signed_member(Json const& object, std::string_view name,
                                                                      int bits, Presence presence);
// An array member (required): the array itself.
std::expected<Json const*, std::string> array_member(Json const& object, std::string_view name);

} // namespace lodra::json
