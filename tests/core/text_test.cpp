// The Unicode helpers behind profile labels, status paths and log quoting:
// invalid UTF-8 is replaced by maximal subparts and never trimmed as white
// space.
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace lodra::text {
namespace {

// U+FFFD in UTF-8, three bytes. The next test repeats it once per ill-formed subpart, so three in
// a row stand for three separate faults in the input.
constexpr char const* kReplacement = "\xEF\xBF\xBD";

// E2 82 is a good start cut short, so both bytes become one replacement. In F0 80 80 the second
// byte is out of range after F0 (90 to BF), so F0 stands alone and each 80 counts by itself,
// giving three. ED A0 80, a surrogate, and F4 90 80 80, above U+10FFFF, split up in the same way.
TEST(DatasetsText, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
    struct Row {
        std::string_view bytes;
        std::string expected;
    };
    std::string const r = kReplacement;
    // The literal "a\xFF" "b" is in two pieces because a hex escape takes every hex digit after
    // it, and b is one.
    for (auto const& row :
         {Row{"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
          Row{"a\xFF"
              "b",
              "a" + r + "b"},
          Row{"\xE2\x82", r}, Row{"\xE2\x82x", r + "x"}, Row{"\xF0\x80\x80", r + r + r}, Row{"\xED\xA0\x80", r + r + r},
          Row{"\xC0\xAF", r + r}, Row{"\xF4\x90\x80\x80", r + r + r + r}, Row{"\xF0\x9F\x92", r}})
        EXPECT_EQ(to_valid_utf8(row.bytes), row.expected) << row.bytes;
}

TEST(DatasetsText, ValidityAgreesWithTheReplacementRule) {
    struct Row {
        std::string_view bytes;
        std::size_t first_sequence_length; // 0: not a well-formed sequence
    };
    for (auto const& row : {Row{"a", 1}, Row{"\xC3\xA9", 2}, Row{"\xE2\x82\xAC", 3}, Row{"\xF0\x9F\x92\xB0", 4},
                            Row{"\xFF", 0}, Row{"\xE2\x82", 0}, Row{"\xC0\xAF", 0}, Row{"\xED\xA0\x80", 0},
                            Row{"\xF4\x90\x80\x80", 0}, Row{"\xE0\x80\x80", 0}}) {
        EXPECT_EQ(utf8_sequence_length(row.bytes, 0), row.first_sequence_length) << row.bytes;
        EXPECT_EQ(is_valid_utf8(row.bytes), row.first_sequence_length != 0) << row.bytes;
        // Valid must mean exactly that replacing changes nothing.
        EXPECT_EQ(is_valid_utf8(row.bytes), to_valid_utf8(row.bytes) == row.bytes) << row.bytes;
    }
    EXPECT_TRUE(is_valid_utf8(""));
    // The first sequence here is well formed, so validity has to look at the whole text.
    EXPECT_FALSE(is_valid_utf8("caf\xC3\xA9 \xE2\x82")) << "a sequence cut short at the end";
}

TEST(DatasetsText, CountsScalarValuesNotBytes) {
    EXPECT_EQ(count_scalar_values(""), 0u);
    EXPECT_EQ(count_scalar_values("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x92\xB0"), 3u);
    EXPECT_EQ(count_scalar_values("\xFF\xFE"), 2u);
}

TEST(DatasetsText, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
    // The blank between a and b stays, while two- and three-byte white space goes from both ends.
    EXPECT_EQ(
        trim_white_space(" \t\n\v\f\r\xC2\x85\xC2\xA0\xE1\x9A\x80 a b \xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
                         "\xE2\x81\x9F\xE3\x80\x80"),
        "a b");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                               "a"),
              "\xE2\x80\x8B"
              "a")
        << "a zero-width space is not white space";
    // U+0085 is white space only as C2 85. The lone byte 85 is not that character.
    EXPECT_EQ(trim_white_space(" \x85 "), "\x85") << "a stray continuation byte is kept";
    EXPECT_EQ(trim_white_space("\xE3\x80\x80"), "");
}

TEST(DatasetsText, QuotedFormKeepsControlsVisible) {
    EXPECT_EQ(quoted(""), "\"\"");
    // The length 17 is given because the text holds a NUL; without it the view would end after ten
    // bytes. It must be counted again when the literal changes.
    EXPECT_EQ(quoted(std::string_view("a\"b\\c\td\ne\r\0f\x01\x7f \xC3\xA9", 17)),
              "\"a\\\"b\\\\c\\td\\ne\\r\\0f\\u{1}\\u{7f} \xC3\xA9\"");
}

} // namespace
} // namespace lodra::text
