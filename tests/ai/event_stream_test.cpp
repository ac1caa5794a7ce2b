// The incremental event-stream decoder: the known answer of the framing,
// every header type, a stream split at every byte, and each way a stream can
// be broken (bad checksums, impossible or oversized lengths, a cut tail).
#include "ai/event_stream.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/event_stream_frames.hpp"

namespace lodra::ai::event_stream {
namespace {

using testing::append_be;
using testing::event_frame;
using testing::zlib_crc;

// Feeds the bytes in slices of `piece` and gathers the messages in order of arrival. substr clamps
// the last slice, so 10 bytes in pieces of 7 go in as 7 and 3. The piece must not be zero, or the
// loop would never advance.
std::vector<Message> decode_all(Decoder& decoder, std::string_view bytes, std::size_t piece) {
    std::vector<Message> out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        auto fed = decoder.feed(bytes.substr(at, piece), [&](Message&& m) {
            out.push_back(std::move(m));
            return true;
        });
        // ASSERT_TRUE cannot be used in a function that returns a value, so the loop goes on after
        // a failed feed.
        EXPECT_TRUE(fed) << fed.error();
    }
    return out;
}

TEST(EventStream, KnownAnswerWithoutHeaders) {
    // The 30 bytes are a 12-byte prelude, 14 bytes of JSON and a 4-byte checksum. The prelude CRC
    // covers the two lengths in bytes 0 to 7; the message CRC covers the 26 bytes before it, the
    // prelude CRC included.
    std::string const frame = event_frame({}, R"({"foo": "bar"})");
    ASSERT_EQ(frame.size(), 30u);
    EXPECT_EQ(frame.substr(8, 4), std::string("\xBA\xF2\xF6\x8A", 4));  // prelude CRC
    EXPECT_EQ(frame.substr(26, 4), std::string("\xAE\x72\x58\xE4", 4)); // message CRC
    EXPECT_EQ(crc32(frame.substr(0, 8)), 0xBAF2F68Au);
    EXPECT_EQ(crc32(frame.substr(0, 26)), 0xAE7258E4u);

    Decoder decoder;
    auto const messages = decode_all(decoder, frame, frame.size());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].headers.empty());
    EXPECT_EQ(messages[0].payload, R"({"foo": "bar"})");
    EXPECT_TRUE(decoder.at_frame_boundary());
}

TEST(EventStream, ReadsEveryHeaderType) {
    std::string headers;
    // Writes one header as a length byte, the name, a type byte and the raw value. A value of
    // variable length has to bring its own two-byte length, as types 6 and 7 do below.
    auto add = [&](std::string const& name, std::uint8_t type, std::string const& value) {
        headers.push_back(static_cast<char>(name.size()));
        headers += name;
        headers.push_back(static_cast<char>(type));
        headers += value;
    };
    std::string value;
    // Types 0 and 1 have no value bytes: the type itself is the value, read back as 1 and 0. The
    // integer types are signed, so FE in one byte and FFFE in two both come back as -2.
    add("t", 0, "");
    add("f", 1, "");
    add("b", 2, "\xFE");
    value.clear();
    append_be(value, 0xFFFE, 2);
    add("s", 3, value);
    value.clear();
    append_be(value, 70000, 4);
    add("i", 4, value);
    value.clear();
    append_be(value, 0xFFFFFFFFFFFFFFFFull, 8);
    add("l", 5, value);
    // The count is spelled out because the value starts with a zero byte, which would end a plain
    // literal at once.
    add("y", 6, std::string("\x00\x03\x01\x02\x03", 5));
    add("str", 7, std::string("\x00\x02ok", 4));
    value.clear();
    append_be(value, 1700000000000ull, 8);
    add("ts", 8, value);
    add("u", 9, std::string(16, 'u'));
    std::string frame;
    // The ten headers take 81 bytes, so the total is 16 + 81 + 1 = 98. Each checksum is taken over
    // what the frame holds so far, so the appends must stay in this order.
    append_be(frame, 16 + headers.size() + 1, 4);
    append_be(frame, headers.size(), 4);
    append_be(frame, zlib_crc(frame), 4);
    frame += headers + "!";
    append_be(frame, zlib_crc(frame), 4);

    Decoder decoder;
    auto const messages = decode_all(decoder, frame, 1);
    ASSERT_EQ(messages.size(), 1u);
    auto const& h = messages[0].headers;
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h[0].number, 1);
    EXPECT_EQ(h[1].number, 0);
    EXPECT_EQ(h[2].number, -2);
    EXPECT_EQ(h[3].number, -2);
    EXPECT_EQ(h[4].number, 70000);
    EXPECT_EQ(h[5].number, -1);
    EXPECT_EQ(h[6].text, std::string("\x01\x02\x03", 3));
    EXPECT_EQ(h[7].text, "ok");
    EXPECT_EQ(messages[0].string_header("str"), "ok");
    EXPECT_EQ(messages[0].string_header("y"), std::nullopt); // bytes, not a string
    EXPECT_EQ(h[8].number, 1700000000000);
    EXPECT_EQ(h[9].text, std::string(16, 'u'));
    EXPECT_EQ(messages[0].payload, "!");
}

