/*
 * Decodes one command argument at a time and compares either the value or the whole refusal text.
 * A table row names a Kind; decode_case builds the payload and maps the Kind to a C++ type,
 * decode_and_write decodes and turns the value back into JSON through as_json, and the
 * parameterized test compares the result. The sample records reach the decoder through
 * RecordTraits specializations, which must be declared before the code that decodes those types.
 * The tests after the table call the JSON parser, describe_value and decode_value directly.
 */
#include "commands/args.hpp"

#include <gtest/gtest.h>

namespace lodra::commands {
namespace {

// Small records standing in for the domains' input records.
struct AllocationRow {
    // Not optional, so an object without this key is refused with "missing field `project_id`".
    // The spelling `projectId` counts as missing too.
    std::int64_t project_id = 0;
    std::string note;
    // In object form this may be left out or null. In array form its place must be filled:
    // [1,"a",null] decodes, while [1,"a"] is refused for its length of 2.
    std::optional<std::int64_t> amount_cents;
};

struct OneFieldRow {
    // The range check reaches members of records: {"day":2147483648} is one above the i32 maximum
    // and is refused with the same words as a plain argument.
    std::int32_t day = 0;
};

// The default of 10 makes two outcomes distinguishable for an absent key. A decoder that left the
// member untouched would give 10; one that clears it gives no value.
struct DefaultedRow {
    std::optional<std::int64_t> limit = 10;
};

// Combines a plain member, a list of records and an optional record, so that decoding has to go
// down through each of these.
struct NestedInput {
    std::string name;
    // An empty list is accepted, but leaving the member out is not: {"name":"n"} gives "missing
    // field `rows`".
    std::vector<AllocationRow> rows;
    // Absent and null both mean no record. An empty array does not: it is read as the array form
    // of OneFieldRow and refused for length 0.
    std::optional<OneFieldRow> single;
};

} // namespace
} // namespace lodra::commands

// The test records' descriptions live beside the primary template.
namespace lodra {

using commands::AllocationRow;
using commands::DefaultedRow;
using commands::NestedInput;
using commands::OneFieldRow;

// A specialization has to be declared in a namespace that encloses the primary template, which is
// why the file leaves lodra::commands here and brings the record names in with using declarations.
template <>
struct RecordTraits<AllocationRow> {
    // This text appears in refusals, as in "expected struct AllocationRow with 3 elements", so
    // changing it changes what the table must expect.
    static constexpr std::string_view name = "AllocationRow";
    // The order of the fields is part of the contract. In array form the values are matched by
    // position, so [1,"a",5] sets project_id to 1, note to "a" and amount_cents to 5. The number
    // of entries also gives the 3 in the length refusal.
    static constexpr auto fields =
        std::make_tuple(field("project_id", &AllocationRow::project_id), field("note", &AllocationRow::note),
                        field("amount_cents", &AllocationRow::amount_cents));
};

template <>
struct RecordTraits<OneFieldRow> {
    static constexpr std::string_view name = "OneFieldRow";
    // A single field is still wrapped in a tuple, because as_json walks the fields with
    // std::apply.
    static constexpr auto fields = std::make_tuple(field("day", &OneFieldRow::day));
};

template <>
struct RecordTraits<DefaultedRow> {
    static constexpr std::string_view name = "DefaultedRow";
    // The entry holds a name and a pointer to the member and says nothing of the default 10, which
    // exists in the struct alone.
    static constexpr auto fields = std::make_tuple(field("limit", &DefaultedRow::limit));
};

template <>
struct RecordTraits<NestedInput> {
    static constexpr std::string_view name = "NestedInput";
    // The pointers carry the member types, and these choose the decoding for each member: a
    // string, a list of AllocationRow and an optional OneFieldRow.
    static constexpr auto fields = std::make_tuple(field("name", &NestedInput::name), field("rows", &NestedInput::rows),
                                                   field("single", &NestedInput::single));
};

} // namespace lodra

