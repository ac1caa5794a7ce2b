// The strict record reader's arrays of records and signed integers: nested
// documents read whole, or refused with the place of the first flaw.
#include "core/strict_json.hpp"

#include <gtest/gtest.h>

namespace lodra::json {
namespace {

// The third value says whether the member must be present. NullableText accepts null, but leaving
// name out is still an error.
constexpr FieldSpec kItem[] = {{"name", FieldType::NullableText, true}};
// The last entry hands kItem to the reader as the description of each element of items.
constexpr FieldSpec kDocument[] = {{"count", FieldType::Signed64, true},
                                   {"items", FieldType::RecordArray, false, {}, kItem}};

TEST(StrictJsonNested, ReadsArraysOfRecordsAndSignedIntegers) {
    // Members without a description, skip and x, are passed over whatever they contain, so the
    // items nested inside skip is not taken for the real one.
    auto const record = read_record(
        R"({"skip":[{"items":1}],"count":-9223372036854775808,"items":[{"name":"a","x":{}},{"name":null}]})",
        kDocument);
    ASSERT_TRUE(record) << record.error();
    // Slots follow the order of kDocument, not of the text: 0 is count and 1 is items. Each is an
    // optional around a variant, hence the second dereference.
    EXPECT_EQ(std::get<std::int64_t>(*(*record)[0]), std::numeric_limits<std::int64_t>::min());
    auto const& items = std::get<RecordList>(*(*record)[1]).records;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<std::string>(*items[0][0]), "a");
    // An explicit null is a filled slot holding monostate; an absent optional member, as in the
    // next document, is a slot with no value.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*items[1][0]));

    auto const without = read_record(R"({"count":9223372036854775807})", kDocument);
    ASSERT_TRUE(without);
    EXPECT_FALSE((*without)[1].has_value());
}

TEST(StrictJsonNested, RefusesFlawsAnywhereInside) {
    struct Case {
        char const* text;
        char const* error;
    } const cases[] = {
        {R"({"count":9223372036854775808})",
         "invalid type for member \"count\": expected a signed 64-bit integer, found a number out of range at line 1, "
         "column 29"},
        {R"({"count":1.5})",
         "invalid type for member \"count\": expected a signed 64-bit integer, found a fractional number at line 1, "
         "column 13"},
        {R"({"count":1,"items":[{}]})", "missing member \"name\" at line 1, column 22"},
        {R"({"count":1,"items":[{"name":"a","name":"b"}]})", "duplicate member \"name\" at line 1, column 38"},
        {R"({"count":1,"items":[1]})", "expected an object at line 1, column 22"},
        {R"({"count":1,"items":{}})",
         "invalid type for member \"items\": expected an array of objects, found an object at line 1, column 20"},
        {R"({"count":1,"items":[],"items":[]})", "duplicate member \"items\" at line 1, column 29"},
        {R"({"count":1,"items":[[]]})", "expected an object at line 1, column 21"},
    };
    // Columns count from 1 and mark the last character read. In {"count":1.5} the number covers
    // columns 10 to 12, but its end is known only at the brace, so the error says 13. A duplicate
    // name is reported at its closing quote.
    for (auto const& each : cases) {
        auto const record = read_record(each.text, kDocument);
        ASSERT_FALSE(record) << each.text;
        EXPECT_EQ(record.error(), each.error) << each.text;
    }
}

} // namespace
} // namespace lodra::json