TEST(EventStream, AStreamSplitAtEveryByteDecodesTheSame) {
    std::string stream;
    for (auto const* text : {R"("Hel")", R"("lo, ")", R"("world")"}) stream += testing::bedrock_text_delta(text);
    stream += testing::bedrock_event("messageStop", R"({"stopReason":"end_turn"})");
    // Both parts are non-empty at each split, and the cut falls in turn inside lengths, checksums,
    // headers and payloads. A fresh decoder per split keeps one cut from affecting the next.
    for (std::size_t split = 1; split < stream.size(); ++split) {
        Decoder decoder;
        std::vector<Message> messages;
        auto sink = [&](Message&& m) {
            messages.push_back(std::move(m));
            return true;
        };
        ASSERT_TRUE(decoder.feed(std::string_view(stream).substr(0, split), sink));
        ASSERT_TRUE(decoder.feed(std::string_view(stream).substr(split), sink));
        ASSERT_EQ(messages.size(), 4u) << "split at " << split;
        EXPECT_EQ(messages[1].string_header(":event-type"), "contentBlockDelta");
        EXPECT_EQ(messages[3].string_header(":event-type"), "messageStop");
        EXPECT_TRUE(decoder.at_frame_boundary());
    }
}

TEST(EventStream, ATruncatedTailIsVisible) {
    std::string const frame = testing::bedrock_text_delta(R"("x")");
    Decoder decoder;
    // The missing byte is the last of the message checksum. The feeds still succeed, since more
    // bytes could follow, so a caller learns of the cut by asking at_frame_boundary when the
    // stream ends.
    auto const messages = decode_all(decoder, frame.substr(0, frame.size() - 1), 7);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(decoder.at_frame_boundary());
}

TEST(EventStream, TheSinkCanStopDecoding) {
    std::string const stream = testing::bedrock_text_delta(R"("a")") + testing::bedrock_text_delta(R"("b")");
    Decoder decoder;
    int calls = 0;
    // The first message makes this 1 < 1, so the sink stops the decoder and the second frame is
    // dropped, yet feed succeeds. The next sink would accept anything; calls staying at 1 shows
    // that later bytes are ignored too.
    ASSERT_TRUE(decoder.feed(stream, [&](Message&&) { return ++calls < 1; }));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(decoder.feed(stream, [&](Message&&) { return ++calls > 0; }));
    EXPECT_EQ(calls, 1);
}

struct BrokenCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
    // underscores.
    char const* name;
    std::string bytes;
    char const* error;
};

// Works on a copy and leaves the checksums as they were, so the frame breaks only if the new value
// differs from the old byte.
std::string with_byte(std::string frame, std::size_t at, char value) {
    frame[at] = value;
    return frame;
}