namespace lodra::commands {
namespace {

// ---------------------------------------------------------------------------
// Decoded values written back as JSON, so one table column can hold any kind.
// An optional without a value is written as null.

Json as_json(std::string const& value) { return value; }
// Needed although the integer overloads would accept a bool: it would be promoted to int, and true
// would be written as 1.
Json as_json(bool value) { return value; }
Json as_json(std::int64_t value) { return value; }
Json as_json(std::int32_t value) { return value; }
Json as_json(std::uint32_t value) { return value; }
// Large counts need the unsigned type. Through a signed 64-bit value, 18446744073709551615 would
// come out as -1.
Json as_json(std::uint64_t value) { return value; }
// Passes an untyped value on as it was parsed, so the number 5.0 stays a floating point value and
// is written as 5.0 again.
Json as_json(Json const& value) { return value; }

// The source is written for Migrate alone. A Login that was sent with a `source_dataset_id` is
// therefore expected as {"kind":"Login"}, and such a row shows that the extra member is accepted.
Json as_json(LoginIntent const& intent) {
    if (intent.kind == LoginIntent::Kind::Login) return Json{{"kind", "Login"}};
    return Json{{"kind", "Migrate"}, {"source_dataset_id", intent.source_dataset_id}};
}

// Two values are assumed: whatever is not SignIn is written as "SignUp", so a further enumerator
// would need its own branch here.
Json as_json(AuthorizeEntry entry) { return entry == AuthorizeEntry::SignIn ? "SignIn" : "SignUp"; }

// Declared ahead because the optional and list overloads below call it for their contents, while
// its definition calls them for its members.
template <DeclaredRecord R>
Json as_json(R const& record);

template <typename K>
Json as_json(std::optional<K> const& value) {
    // Wrapping nullptr gives both branches the type Json, which the conditional operator needs. A
    // row whose key is absent and one whose value is null can then both expect the text "null".
    return value ? as_json(*value) : Json(nullptr);
}

template <typename K>
Json as_json(std::vector<K> const& list) {
    // The value starts as an array on purpose. A default-built Json is null, and an empty list
    // would then be written as "null" where its row expects "[]".
    Json array = Json::array();
    for (auto const& element : list) array.push_back(as_json(element));
    return array;
}

template <DeclaredRecord R>
Json as_json(R const& record) {
    Json object = Json::object();
    // Expands to one assignment for each field, left to right. The type of the member picks the
    // overload, so a list or record inside a record is written by the same functions: `rows` goes
    // to the list overload, which comes back here for each AllocationRow.
    std::apply([&](auto const&... each) { ((object[std::string(each.name)] = as_json(record.*(each.member))), ...); },
               RecordTraits<R>::fields);
    return object;
}

// ---------------------------------------------------------------------------
// The table.

enum class Kind {
    // The key must match in case, so "Merchant" leaves `merchant` missing. A null is refused as a
    // wrong type, with a different text from that of a missing key.
    Text,
    // A payload that is not an object, such as [1], counts as one without the key and gives no
    // value. A value of the wrong type is still refused: 7 does not turn into text or into no
    // value.
    OptionalText,
    // Nothing is converted: 0, 1 and the text "true" are refused as wrong types.
    Boolean,
    // The refusal has two forms. 9223372036854775808 is parsed as an unsigned integer and refused
    // as an "invalid value", while -9223372036854775809 fits no integer type, is parsed as
    // floating point and refused as an "invalid type". 5.0 and 1e2 are refused as well, although
    // their values are whole.
    I64,
    // A misspelled key passes silently here: {"accountId":3} decodes to no value, where the
    // required kind would refuse it as missing.
    OptionalI64,
    // The rows test both edges: 2147483647 and -2147483648 decode, and one step beyond either is
    // an "invalid value", since the number is still an integer.
    I32,
    // A negative number is an integer outside the range, so -1 gives "invalid value" and not
    // "invalid type".
    U32,
    // Decoded as an unsigned 64-bit integer but called "usize" in refusals. One above its maximum,
    // 18446744073709551616, has already become floating point in the parser and is refused as a
    // wrong type.
    Usize,
    // Decoding stops at the first bad element: [3,"x",true] reports the string and says nothing of
    // the boolean. An object with numbered keys does not pass for a list.
    ListOfI64,
    // In array form the elements are decoded before the length is judged: [["x"]] reports the
    // string where an i64 belongs, not the length of 1. An element too many gives other words than
    // one too few, "expected fewer elements in array".
    ListOfRecords,
    // Keeps an empty list apart from none: [] decodes to a list without elements, while an absent
    // key or null gives no list.
    OptionalListOfRecords,
    // {"day":3} and [3] give the same record. A missing `input` is refused as a missing key of the
    // command, while null is refused as a wrong type that names the struct.
    OneFieldRecord,
    // The array form works at both levels, so ["n",[],null] is a complete input. A failure deep
    // inside is reported without the path to it: a bad project_id says just that an i64 was
    // expected.
    NestedRecord,
    // Null is a real value for this kind, where the optional kinds take it for no value.
    UntypedJson,
    // The tag may stand anywhere in the object, members that the variant does not use are ignored,
    // and the variant names are matched in exact case. A Migrate needs its source as a string; the
    // empty string is accepted, null is not.
    OptionalLoginIntent,
    // Shows what the optional wrapper changes: without it, null is no longer taken for "no intent"
    // but is refused as a wrong type.
    RequiredLoginIntent,
    // Accepts a name as a string or as an object with that name as its one key and null as the
    // value. {"SignIn":5} fails on the value, while an empty object and one with two keys both
    // fail on the number of keys.
    Entry,
};

// This text is not valid JSON, so it cannot be mistaken for a payload that a row means to send.
constexpr std::string_view kBytesPayload = "<bytes>";

// ok() and refused() build the rows, and each leaves one of the two outcome fields empty. The
// fields are views that own nothing, so rows must be given string literals or other text that
// lasts for the whole run.
struct ArgCase {
    Kind kind;
    // Goes into the refusal text. It is not looked up here, so a row works whether or not a
    // command of this name takes such an argument.
    std::string_view command;
    std::string_view key;
    std::string_view payload; // JSON text, or kBytesPayload
    // Parsed and written again before the comparison, so spacing in this text makes no difference.
    std::string_view decoded; // JSON text of the decoded value; empty when refused
    std::string_view refusal; // the whole refusal text; empty when decoded
};

// The empty refusal it leaves behind is what marks the row as one that must decode.
constexpr ArgCase ok(Kind kind, std::string_view command, std::string_view key, std::string_view payload,
                     std::string_view decoded) {
    return {kind, command, key, payload, decoded, {}};
}

// Needs a text that is not empty: with an empty one the test would take the row for one that must
// decode.
constexpr ArgCase refused(Kind kind, std::string_view command, std::string_view key, std::string_view payload,
                          std::string_view refusal) {
    return {kind, command, key, payload, {}, refusal};
}

// The caller chooses T from the row's Kind. Decoded values of different types all leave as compact
// JSON text, and refusals leave as the error, so one test body can judge every row.
template <typename T>
std::expected<std::string, std::string> decode_and_write(ArgCase const& c, Payload const& payload) {
    auto decoded = decode_command_arg<T>(c.command, c.key, payload);
    if (!decoded) return std::unexpected(decoded.error());
    return as_json(*decoded).dump();
}

std::expected<std::string, std::string> decode_case(ArgCase const& c) {
    // The marker has to be recognised before the parser sees it, because Json::parse throws on
    // text that is not JSON. Other rows throw as well if their payload is malformed, so a typo
    // fails the test and does not pass as a refusal.
    Payload const payload = c.payload == kBytesPayload ? Payload::bytes({std::byte{0x7b}, std::byte{0x7d}})
                                                       : Payload(Json::parse(c.payload));
    // There is no default label, so a compiler that checks switches over enums can point out a
    // Kind added without a case.
    switch (c.kind) {
    case Kind::Text: return decode_and_write<std::string>(c, payload);
    case Kind::OptionalText: return decode_and_write<std::optional<std::string>>(c, payload);
    case Kind::Boolean: return decode_and_write<bool>(c, payload);
    case Kind::I64: return decode_and_write<std::int64_t>(c, payload);
    case Kind::OptionalI64: return decode_and_write<std::optional<std::int64_t>>(c, payload);
    case Kind::I32: return decode_and_write<std::int32_t>(c, payload);
    case Kind::U32: return decode_and_write<std::uint32_t>(c, payload);
    case Kind::Usize: return decode_and_write<std::uint64_t>(c, payload);
    case Kind::ListOfI64: return decode_and_write<std::vector<std::int64_t>>(c, payload);
    case Kind::ListOfRecords: return decode_and_write<std::vector<AllocationRow>>(c, payload);
    case Kind::OptionalListOfRecords: return decode_and_write<std::optional<std::vector<AllocationRow>>>(c, payload);
    case Kind::OneFieldRecord: return decode_and_write<OneFieldRow>(c, payload);
    case Kind::NestedRecord: return decode_and_write<NestedInput>(c, payload);
    case Kind::UntypedJson: return decode_and_write<Json>(c, payload);
    case Kind::OptionalLoginIntent: return decode_and_write<std::optional<LoginIntent>>(c, payload);
    case Kind::RequiredLoginIntent: return decode_and_write<LoginIntent>(c, payload);
    case Kind::Entry: return decode_and_write<AuthorizeEntry>(c, payload);
    }
    // Reached when no case matches. The text comes back as a refusal and matches no row's
    // expectation, so the test fails and prints it.
    return std::unexpected("unknown kind in the test table");
}

class ArgsDecoding : public ::testing::TestWithParam<ArgCase> {};

// The refusal is compared as a whole and not by a part of it, so the command and key names and the
// choice between "invalid type" and "invalid value" are all checked.
TEST_P(ArgsDecoding, DecodesOrRefusesWithTheExactText) {
    auto const& c = GetParam();
    auto const result = decode_case(c);
    // An empty refusal text decides that the row must decode; the row's Kind plays no part in
    // this.
    if (c.refusal.empty()) {
        // Has to stop the test on failure, because reading the value of a result that holds an
        // error is undefined.
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, Json::parse(c.decoded).dump());
    } else {
        // The message reads *result, which is valid here: it is evaluated when the assertion
        // fails, and that is when a value is present.
        ASSERT_FALSE(result) << "decoded as " << *result;
        EXPECT_EQ(result.error(), c.refusal);
    }
}

// Raw strings keep the payloads readable; the refusal texts are byte for byte
// what the page receives.
INSTANTIATE_TEST_SUITE_P(
    ArgsTable, ArgsDecoding,
    ::testing::Values(
        // Text, with every value description in a refusal.
        ok(Kind::Text, "create_expense", "merchant", R"({"merchant":"Café \"Bean\""})", R"("Café \"Bean\"")"),
        ok(Kind::Text, "create_expense", "merchant", R"({"merchant":""})", R"("")"),
        refused(Kind::Text, "create_expense", "merchant", R"({"merchant":null})",
                "invalid args `merchant` for command `create_expense`: invalid type: null, expected a string"),
        refused(
            Kind::Text, "create_expense", "merchant", R"({"merchant":true})",
            "invalid args `merchant` for command `create_expense`: invalid type: boolean `true`, expected a string"),
        refused(Kind::Text, "create_expense", "merchant", R"({"merchant":5})",
                "invalid args `merchant` for command `create_expense`: invalid type: integer `5`, expected a string"),
        refused(Kind::Text, "create_expense", "merchant", R"({"merchant":-5})",
                "invalid args `merchant` for command `create_expense`: invalid type: integer `-5`, expected a string"),
        refused(Kind::Text, "create_expense", "merchant", R"({"merchant":["a"]})",
                "invalid args `merchant` for command `create_expense`: invalid type: sequence, expected a string"),
        refused(Kind::Text, "create_expense", "merchant", R"({"merchant":{"a":1}})",
                "invalid args `merchant` for command `create_expense`: invalid type: map, expected a string"),
        refused(Kind::Text, "create_expense", "merchant", "{}", "command create_expense missing required key merchant"),
        refused(Kind::Text, "create_expense", "merchant", R"({"Merchant":"x"})",
                "command create_expense missing required key merchant"),
        refused(Kind::Text, "create_expense", "merchant", std::string_view(kBytesPayload),
                "command create_expense expected a value for key merchant but the IPC call used a bytes payload"),

        // Optional text: absent and null are no value, "" is a value.
        ok(Kind::OptionalText, "update_budget_category", "name", R"({"name":""})", R"("")"),
        ok(Kind::OptionalText, "update_budget_category", "name", R"({"name":"Rent"})", R"("Rent")"),
        ok(Kind::OptionalText, "update_budget_category", "name", "{}", "null"),
        ok(Kind::OptionalText, "update_budget_category", "name", R"({"name":null})", "null"),
        ok(Kind::OptionalText, "update_budget_category", "name", "[1]", "null"),
        refused(Kind::OptionalText, "update_budget_category", "name", R"({"name":7})",
                "invalid args `name` for command `update_budget_category`: invalid type: integer `7`, expected a "
                "string"),
        refused(Kind::OptionalText, "update_budget_category", "name", std::string_view(kBytesPayload),
                "command update_budget_category expected a value for key name but the IPC call used a bytes payload"),

        // Boolean: true and false only.
        ok(Kind::Boolean, "update_recurring_template", "is_active", R"({"is_active":true})", "true"),
        ok(Kind::Boolean, "update_recurring_template", "is_active", R"({"is_active":false})", "false"),
        refused(Kind::Boolean, "update_recurring_template", "is_active", R"({"is_active":0})",
                "invalid args `is_active` for command `update_recurring_template`: invalid type: integer `0`, "
                "expected a boolean"),
        refused(Kind::Boolean, "update_recurring_template", "is_active", R"({"is_active":1})",
                "invalid args `is_active` for command `update_recurring_template`: invalid type: integer `1`, "
                "expected a boolean"),
        refused(Kind::Boolean, "update_recurring_template", "is_active", R"({"is_active":"true"})",
                "invalid args `is_active` for command `update_recurring_template`: invalid type: string \"true\", "
                "expected a boolean"),

        // Signed 64-bit.
        ok(Kind::I64, "delete_asset", "id", R"({"id":7})", "7"),
        ok(Kind::I64, "delete_asset", "id", R"({"id":7,"extra":"x","more":[1,{}]})", "7"),
        ok(Kind::I64, "delete_asset", "id", R"({"id":-9223372036854775808})", "-9223372036854775808"),
        ok(Kind::I64, "delete_asset", "id", R"({"id":9223372036854775807})", "9223372036854775807"),
        refused(Kind::I64, "delete_asset", "id", R"({"id":"7"})",
                "invalid args `id` for command `delete_asset`: invalid type: string \"7\", expected i64"),
        refused(Kind::I64, "delete_asset", "id", "{}", "command delete_asset missing required key id"),
        refused(Kind::I64, "delete_asset", "id", "[7]", "command delete_asset missing required key id"),
        refused(Kind::I64, "delete_asset", "id", "null", "command delete_asset missing required key id"),
        refused(Kind::I64, "delete_asset", "id", R"({"id":9223372036854775808})",
                "invalid args `id` for command `delete_asset`: invalid value: integer `9223372036854775808`, "
                "expected i64"),
        refused(Kind::I64, "delete_asset", "id", R"({"id":5.0})",
                "invalid args `id` for command `delete_asset`: invalid type: floating point `5.0`, expected i64"),
        refused(Kind::I64, "delete_asset", "id", R"({"id":1e2})",
                "invalid args `id` for command `delete_asset`: invalid type: floating point `100.0`, expected i64"),
        refused(Kind::I64, "delete_asset", "id", R"({"id":-0.25})",
                "invalid args `id` for command `delete_asset`: invalid type: floating point `-0.25`, expected i64"),
        refused(Kind::I64, "delete_asset", "id", R"({"id":-9223372036854775809})",
                "invalid args `id` for command `delete_asset`: invalid type: floating point "
                "`-9223372036854776000.0`, expected i64"),
        refused(Kind::I64, "delete_asset", "id", R"({"id":"a\"b\\c\n\u0001é/"})",
                "invalid args `id` for command `delete_asset`: invalid type: string \"a\\\"b\\\\c\\n\\u0001é/\", "
                "expected i64"),
        refused(Kind::I64, "create_expense", "budget_category_id", R"({"budgetCategoryId":4})",
                "command create_expense missing required key budget_category_id"),

        // Optional signed 64-bit.
        ok(Kind::OptionalI64, "create_expense", "account_id", "{}", "null"),
        ok(Kind::OptionalI64, "create_expense", "account_id", R"({"account_id":null})", "null"),
        ok(Kind::OptionalI64, "create_expense", "account_id", R"({"account_id":3})", "3"),
        ok(Kind::OptionalI64, "create_expense", "account_id", R"({"accountId":3})", "null"),
        refused(Kind::OptionalI64, "create_expense", "account_id", R"({"account_id":"3"})",
                "invalid args `account_id` for command `create_expense`: invalid type: string \"3\", expected i64"),

        // Signed 32-bit: range checks of calendar values are the body's.
        ok(Kind::I32, "get_spending_breakdown", "month", R"({"year":2025,"month":13})", "13"),
        ok(Kind::I32, "get_budget_status", "month", R"({"year":2025,"month":-1})", "-1"),
        ok(Kind::I32, "get_spending_breakdown", "month", R"({"month":-2147483648})", "-2147483648"),
        ok(Kind::I32, "get_spending_breakdown", "month", R"({"month":2147483647})", "2147483647"),
        refused(Kind::I32, "get_spending_breakdown", "month", R"({"month":2147483648})",
                "invalid args `month` for command `get_spending_breakdown`: invalid value: integer `2147483648`, "
                "expected i32"),
        refused(Kind::I32, "get_spending_breakdown", "month", R"({"month":-2147483649})",
                "invalid args `month` for command `get_spending_breakdown`: invalid value: integer `-2147483649`, "
                "expected i32"),
        refused(Kind::I32, "get_spending_trends", "months", R"({"months":3000000000})",
                "invalid args `months` for command `get_spending_trends`: invalid value: integer `3000000000`, "
                "expected i32"),
        refused(Kind::I32, "get_spending_trends", "months", R"({"months":6.5})",
                "invalid args `months` for command `get_spending_trends`: invalid type: floating point `6.5`, "
                "expected i32"),

        // Unsigned 32-bit.
        ok(Kind::U32, "apply_recurring_expenses", "month", R"({"month":0})", "0"),
        ok(Kind::U32, "apply_recurring_expenses", "month", R"({"month":4294967295})", "4294967295"),
        refused(Kind::U32, "apply_recurring_expenses", "month", R"({"month":-1})",
                "invalid args `month` for command `apply_recurring_expenses`: invalid value: integer `-1`, "
                "expected u32"),
        refused(Kind::U32, "apply_recurring_expenses", "month", R"({"month":4294967296})",
                "invalid args `month` for command `apply_recurring_expenses`: invalid value: integer `4294967296`, "
                "expected u32"),
        refused(Kind::U32, "apply_recurring_expenses", "month", R"({"month":"3"})",
                "invalid args `month` for command `apply_recurring_expenses`: invalid type: string \"3\", "
                "expected u32"),

        // Unsigned 64-bit count.
        ok(Kind::Usize, "get_top_budget_categories", "limit", R"({"limit":18446744073709551615})",
           "18446744073709551615"),
        refused(Kind::Usize, "get_top_budget_categories", "limit", R"({"limit":-1})",
                "invalid args `limit` for command `get_top_budget_categories`: invalid value: integer `-1`, "
                "expected usize"),
        refused(Kind::Usize, "get_top_budget_categories", "limit", R"({"limit":18446744073709551616})",
                "invalid args `limit` for command `get_top_budget_categories`: invalid type: floating point "
                "`18446744073709552000.0`, expected usize"),

        // Lists: the first failing element's detail, without an index.
        ok(Kind::ListOfI64, "reorder_projects", "project_ids", R"({"project_ids":[]})", "[]"),
        ok(Kind::ListOfI64, "reorder_projects", "project_ids", R"({"project_ids":[3,1,2]})", "[3,1,2]"),
        refused(Kind::ListOfI64, "reorder_projects", "project_ids", R"({"project_ids":[3,1.0]})",
                "invalid args `project_ids` for command `reorder_projects`: invalid type: floating point `1.0`, "
                "expected i64"),
        refused(Kind::ListOfI64, "reorder_projects", "project_ids", R"({"project_ids":[3,"x",true]})",
                "invalid args `project_ids` for command `reorder_projects`: invalid type: string \"x\", "
                "expected i64"),
        refused(Kind::ListOfI64, "reorder_projects", "project_ids", R"({"project_ids":{"0":3}})",
                "invalid args `project_ids` for command `reorder_projects`: invalid type: map, expected a sequence"),
        refused(Kind::ListOfI64, "reorder_projects", "project_ids", R"({"project_ids":null})",
                "invalid args `project_ids` for command `reorder_projects`: invalid type: null, expected a sequence"),

        // Records in object form.
        ok(Kind::ListOfRecords, "confirm_project_allocations", "allocations",
           R"({"allocations":[{"project_id":1,"note":"a","amount_cents":500}]})",
           R"([{"project_id":1,"note":"a","amount_cents":500}])"),
        ok(Kind::ListOfRecords, "confirm_project_allocations", "allocations",
           R"({"allocations":[{"project_id":1,"note":""},{"note":"b","amount_cents":null,"project_id":2,"x":[]}]})",
           R"([{"project_id":1,"note":"","amount_cents":null},{"project_id":2,"note":"b","amount_cents":null}])"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":[{"note":"a"}]})",
                "invalid args `allocations` for command `confirm_project_allocations`: missing field `project_id`"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations",
                R"({"allocations":[{"projectId":1,"note":"a"}]})",
                "invalid args `allocations` for command `confirm_project_allocations`: missing field `project_id`"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations",
                R"({"allocations":[{"project_id":"1","note":"a"}]})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid type: string \"1\", "
                "expected i64"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations",
                R"({"allocations":[{"project_id":1,"note":"a","amount_cents":1.5}]})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid type: floating point "
                "`1.5`, expected i64"),
        // A member of the wrong type is found before a field that is missing.
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":[{"note":5}]})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid type: integer `5`, "
                "expected a string"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":[5]})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid type: integer `5`, "
                "expected struct AllocationRow"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":"x"})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid type: string \"x\", "
                "expected a sequence"),

        // Records in array form.
        ok(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":[[1,"a",5]]})",
           R"([{"project_id":1,"note":"a","amount_cents":5}])"),
        ok(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":[[1,"a",null]]})",
           R"([{"project_id":1,"note":"a","amount_cents":null}])"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":[[1,"a"]]})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid length 2, expected "
                "struct AllocationRow with 3 elements"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":[[]]})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid length 0, expected "
                "struct AllocationRow with 3 elements"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations",
                R"({"allocations":[[1,"a",null,4]]})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid length 4, expected "
                "fewer elements in array"),
        refused(Kind::ListOfRecords, "confirm_project_allocations", "allocations", R"({"allocations":[["x"]]})",
                "invalid args `allocations` for command `confirm_project_allocations`: invalid type: string \"x\", "
                "expected i64"),

        // Optional list of records.
        ok(Kind::OptionalListOfRecords, "create_vehicle", "custom_tasks", R"({"custom_tasks":[]})", "[]"),
        ok(Kind::OptionalListOfRecords, "create_vehicle", "custom_tasks", R"({"name":"Car"})", "null"),
        ok(Kind::OptionalListOfRecords, "create_vehicle", "custom_tasks", R"({"custom_tasks":null})", "null"),
        refused(Kind::OptionalListOfRecords, "create_vehicle", "custom_tasks", R"({"custom_tasks":{}})",
                "invalid args `custom_tasks` for command `create_vehicle`: invalid type: map, expected a sequence"),

        // A record of one field (the singular "element").
        ok(Kind::OneFieldRecord, "add_maintenance_task", "input", R"({"input":{"day":3}})", R"({"day":3})"),
        ok(Kind::OneFieldRecord, "add_maintenance_task", "input", R"({"input":[3]})", R"({"day":3})"),
        refused(Kind::OneFieldRecord, "add_maintenance_task", "input", R"({"input":[]})",
                "invalid args `input` for command `add_maintenance_task`: invalid length 0, expected struct "
                "OneFieldRow with 1 element"),
        refused(Kind::OneFieldRecord, "add_maintenance_task", "input", R"({"input":[3,4]})",
                "invalid args `input` for command `add_maintenance_task`: invalid length 2, expected fewer elements "
                "in array"),
        refused(Kind::OneFieldRecord, "add_maintenance_task", "input", R"({"input":null})",
                "invalid args `input` for command `add_maintenance_task`: invalid type: null, expected struct "
                "OneFieldRow"),
        refused(Kind::OneFieldRecord, "add_maintenance_task", "input", R"({"input":{"day":2147483648}})",
                "invalid args `input` for command `add_maintenance_task`: invalid value: integer `2147483648`, "
                "expected i32"),
        refused(Kind::OneFieldRecord, "add_maintenance_task", "input", "{}",
                "command add_maintenance_task missing required key input"),

        // Records inside records: the inner detail is the whole detail.
        ok(Kind::NestedRecord, "log_custom_service", "input",
           R"({"input":{"name":"n","rows":[[1,"a",null]],"single":{"day":1}}})",
           R"({"name":"n","rows":[{"project_id":1,"note":"a","amount_cents":null}],"single":{"day":1}})"),
        ok(Kind::NestedRecord, "log_custom_service", "input", R"({"input":["n",[],null]})",
           R"({"name":"n","rows":[],"single":null})"),
        refused(Kind::NestedRecord, "log_custom_service", "input",
                R"({"input":{"name":"n","rows":[{"project_id":"x","note":""}]}})",
                "invalid args `input` for command `log_custom_service`: invalid type: string \"x\", expected i64"),
        refused(Kind::NestedRecord, "log_custom_service", "input", R"({"input":{"name":"n","rows":[],"single":[]}})",
                "invalid args `input` for command `log_custom_service`: invalid length 0, expected struct "
                "OneFieldRow with 1 element"),
        refused(Kind::NestedRecord, "log_custom_service", "input", R"({"input":{"name":"n"}})",
                "invalid args `input` for command `log_custom_service`: missing field `rows`"),

        // Untyped JSON: anything, null included; only a missing member refuses.
        ok(Kind::UntypedJson, "execute_chat_action", "params", R"({"params":null})", "null"),
        ok(Kind::UntypedJson, "execute_chat_action", "params", R"({"params":{"a":[1,2.5,"x",false]}})",
           R"({"a":[1,2.5,"x",false]})"),
        ok(Kind::UntypedJson, "execute_chat_action", "params", R"({"params":5.0})", "5.0"),
        refused(Kind::UntypedJson, "execute_chat_action", "params", "{}",
                "command execute_chat_action missing required key params"),
        refused(Kind::UntypedJson, "execute_chat_action", "params", std::string_view(kBytesPayload),
                "command execute_chat_action expected a value for key params but the IPC call used a bytes payload"),

        // LoginIntent, tagged by its member `kind`.
        ok(Kind::OptionalLoginIntent, "start_login", "intent", R"({"entry":"SignIn"})", "null"),
        ok(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":null})", "null"),
        ok(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":{"kind":"Login"}})", R"({"kind":"Login"})"),
        ok(Kind::OptionalLoginIntent, "start_login", "intent",
           R"({"intent":{"kind":"Login","source_dataset_id":"x","other":1}})", R"({"kind":"Login"})"),
        ok(Kind::OptionalLoginIntent, "start_login", "intent",
           R"({"intent":{"source_dataset_id":"ds-1","kind":"Migrate","other":1}})",
           R"({"kind":"Migrate","source_dataset_id":"ds-1"})"),
        ok(Kind::OptionalLoginIntent, "start_login", "intent",
           R"({"intent":{"kind":"Migrate","source_dataset_id":""}})", R"({"kind":"Migrate","source_dataset_id":""})"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":{"kind":"Migrate"}})",
                "invalid args `intent` for command `start_login`: missing field `source_dataset_id`"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent",
                R"({"intent":{"kind":"Migrate","source_dataset_id":5}})",
                "invalid args `intent` for command `start_login`: invalid type: integer `5`, expected a string"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent",
                R"({"intent":{"kind":"Migrate","source_dataset_id":null}})",
                "invalid args `intent` for command `start_login`: invalid type: null, expected a string"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":{"source_dataset_id":"x"}})",
                "invalid args `intent` for command `start_login`: missing field `kind`"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":{"kind":"Logout"}})",
                "invalid args `intent` for command `start_login`: unknown variant `Logout`, expected `Login` or "
                "`Migrate`"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":{"kind":"login"}})",
                "invalid args `intent` for command `start_login`: unknown variant `login`, expected `Login` or "
                "`Migrate`"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":{"kind":5}})",
                "invalid args `intent` for command `start_login`: invalid type: integer `5`, expected variant "
                "identifier"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":"Login"})",
                "invalid args `intent` for command `start_login`: invalid type: string \"Login\", expected "
                "internally tagged enum LoginIntent"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":1})",
                "invalid args `intent` for command `start_login`: invalid type: integer `1`, expected internally "
                "tagged enum LoginIntent"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":2.5})",
                "invalid args `intent` for command `start_login`: invalid type: floating point `2.5`, expected "
                "internally tagged enum LoginIntent"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":false})",
                "invalid args `intent` for command `start_login`: invalid type: boolean `false`, expected "
                "internally tagged enum LoginIntent"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", R"({"intent":["Login"]})",
                "invalid args `intent` for command `start_login`: invalid type: sequence, expected internally "
                "tagged enum LoginIntent"),
        refused(Kind::OptionalLoginIntent, "start_login", "intent", std::string_view(kBytesPayload),
                "command start_login expected a value for key intent but the IPC call used a bytes payload"),
        refused(Kind::RequiredLoginIntent, "start_login", "intent", R"({"intent":null})",
                "invalid args `intent` for command `start_login`: invalid type: null, expected internally tagged "
                "enum LoginIntent"),

        // AuthorizeEntry, given by name.
        ok(Kind::Entry, "start_login", "entry", R"({"entry":"SignIn"})", R"("SignIn")"),
        ok(Kind::Entry, "start_login", "entry", R"({"entry":"SignUp"})", R"("SignUp")"),
        ok(Kind::Entry, "start_login", "entry", R"({"entry":{"SignUp":null}})", R"("SignUp")"),
        ok(Kind::Entry, "start_login", "entry", R"({"entry":{"SignIn":null}})", R"("SignIn")"),
        refused(Kind::Entry, "start_login", "entry", R"({"entry":"signin"})",
                "invalid args `entry` for command `start_login`: unknown variant `signin`, expected `SignIn` or "
                "`SignUp`"),
        refused(Kind::Entry, "start_login", "entry", R"({"entry":{"Register":null}})",
                "invalid args `entry` for command `start_login`: unknown variant `Register`, expected `SignIn` or "
                "`SignUp`"),
        refused(Kind::Entry, "start_login", "entry", R"({"entry":{"SignIn":null,"SignUp":null}})",
                "invalid args `entry` for command `start_login`: invalid value: map, expected map with a single key"),
        refused(Kind::Entry, "start_login", "entry", R"({"entry":{}})",
                "invalid args `entry` for command `start_login`: invalid value: map, expected map with a single key"),
        refused(Kind::Entry, "start_login", "entry", R"({"entry":{"SignIn":5}})",
                "invalid args `entry` for command `start_login`: invalid type: integer `5`, expected unit"),
        refused(Kind::Entry, "start_login", "entry", R"({"entry":1})",
                "invalid args `entry` for command `start_login`: invalid type: integer `1`, expected string or map"),
        refused(Kind::Entry, "start_login", "entry", R"({"entry":null})",
                "invalid args `entry` for command `start_login`: invalid type: null, expected string or map"),
        refused(Kind::Entry, "start_login", "entry", R"({"entry":["SignIn"]})",
                "invalid args `entry` for command `start_login`: invalid type: sequence, expected string or map"),
        refused(Kind::Entry, "start_login", "entry", R"({"intent":{"kind":"Login"}})",
                "command start_login missing required key entry")));

