/*
 * Turns bytes into base64url text and reads such text back. Both directions pack bits into a
 * 32-bit integer, high bits first: encoding cuts three bytes into four characters, decoding
 * releases a byte once eight bits are waiting. The alphabet and its reverse lookup must agree, or
 * encoded text would not read back.
 */
#include "core/base64url.hpp"

#include <array>
#include <cstdint>

namespace lodra::base64url {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

} // namespace

std::string encode(std::string_view bytes) {
    std::string text;
    // Four thirds of the size, rounded up: one byte gives (4 + 2) / 3 = 2 characters, two give 3,
    // three give 4.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // Without the step through uint8_t, a signed char holding 0xFF would widen to ones in all
        // upper bits and overwrite its neighbours.
        std::uint32_t const group = (std::uint32_t(std::uint8_t(bytes[index])) << 16) |
                                    (std::uint32_t(std::uint8_t(bytes[index + 1])) << 8) |
                                    std::uint32_t(std::uint8_t(bytes[index + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
    }
    std::size_t const rest = bytes.size() - index;
    if (rest == 1) {
        // Four zero bits fill up the second character, as decode demands: "A" (0x41) becomes "QQ".
        std::uint32_t const group = std::uint32_t(std::uint8_t(bytes[index])) << 16;
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
    } else if (rest == 2) {
        std::uint32_t const group =
            (std::uint32_t(std::uint8_t(bytes[index])) << 16) | (std::uint32_t(std::uint8_t(bytes[index + 1])) << 8);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
    }
    return text;
}

std::string encode(std::span<std::byte const> bytes) {
    return encode(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char const c : text) {
        int const value = sextet(c);
        if (value < 0) return std::nullopt;
        // Emitted bits are not cleared but shift off the top in time; only the low `bits` bits are
        // still pending.
        buffer = (buffer << 6) | std::uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // What is left over must be zero bits: "QR" decodes, "QS" does not.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

} // namespace lodra::base64url