// A prelude that is itself valid but announces `total` and `headers`.
std::string prelude(std::uint32_t total, std::uint32_t headers) {
    std::string out;
    append_be(out, total, 4);
    append_be(out, headers, 4);
    // The checksum has to be right, or the decoder would complain about it before it looked at the
    // lengths.
    append_be(out, zlib_crc(out), 4);
    return out;
}

class EventStreamBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(EventStreamBroken, FailsWithAClearTextAndStaysFailed) {
    auto const& c = GetParam();
    Decoder decoder;
    int messages = 0;
    auto sink = [&](Message&&) { return ++messages > 0; };
    auto const fed = decoder.feed(c.bytes, sink);
    ASSERT_FALSE(fed);
    EXPECT_EQ(fed.error(), c.error);
    EXPECT_EQ(messages, 0);
    // A good frame after the failure is refused as well: the decoder does not search for the next
    // frame.
    auto const again = decoder.feed(testing::bedrock_text_delta(R"("x")"), sink);
    ASSERT_FALSE(again);
    EXPECT_EQ(messages, 0);
}

std::string const kFrame = event_frame({{":message-type", "event"}}, R"({"a":1})");

// Offset 9 lies in the prelude CRC, size - 1 in the message CRC, and size - 6 is the 1 in the
// payload, just before the closing brace and the four CRC bytes. The oversized case is refused on
// its 12 prelude bytes alone, one byte over the limit. A total of 15 is below the 16 bytes of
// overhead, and a total of 20 leaves 4 bytes where 5 of headers are announced.
INSTANTIATE_TEST_SUITE_P(Table, EventStreamBroken,
                         ::testing::Values(BrokenCase{"prelude_crc", with_byte(kFrame, 9, 0),
                                                      "an event-stream frame has a bad prelude checksum"},
                                           BrokenCase{"message_crc", with_byte(kFrame, kFrame.size() - 1, 0),
                                                      "an event-stream frame has a bad message checksum"},
                                           BrokenCase{"payload_changed", with_byte(kFrame, kFrame.size() - 6, 'x'),
                                                      "an event-stream frame has a bad message checksum"},
                                           BrokenCase{
                                               "oversized", prelude((16u << 20) + 1, 0),
                                               "an event-stream frame of 16777217 bytes is over the limit of 16777216"},
                                           BrokenCase{"shorter_than_overhead", prelude(15, 0) + "xxx",
                                                      "an event-stream frame announces impossible lengths (15, 0)"},
                                           BrokenCase{"headers_past_the_end", prelude(20, 5) + std::string(8, 'x'),
                                                      "an event-stream frame announces impossible lengths (20, 5)"}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(EventStream, MalformedHeadersFail) {
    // Gives the header bytes a frame with true lengths and checksums and no payload, so that the
    // header parser is what fails.
    auto frame_with_headers = [](std::string const& headers) {
        std::string frame =
            prelude(static_cast<std::uint32_t>(16 + headers.size()), static_cast<std::uint32_t>(headers.size()));
        frame += headers;
        append_be(frame, zlib_crc(frame), 4);
        return frame;
    };
    struct Row {
        std::string headers;
        char const* error;
    };
    // In turn: type 10 does not exist; a name of 5 bytes is announced and one is there; a string
    // announces 9 bytes and has fewer; a type 4 integer needs 4 bytes and has one. Explicit counts
    // keep the zero bytes in the literals.
    for (auto const& row : {Row{std::string("\x01n\x0A", 3), "an event-stream header has the unknown type 10"},
                            Row{std::string("\x05n", 2), "an event-stream header is cut short"},
                            Row{std::string("\x01n\x07\x00\x09xy", 6), "an event-stream header value is cut short"},
                            Row{std::string("\x01n\x04\x00", 4), "an event-stream header value is cut short"}}) {
        Decoder decoder;
        auto const fed = decoder.feed(frame_with_headers(row.headers), [](Message&&) { return true; });
        ASSERT_FALSE(fed);
        EXPECT_EQ(fed.error(), row.error);
    }
}

} // namespace
} // namespace lodra::ai::event_stream
