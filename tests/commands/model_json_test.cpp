/*
 * Checks how JSON text turns into typed values. Text goes through read_document first,
 * RecordView::of then matches the parsed value against a RecordShape, and the field readers take
 * members from that view by name and Presence. Wrong types and missing members come back as errors
 * from the readers, while a wrong outer form or array length is refused by RecordView::of. Most
 * refusals are compared as whole messages, so rewording one breaks a test here. The last tests
 * cover helpers that work on a bare value or a bare text without a record.
 */
#include "commands/model_json.hpp"

#include <array>

#include <gtest/gtest.h>

namespace lodra::commands::model_json {
namespace {

// The order matters: in the array form, position 0 is headline, 1 is body and 2 is tone.
constexpr std::array<std::string_view, 3> kCardFields = {"headline", "body", "tone"};
// The last field may be left out of the array form.
constexpr RecordShape kCard{"Card", kCardFields, 2};

constexpr std::array<std::string_view, 2> kPairFields = {"count", "label"};
// With no third argument, the array form must hold both fields; the shape above accepts two of its
// three.
constexpr RecordShape kPair{"Pair", kPairFields};

// A failed read is reported but does not stop the caller, which goes on with a null Json. The
// streamed read.error() is evaluated only when the expectation fails, so it is not touched on a
// good read.
Json document(std::string_view text) {
    auto read = read_document(text);
    EXPECT_TRUE(read.has_value()) << read.error();
    return read.value_or(Json());
}

TEST(ModelJsonTest, DocumentRefusesRepeatedMembersAndTrailingText) {
    struct Case {
        std::string_view text;
        std::string_view error_part; // empty when the text reads
    };
    // Repeats are refused at any depth shown, both in the outer object and inside "a". Whitespace
    // around the value is accepted, but a second value after the first is a syntax error, as is an
    // empty text.
    Case const cases[] = {
        {R"({"a": 1, "b": {"c": 2}})", ""},
        {"  [1, 2]  \n", ""},
        {R"({"a": 1, "a": 2})", "duplicate member \"a\""},
        {R"({"a": {"c": 1, "c": 1}})", "duplicate member \"c\""},
        {R"({"a": 1} tail)", "syntax error"},
        {R"({"a": 1}{"a": 2})", "syntax error"},
        {"", "syntax error"},
    };
    for (auto const& each : cases) {
        auto const read = read_document(each.text);
        if (each.error_part.empty()) {
            EXPECT_TRUE(read.has_value()) << each.text;
        } else {
            // This must stop the test before error() is asked of a result that holds a value.
            ASSERT_FALSE(read.has_value()) << each.text;
            EXPECT_NE(read.error().find(each.error_part), std::string::npos) << read.error();
        }
    }
}

TEST(ModelJsonTest, RecordReadsFromObjectOrArrayOfAcceptedLength) {
    struct Case {
        std::string_view text;
        std::string_view headline; // empty when the record is refused
        std::optional<std::string_view> tone;
        std::string_view error;
    };
    // An object may carry unknown members and may lack tone, while an array must have 2 or 3
    // elements. One element is too few, yet the message names the full 3; four is too many and has
    // its own wording. A null in the third place reads the same as leaving it out.
    Case const cases[] = {
        {R"({"headline": "H", "body": "B", "tone": "calm", "extra": [1]})", "H", "calm", ""},
        {R"({"body": "B", "headline": "H"})", "H", std::nullopt, ""},
        {R"(["H", "B", "calm"])", "H", "calm", ""},
        {R"(["H", "B"])", "H", std::nullopt, ""},
        {R"(["H", "B", null])", "H", std::nullopt, ""},
        {R"(["H"])", "", std::nullopt, "invalid length 1, expected struct Card with 3 elements"},
        {R"(["H", "B", "calm", "x"])", "", std::nullopt, "invalid length 4, expected fewer elements in array"},
        {R"("H")", "", std::nullopt, "invalid type: string \"H\", expected struct Card"},
        {"7", "", std::nullopt, "invalid type: integer `7`, expected struct Card"},
    };
    for (auto const& each : cases) {
        Json const value = document(each.text);
        auto const record = RecordView::of(value, kCard);
        // The empty headline marks a refusal, so this table cannot express a record whose headline
        // is really empty.
        if (each.headline.empty()) {
            ASSERT_FALSE(record.has_value()) << each.text;
            EXPECT_EQ(record.error(), each.error);
            continue;
        }
        ASSERT_TRUE(record.has_value()) << each.text << ": " << record.error();
        EXPECT_EQ(text_field(*record, "headline", Presence::Required).value(), each.headline);
        auto const tone = text_field(*record, "tone", Presence::Optional).value();
        EXPECT_EQ(tone, each.tone) << each.text;
    }
}

TEST(ModelJsonTest, FullLengthArrayRequiredWhenNoFieldMayBeLeftOut) {
    Json const short_array = document(R"([1])");
    // The same length rule with nothing to leave out: the minimum equals the field count, 2, so
    // one element is refused.
    EXPECT_EQ(RecordView::of(short_array, kPair).error(), "invalid length 1, expected struct Pair with 2 elements");
    Json const full = document(R"([1, "x"])");
    auto const record = RecordView::of(full, kPair);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(integer_field(*record, "count", Presence::Required).value(), 1);
}

TEST(ModelJsonTest, IntegerFieldsTakeOnlyJsonIntegersInRange) {
    struct Case {
        std::string_view count;
        std::optional<std::int64_t> value;
        std::string_view error;
    };
    // 9223372036854775808 is one above the largest i64, so it is an invalid value, not an invalid
    // type. A fraction or exponent makes a number floating point even when it is whole: 1e3 is
    // refused and shown as 1000.0.
    Case const cases[] = {
        {"45", 45, ""},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), ""},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), ""},
        {"9223372036854775808", std::nullopt, "invalid value: integer `9223372036854775808`, expected i64"},
        {"45.0", std::nullopt, "invalid type: floating point `45.0`, expected i64"},
        {"1e3", std::nullopt, "invalid type: floating point `1000.0`, expected i64"},
        {R"("4500")", std::nullopt, "invalid type: string \"4500\", expected i64"},
        {"true", std::nullopt, "invalid type: boolean `true`, expected i64"},
        {"null", std::nullopt, "invalid type: null, expected i64"},
    };
    for (auto const& each : cases) {
        // The count is spliced in as raw JSON, so the text case brings its own quotes. The missing
        // label does no harm, because an object's absent members are reported only when a reader
        // asks for them.
        Json const value = document(std::string(R"({"count": )") + std::string(each.count) + "}");
        auto const record = RecordView::of(value, kPair).value();
        auto const read = integer_field(record, "count", Presence::Required);
        if (each.value) {
            ASSERT_TRUE(read.has_value()) << each.count << ": " << read.error();
            EXPECT_EQ(*read, each.value);
        } else {
            ASSERT_FALSE(read.has_value()) << each.count;
            EXPECT_EQ(read.error(), each.error);
        }
    }
}

