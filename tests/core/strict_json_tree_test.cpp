// The strict tree reader and its typed member readers: duplicates refused at
// any depth, nothing after the document, integers kept apart from fractions
// and range-checked for 32 and 64 bits.
#include <gtest/gtest.h>

#include "core/strict_json.hpp"

namespace lodra::json {
namespace {

TEST(StrictTree, RefusesDuplicatesAtAnyDepthAndTextAfterTheDocument) {
    // A name may repeat in sibling objects but not within one: in the b case only the second
    // object is at fault. White space may follow the document, while a letter or another object
    // may not.
    struct Case {
        char const* text;
        char const* error; // empty when accepted
    } const cases[] = {
        {R"({"a":[{"b":1,"c":{"d":[]}}],"e":null})", ""},
        {" [1, 2] \n", ""},
        {R"({"a":1,"a":2})", "duplicate member \"a\" at line 1, column 10"},
        {R"({"x":[{"b":1},{"b":1,"b":2}]})", "duplicate member \"b\" at line 1"},
        {R"({"a":{"z":{"k":1,"k":1}}})", "duplicate member \"k\""},
        {R"({"a":1} x)", "syntax error"},
        {R"({"a":1}{})", "syntax error"},
        {"", "syntax error"},
    };
    for (auto const& each : cases) {
        auto const tree = read_tree(each.text);
        // Accepted cases need their own branch, since searching for an empty string succeeds in
        // any message.
        if (std::string_view(each.error).empty()) {
            EXPECT_TRUE(tree) << each.text << ": " << tree.error();
        } else {
            ASSERT_FALSE(tree) << each.text;
            // A partial match, so the table can leave out the position and the details of a syntax
            // error.
            EXPECT_NE(tree.error().find(each.error), std::string::npos) << each.text << ": " << tree.error();
        }
    }
    auto const tree = read_tree(R"({"list":[1,{"k":"v"}],"n":-3})").value();
    EXPECT_EQ(tree["list"][1]["k"], "v");
    EXPECT_EQ(tree["n"], -3);
}

TEST(StrictTree, TypedMembers) {
    // The numbers sit on both sides of the limits: i32 and neg are the outermost 32-bit values,
    // big and low lie one step beyond them, and over is one above the largest signed 64-bit value.
    auto const tree = read_tree(R"({"i32":2147483647,"big":2147483648,"neg":-2147483648,"low":-2147483649,)"
                                R"("i64":9223372036854775807,"over":9223372036854775808,"frac":1.0,"exp":1e0,)"
                                R"("text":"1","null":null,"list":[]})")
                          .value();
    EXPECT_EQ(signed_member(tree, "i32", 32, Presence::Required).value(), 2147483647);
    // The LL suffix keeps both sides signed 64-bit.
    EXPECT_EQ(signed_member(tree, "neg", 32, Presence::Required).value(), -2147483648LL);
    // The width is the caller's choice: this same member is refused below when 32 bits are asked
    // for.
    EXPECT_EQ(signed_member(tree, "big", 64, Presence::Required).value(), 2147483648LL);
    EXPECT_EQ(signed_member(tree, "i64", 64, Presence::Required).value(), 9223372036854775807LL);
    // Optional treats null and an absent member alike, as success with no value; Required refuses
    // both.
    EXPECT_EQ(signed_member(tree, "null", 64, Presence::Optional).value(), std::nullopt);
    EXPECT_EQ(signed_member(tree, "absent", 64, Presence::Optional).value(), std::nullopt);
    // Numbers are judged by how they are written, so 1.0 and 1e0 are refused although both equal
    // one, and the text "1" is not converted.
    for (char const* refused : {"big", "low", "frac", "exp", "text", "list"})
        EXPECT_FALSE(signed_member(tree, refused, 32, Presence::Required)) << refused;
    // An integer too large for 64 bits gets the range message, not the one for a wrong type.
    EXPECT_EQ(signed_member(tree, "over", 64, Presence::Required).error(),
              "member \"over\" is out of range for a signed 64-bit integer");
    EXPECT_EQ(signed_member(tree, "frac", 32, Presence::Required).error(),
              "invalid type for member \"frac\": expected a signed 32-bit integer, found a fractional number");
    EXPECT_EQ(signed_member(tree, "absent", 32, Presence::Required).error(), "missing member \"absent\"");
    EXPECT_FALSE(signed_member(tree, "null", 32, Presence::Required));

    EXPECT_EQ(text_member(tree, "text", Presence::Required).value(), "1");
    EXPECT_EQ(text_member(tree, "null", Presence::Optional).value(), std::nullopt);
    EXPECT_FALSE(text_member(tree, "null", Presence::Required));
    // Optional excuses only a missing or null member, not one of another type.
    EXPECT_FALSE(text_member(tree, "i32", Presence::Optional));
    EXPECT_TRUE(array_member(tree, "list"));
    EXPECT_FALSE(array_member(tree, "text"));
    // array_member takes no Presence argument, and an absent member is an error.
    EXPECT_FALSE(array_member(tree, "absent"));
}

} // namespace
} // namespace lodra::json
