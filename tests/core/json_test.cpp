/*
 * Pins the exact bytes of JSON text written for replies. One table of escapes drives two tests, so
 * to_compact on a string value and quote must agree on every row. They differ on invalid UTF-8:
 * quote substitutes a replacement character, to_compact returns an error.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace lodra {
namespace {

struct EscapeCase {
    std::string text;
    std::string written;
};

class ReplyEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ReplyEscaping, WritesTheMinimalEscape) {
    auto const& c = GetParam();
    EXPECT_EQ(json::to_compact(OrderedJson(c.text)).value(), "\"" + c.written + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyEscaping,
    ::testing::Values(EscapeCase{"quote \"", R"(quote \")"}, EscapeCase{"back\\slash", R"(back\\slash)"},
                      EscapeCase{"\b\t\n\f\r", R"(\b\t\n\f\r)"},
                      EscapeCase{std::string("\x00\x01\x0b\x1f", 4), R"(\u0000\u0001\u000b\u001f)"},
                      EscapeCase{"a/b", "a/b"}, EscapeCase{"\x7f", "\x7f"}, EscapeCase{"Café €", "Café €"},
                      EscapeCase{"\xF0\x9F\x92\xB0", "\xF0\x9F\x92\xB0"}));

TEST_P(ReplyEscaping, QuotedTextIsEscapedAsInAReply) {
    auto const& c = GetParam();
    EXPECT_EQ(json::quote(c.text), "\"" + c.written + "\"");
}

TEST(QuotedText, InvalidUtf8BecomesAReplacementCharacter) {
    // C3 announces a second byte that 28 cannot be, so only C3 is replaced and the bracket stays.
    EXPECT_EQ(json::quote("a\xc3\x28"
                          "b"),
              "\"a\xEF\xBF\xBD(b\"");
}

// The keys are deliberately not in alphabetical order, so a sorting object type would fail here.
TEST(CompactReply, RecordsKeepFieldOrderAndHaveNoWhiteSpace) {
    OrderedJson account;
    account["id"] = 3;
    account["name"] = "Chequing";
    account["balance_cents"] = -125;
    account["account_id"] = nullptr;
    account["tags"] = OrderedJson::array({1, 2});
    EXPECT_EQ(json::to_compact(account).value(),
              R"({"id":3,"name":"Chequing","balance_cents":-125,"account_id":null,"tags":[1,2]})");
}

TEST(CompactReply, ExtremeIntegersAreWrittenExactly) {
    // Neither limit would survive a detour through double, which is exact only up to 2^53 for
    // consecutive integers.
    OrderedJson values = OrderedJson::array({INT64_MIN, INT64_MAX});
    EXPECT_EQ(json::to_compact(values).value(), "[-9223372036854775808,9223372036854775807]");
}

TEST(CompactReply, VoidReplyIsNull) { EXPECT_EQ(json::to_compact(OrderedJson(nullptr)).value(), json::kNullReply); }

TEST(CompactReply, TextThatIsNotUtf8IsTheWritersError) {
    auto const written = json::to_compact(OrderedJson(std::string("\xc3\x28")));
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("invalid UTF-8"), std::string::npos) << written.error();
}

} // namespace
} // namespace lodra
