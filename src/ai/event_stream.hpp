// The binary event-stream framing that Bedrock's streamed answers arrive in,
// decoded incrementally: bytes go in as the network delivers them (split
// anywhere), whole messages come out.
//
// A frame is: total length (4 bytes, big-endian), headers length (4), CRC-32
// of those eight bytes (4), the headers, the payload, and the CRC-32 of
// everything before it (4). A header is a one-byte name length, the name, a
// one-byte type and a value whose size the type gives.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lodra::ai::event_stream {

enum class HeaderType : std::uint8_t {
    True = 0,
    False = 1,
    Byte = 2,
    Short = 3,
    Integer = 4,
    Long = 5,
    Bytes = 6,
    String = 7,
    Timestamp = 8,
    Uuid = 9,
};

struct Header {
    std::string name;
    HeaderType type = HeaderType::String;
    std::int64_t number = 0; // True/False (1/0), Byte, Short, Integer, Long, Timestamp (ms)
    std::string text;        // Bytes, String, Uuid (raw 16 bytes)
};

struct Message {
    std::vector<Header> headers;
    std::string payload;

    // The value of a String header, if the message has one by that name.
    std::optional<std::string_view> string_header(std::string_view name) const;
};

// The largest frame accepted; a prelude announcing more fails the stream
// before any of it is buffered.
inline constexpr std::uint32_t kMaxFrameBytes = 16u << 20;

// CRC-32 (the zlib/IEEE polynomial) of `bytes`, continuing from `crc`.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

class Decoder {
public:
    // Called once per whole message, in order; false stops decoding (feed
    // then returns success and ignores the rest).
    using Sink = std::function<bool(Message&&)>;

    // Decodes what `bytes` completes. A failure (bad CRC, oversized or
    // malformed frame) is a one-line text naming what was wrong; after it
    // the decoder refuses every further byte.
    std::expected<void, std::string> feed(std::string_view bytes, Sink const& sink);

    // True when no partial frame is held: a stream that ends while this is
    // false was cut off.
    bool at_frame_boundary() const { return pending_.empty(); }

private:
    std::string pending_; // bytes of a frame not yet complete
    std::optional<std::string> failure_;
    bool stopped_ = false;
};

} // namespace lodra::ai::event_stream