TEST(ModelJsonTest, TextFieldsTakeOnlyStringsAndOptionalOnesAcceptNullOrAbsence) {
    Json const value = document(R"({"count": 3, "label": "Café \u00e9"})");
    auto const record = RecordView::of(value, kPair).value();
    EXPECT_EQ(text_field(record, "label", Presence::Required).value(), "Café é");
    // Optional excuses absence and null, not a value of the wrong type.
    EXPECT_EQ(text_field(record, "count", Presence::Optional).error(), "invalid type: integer `3`, expected a string");

    Json const bare = document(R"({"label": null})");
    auto const empty = RecordView::of(bare, kPair).value();
    EXPECT_EQ(text_field(empty, "label", Presence::Optional).value(), std::nullopt);
    EXPECT_EQ(integer_field(empty, "count", Presence::Optional).value(), std::nullopt);
    // Under Required the two kinds of nothing differ: a null is a type error, an absent member is
    // a missing field.
    EXPECT_EQ(text_field(empty, "label", Presence::Required).error(), "invalid type: null, expected a string");
    EXPECT_EQ(integer_field(empty, "count", Presence::Required).error(), "missing field `count`");
}

TEST(ModelJsonTest, LooseIntTakesIntegersAndTextsOnly) {
    struct Case {
        std::string_view value;
        std::optional<LooseInt> read; // nullopt: the fixed refusal
    };
    // A text is kept exactly as written, spaces included, and need not look like a number. Numbers
    // must be integers within i64; one that is too large is refused, not kept as text.
    Case const cases[] = {
        {"25", LooseInt(std::int64_t{25})},
        {"-5", LooseInt(std::int64_t{-5})},
        {R"(" 25 ")", LooseInt(std::string(" 25 "))},
        {R"("ten")", LooseInt(std::string("ten"))},
        {"10.0", std::nullopt},
        {"10.5", std::nullopt},
        {"1e2", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"false", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"n": 1})", std::nullopt},
    };
    for (auto const& each : cases) {
        // The parsed document is a temporary that is gone after this statement, so the result must
        // hold its own text.
        auto const read = as_loose_int(document(each.value));
        if (each.read) {
            ASSERT_TRUE(read.has_value()) << each.value;
            EXPECT_EQ(*read, *each.read) << each.value;
        } else {
            ASSERT_FALSE(read.has_value()) << each.value;
            EXPECT_EQ(read.error(), "data did not match any variant of untagged enum LooseInt");
        }
    }
}