// ---------------------------------------------------------------------------
// Cases that do not fit the table.

TEST(ArgsNumbers, IntegersOutsideBothRangesAreReadAsFloatingPoint) {
    // The decoder depends on these parser rules: they decide whether a number that does not fit is
    // refused as an integer out of range or as a floating point value. This is the largest number
    // that is still read as an integer.
    EXPECT_TRUE(Json::parse("18446744073709551615").is_number_unsigned());
    EXPECT_TRUE(Json::parse("18446744073709551616").is_number_float());
    // Compares the exact type because is_number_integer() is also true for unsigned values and
    // would not prove that the number was read as signed.
    EXPECT_EQ(Json::parse("-9223372036854775808").type(), Json::value_t::number_integer);
    EXPECT_TRUE(Json::parse("-9223372036854775809").is_number_float());
    // The notation decides, not the value: a decimal point or an exponent makes a number floating
    // point even when it is whole.
    EXPECT_TRUE(Json::parse("5.0").is_number_float());
    EXPECT_TRUE(Json::parse("5e0").is_number_float());
}

TEST(ArgsNumbers, FloatsAreDescribedInShortestFormAndNeverLikeIntegers) {
    // A whole number gets ".0" added, so a refused 5.0 cannot be read as the integer 5 in the
    // message.
    EXPECT_EQ(describe_value(Json(5.0)), "floating point `5.0`");
    EXPECT_EQ(describe_value(Json(0.1)), "floating point `0.1`");
    // The sign of negative zero is kept, although the value compares equal to 0.0.
    EXPECT_EQ(describe_value(Json(-0.0)), "floating point `-0.0`");
    // Exponents are written out in full: 1e20 is a 1 with 20 zeros, then ".0".
    EXPECT_EQ(describe_value(Json(1e20)), "floating point `100000000000000000000.0`");
    // Small values are written out too: 1.5e-7 has six zeros between the point and the digits 15.
    EXPECT_EQ(describe_value(Json(1.5e-7)), "floating point `0.00000015`");
    EXPECT_EQ(describe_value(Json(123.456)), "floating point `123.456`");
    EXPECT_EQ(describe_value(Json(-2.5e-3)), "floating point `-0.0025`");
    // The smallest positive double. Its one digit stands in the 324th decimal place, so 323 zeros
    // come before it.
    EXPECT_EQ(describe_value(Json(5e-324)), "floating point `0." + std::string(323, '0') + "5`");
    // The largest double. Its 17 digits are followed by 292 zeros, which makes the 309 digits of a
    // number of the order of 1e308.
    EXPECT_EQ(describe_value(Json(1.7976931348623157e308)),
              "floating point `17976931348623157" + std::string(292, '0') + ".0`");
}

