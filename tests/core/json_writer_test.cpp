// The streaming writer must write byte for byte what the tree writer writes.
#include "core/json_writer.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace lodra::json {
namespace {

// The suite takes std::string rather than a char pointer, so a row may hold NUL bytes and still
// reach both writers at its full length.
class StreamedText : public ::testing::TestWithParam<std::string> {};

TEST_P(StreamedText, MatchesTheTreeWriter) {
    Writer writer;
    writer.value(std::string_view(GetParam()));
    ASSERT_TRUE(writer.valid());
    EXPECT_EQ(writer.take(), to_compact(OrderedJson(GetParam())).value());
}

// The control-character row states its length, 5, because a string built from the bare pointer
// would stop at the leading NUL and test nothing.
INSTANTIATE_TEST_SUITE_P(Table, StreamedText,
                         ::testing::Values("plain", "quote \" and back\\slash", "\b\t\n\f\r",
                                           std::string("\x00\x01\x0b\x1f\x7f", 5), "a/b", "Café €", "\xF0\x9F\x92\xB0",
                                           "\xEF\xBF\xBF", ""));

TEST(StreamedRecord, MatchesTheTreeWriter) {
    Writer writer;
    writer.begin_array();
    for (int i = 0; i < 2; ++i) {
        writer.begin_object();
        writer.key("id");
        writer.value(std::int64_t{INT64_MIN});
        writer.key("account_id");
        // An empty optional still has to fill the place after its key; the tree side sets nullptr,
        // so both must write null.
        writer.value(std::optional<std::int64_t>{});
        writer.key("ok");
        writer.value(true);
        writer.key("note");
        writer.value(std::optional<std::string>{"x"});
        writer.end_object();
    }
    writer.end_array();
    // Members are set in the order the keys were streamed, since the comparison is on bytes. Using
    // the record twice also covers the comma between objects.
    OrderedJson record;
    record["id"] = INT64_MIN;
    record["account_id"] = nullptr;
    record["ok"] = true;
    record["note"] = "x";
    EXPECT_EQ(writer.take(), to_compact(OrderedJson::array({record, record})).value());
}

TEST(StreamedText, InvalidUtf8IsRefusedForTheTreeWriterToReport) {
    // In order: a lead byte without its continuation, a surrogate, an overlong form, a code point
    // above U+10FFFF and a sequence cut short.
    for (std::string bad : {"\xc3\x28", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        Writer writer;
        writer.value(std::string_view(bad));
        EXPECT_FALSE(writer.valid()) << bad;
        EXPECT_FALSE(to_compact(OrderedJson(bad))) << "the tree writer refuses it too";
    }
}

} // namespace
} // namespace lodra::json