TEST(ModelJsonTest, NumberArrayAndAnyFields) {
    // A shape fixes names and positions only. The reader chosen decides the type, so headline can
    // hold a number here.
    Json const value = document(R"({"headline": 0.75, "body": [1, 2], "tone": null})");
    auto const record = RecordView::of(value, kCard).value();
    // The first value() unwraps the result, the second the optional inside it.
    EXPECT_DOUBLE_EQ(number_field(record, "headline", Presence::Required).value().value(), 0.75);
    EXPECT_EQ(number_field(record, "body", Presence::Required).error(), "invalid type: sequence, expected f64");
    EXPECT_EQ(array_field(record, "body", Presence::Required).value()->size(), 2U);
    EXPECT_EQ(array_field(record, "headline", Presence::Required).error(),
              "invalid type: floating point `0.75`, expected a sequence");
    // Arrays come back as pointers, and a null pointer stands for a null or absent optional
    // member.
    EXPECT_EQ(array_field(record, "tone", Presence::Optional).value(), nullptr);
    // A null is a value for an untyped field; only absence is missing.
    EXPECT_TRUE(any_field(record, "tone", Presence::Required).value()->is_null());

    // The body is absent too, but goes unnoticed because no reader asks for it.
    Json const without = document(R"({"headline": 1})");
    auto const short_record = RecordView::of(without, kCard).value();
    EXPECT_EQ(any_field(short_record, "tone", Presence::Required).error(), "missing field `tone`");
    EXPECT_EQ(any_field(short_record, "tone", Presence::Optional).value(), nullptr);
}

TEST(ModelJsonTest, DecimalTextsReadAsSigned64BitNumbers) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // One sign at most, then at least one digit, up to the end of the text. Leading zeros do not
    // switch the base, so 007 is 7, and surrounding spaces are refused, not trimmed. Both i64
    // limits are read, and one past the upper limit gives nullopt instead of wrapping.
    Case const cases[] = {
        {"12", 12},
        {"+12", 12},
        {"-12", -12},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"ten", std::nullopt},
    };
    for (auto const& each : cases) EXPECT_EQ(parse_decimal_i64(each.text), each.value) << each.text;
}

TEST(ModelJsonTest, ExactIntegerRefusesEverythingButInRangeIntegers) {
    EXPECT_EQ(exact_integer(document("12")), 12);
    EXPECT_EQ(exact_integer(document("-3")), -3);
    EXPECT_EQ(exact_integer(document("12.0")), std::nullopt);
    // This is the largest unsigned 64-bit value; a plain cast to signed would turn it into -1.
    EXPECT_EQ(exact_integer(document("18446744073709551615")), std::nullopt);
    EXPECT_EQ(exact_integer(document(R"("12")")), std::nullopt);
}

} // namespace
} // namespace lodra::commands::model_json