TEST(ArgsState, UnmanagedStateText) {
    // The second argument is the field named in the text and the first is the command, the reverse
    // of the order in which the text shows them.
    EXPECT_EQ(state_not_managed_text("get_accounts", "state"),
              "state not managed for field `state` on command `get_accounts`. You must call `.manage()` before using "
              "this command");
}

// The program reads its own files with the same rules; the detail comes back
// without the command wrapping.
TEST(ArgsDecodeValue, DecodesAWholeValueAndGivesTheBareDetail) {
    // The member `ignored` belongs to no field and is skipped whatever its type. The absent
    // amount_cents is no error, since it is optional.
    auto const row = decode_value<AllocationRow>(Json::parse(R"({"project_id":4,"note":"n","ignored":{}})"));
    // Must stop the test on failure, because the lines below read the record through the result.
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(row->project_id, 4);
    EXPECT_EQ(row->note, "n");
    EXPECT_FALSE(row->amount_cents);

    // The element lacks `note`, which is not optional. The detail names the field but neither the
    // record nor its place in the list.
    auto const missing = decode_value<std::vector<AllocationRow>>(Json::parse(R"([{"project_id":4}])"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `note`");

    // The raw string holds a JSON string, quotes included. A record accepts an object or an array,
    // so the refusal names the struct it expected.
    auto const wrong = decode_value<NestedInput>(Json::parse(R"("text")"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "invalid type: string \"text\", expected struct NestedInput");
}

// A field that is absent has no value, whatever the record's default member
// value says.
TEST(ArgsDecodeValue, AbsentOptionalFieldHasNoValueEvenWithADefault) {
    // An empty object is enough for this record, as its one field is optional. The limit must be
    // empty afterwards; 10 would mean that the struct's default had come through.
    auto const absent = decode_value<DefaultedRow>(Json::object());
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_FALSE(absent->limit);

    // The counterpart to the case above: a value that is present replaces the default, so the
    // limit is 3 and not 10.
    auto const given = decode_value<DefaultedRow>(Json::parse(R"({"limit":3})"));
    ASSERT_TRUE(given) << given.error();
    EXPECT_EQ(given->limit, 3);
}

} // namespace
} // namespace lodra::commands
