/*
 * Turns a byte stream cut at arbitrary points into whole, checksum-verified messages.
 * Decoder::feed walks the input: check_prelude verifies the twelve fixed bytes and yields the
 * frame length, decode_frame checks the CRC over the rest and has parse_headers split the header
 * block, and the resulting Message goes to the sink. Bytes of an unfinished frame wait in pending_
 * for the next call. Errors travel up as one-line texts; feed keeps the first and repeats it on
 * later calls.
 */
#include "ai/event_stream.hpp"

#include <array>

#include <fmt/format.h>

namespace lodra::ai::event_stream {

namespace {

constexpr std::size_t kPreludeBytes = 12;
// 12 + 4 = 16 bytes is a frame with neither headers nor payload, the smallest total check_prelude
// lets through.
constexpr std::size_t kOverheadBytes = kPreludeBytes + 4; // prelude and message CRC

// Entry n is the byte n worked through eight shift steps, low bit first, so crc32 needs one lookup
// per byte.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto kCrcTable = make_crc_table();

// Does no bounds check; callers make sure the range exists. The cast keeps a byte such as 0xFF
// from widening as a negative char. The bytes 00 00 01 02 read as 258.
std::uint64_t read_be(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Sizes of the fixed-size header values, by type code (0 for the two
// types that carry a two-byte length).
std::optional<std::size_t> fixed_size(HeaderType type) {
    // True and False hold their value in the type itself, so 0 means no value bytes follow;
    // nullopt makes parse_headers read a two-byte length first.
    switch (type) {
    case HeaderType::True:
    case HeaderType::False: return 0;
    case HeaderType::Byte: return 1;
    case HeaderType::Short: return 2;
    case HeaderType::Integer: return 4;
    case HeaderType::Long:
    case HeaderType::Timestamp: return 8;
    case HeaderType::Uuid: return 16;
    case HeaderType::Bytes:
    case HeaderType::String: return std::nullopt;
    }
    return std::nullopt;
}

// Flipping the sign bit and subtracting it again maps the upper half to negatives: for one byte,
// 0xFF becomes 0x7F, minus 0x80 is -1, while 0x05 stays 5. Eight bytes need only the cast, and a
// shift for them would gain nothing.
std::int64_t sign_extend(std::uint64_t value, std::size_t size) {
    if (size == 0 || size >= 8) return static_cast<std::int64_t>(value);
    std::uint64_t const sign_bit = std::uint64_t{1} << (size * 8 - 1);
    return static_cast<std::int64_t>((value ^ sign_bit) - sign_bit);
}

std::expected<std::vector<Header>, std::string> parse_headers(std::string_view block) {
    std::vector<Header> headers;
    std::size_t at = 0;
    // `at` never passes block.size(), so this subtraction cannot wrap.
    auto need = [&](std::size_t count) { return block.size() - at >= count; };
    while (at < block.size()) {
        std::size_t const name_length = static_cast<unsigned char>(block[at++]);
        // The extra byte is the type code after the name, which is read below without a check of
        // its own.
        if (name_length == 0 || !need(name_length + 1))
            return std::unexpected(std::string("an event-stream header is cut short"));
        Header header;
        header.name = std::string(block.substr(at, name_length));
        at += name_length;
        auto const code = static_cast<unsigned char>(block[at++]);
        if (code > static_cast<unsigned char>(HeaderType::Uuid))
            return std::unexpected(fmt::format("an event-stream header has the unknown type {}", code));
        header.type = static_cast<HeaderType>(code);
        if (auto const size = fixed_size(header.type)) {
            if (!need(*size)) return std::unexpected(std::string("an event-stream header value is cut short"));
            if (header.type == HeaderType::Uuid) {
                header.text = std::string(block.substr(at, *size));
            } else if (header.type == HeaderType::True || header.type == HeaderType::False) {
                header.number = header.type == HeaderType::True ? 1 : 0;
            } else {
                header.number = sign_extend(read_be(block, at, *size), *size);
            }
            at += *size;
        } else {
            if (!need(2)) return std::unexpected(std::string("an event-stream header value is cut short"));
            std::size_t const length = read_be(block, at, 2);
            at += 2;
            if (!need(length)) return std::unexpected(std::string("an event-stream header value is cut short"));
            header.text = std::string(block.substr(at, length));
            at += length;
        }
        headers.push_back(std::move(header));
    }
    return headers;
}

// Checks the prelude at the start of `bytes` (at least 12 bytes) and gives
// the frame's total length.
std::expected<std::uint32_t, std::string> check_prelude(std::string_view bytes) {
    auto const total = static_cast<std::uint32_t>(read_be(bytes, 0, 4));
    auto const headers = static_cast<std::uint32_t>(read_be(bytes, 4, 4));
    auto const expected_crc = static_cast<std::uint32_t>(read_be(bytes, 8, 4));
    if (crc32(bytes.substr(0, 8)) != expected_crc)
        return std::unexpected(std::string("an event-stream frame has a bad prelude checksum"));
    if (total > kMaxFrameBytes)
        return std::unexpected(
            fmt::format("an event-stream frame of {} bytes is over the limit of {}", total, kMaxFrameBytes));
    // The first test must come before the subtraction, which would wrap for a total under 16. With
    // a total of 20, 4 header bytes fit and leave an empty payload; 5 are refused.
    if (total < kOverheadBytes || headers > total - kOverheadBytes)
        return std::unexpected(
            fmt::format("an event-stream frame announces impossible lengths ({}, {})", total, headers));
    return total;
}

// Expects exactly one frame whose prelude check_prelude has accepted; the unchecked offsets below
// rely on that.
std::expected<Message, std::string> decode_frame(std::string_view frame) {
    auto const expected_crc = static_cast<std::uint32_t>(read_be(frame, frame.size() - 4, 4));
    if (crc32(frame.substr(0, frame.size() - 4)) != expected_crc)
        return std::unexpected(std::string("an event-stream frame has a bad message checksum"));
    auto const headers_length = static_cast<std::size_t>(read_be(frame, 4, 4));
    auto headers = parse_headers(frame.substr(kPreludeBytes, headers_length));
    if (!headers) return std::unexpected(headers.error());
    auto const payload_at = kPreludeBytes + headers_length;
    return Message{std::move(*headers), std::string(frame.substr(payload_at, frame.size() - 4 - payload_at))};
}

} // namespace

// The inversion on entry undoes the one on exit, so crc32(b, crc32(a)) equals the CRC of a
// followed by b.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
    crc = ~crc;
    for (unsigned char byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The first match wins, and the view points into this message's header, so it must not outlive the
// message.
std::optional<std::string_view> Message::string_header(std::string_view name) const {
    for (auto const& header : headers)
        if (header.type == HeaderType::String && header.name == name) return header.text;
    return std::nullopt;
}

std::expected<void, std::string> Decoder::feed(std::string_view bytes, Sink const& sink) {
    if (failure_) return std::unexpected(*failure_);
    if (stopped_) return {};
    // Whole frames are decoded straight from the caller's bytes; only an
    // unfinished tail is copied, to be completed by the next call.
    std::string_view input = bytes;
    if (!pending_.empty()) {
        pending_.append(bytes);
        input = pending_;
    }
    std::size_t at = 0;
    // Clearing pending_ may invalidate `input`, so callers of this return at once.
    auto fail = [&](std::string text) -> std::expected<void, std::string> {
        failure_ = std::move(text);
        pending_.clear();
        return std::unexpected(*failure_);
    };
    while (input.size() - at >= kPreludeBytes) {
        auto const total = check_prelude(input.substr(at));
        if (!total) return fail(total.error());
        if (input.size() - at < *total) break;
        auto message = decode_frame(input.substr(at, *total));
        if (!message) return fail(message.error());
        at += *total;
        if (!sink(std::move(*message))) {
            stopped_ = true;
            pending_.clear();
            return {};
        }
    }
    // When the input was pending_ itself, the decoded front is cut off in place: 40 bytes held
    // with a 32-byte frame decoded leave 8. Otherwise the tail is copied from the caller's bytes,
    // which need not outlive the call.
    if (input.data() == pending_.data()) {
        pending_.erase(0, at);
    } else {
        pending_.assign(input.substr(at));
    }
    return {};
}

} // namespace lodra::ai::event_stream
