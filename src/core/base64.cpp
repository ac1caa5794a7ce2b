/*
 * Converts bytes to padded Base64 text and back. Decoding is strict: it takes only text that
 * encode could have produced, so line breaks, missing padding and stray bits in the last group all
 * give nullopt.
 */
#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace lodra::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Reverse table built at compile time. Letter values end at 63, so the 0xFF marker cannot clash
// with one.
constexpr auto kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotInAlphabet);
    for (std::uint8_t index = 0; index < 64; ++index) values[static_cast<unsigned char>(kAlphabet[index])] = index;
    return values;
}();

// Plain char may be signed; without the cast a byte above 127 could become a negative index.
std::uint8_t value_of(char letter) { return kValues[static_cast<unsigned char>(letter)]; }
} // namespace

std::string encode(std::span<std::byte const> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // The bytes of "Man" form 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        std::uint32_t const group = std::to_integer<std::uint32_t>(bytes[index]) << 16 |
                                    std::to_integer<std::uint32_t>(bytes[index + 1]) << 8 |
                                    std::to_integer<std::uint32_t>(bytes[index + 2]);
        text += kAlphabet[group >> 18 & 0x3F];
        text += kAlphabet[group >> 12 & 0x3F];
        text += kAlphabet[group >> 6 & 0x3F];
        text += kAlphabet[group & 0x3F];
    }
    std::size_t const left = bytes.size() - index;
    if (left == 0) return text;
    // One or two bytes remain, placed as in a full group with zeros below: "M" gives 19 and 16, so
    // "TQ==".
    std::uint32_t group = std::to_integer<std::uint32_t>(bytes[index]) << 16;
    if (left == 2) group |= std::to_integer<std::uint32_t>(bytes[index + 1]) << 8;
    text += kAlphabet[group >> 18 & 0x3F];
    text += kAlphabet[group >> 12 & 0x3F];
    text += left == 2 ? kAlphabet[group >> 6 & 0x3F] : '=';
    text += '=';
    return text;
}

std::optional<std::vector<std::byte>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // A non-empty text has at least four characters here, so looking two back stays in range.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::size_t const letters = text.size() - padding;

    std::vector<std::byte> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t index = 0; index < letters; ++index) {
        std::uint8_t const value = value_of(text[index]);
        if (value == kNotInAlphabet) return std::nullopt; // also an "=" before the end
        group = group << 6 | value;
        if (index % 4 == 3) {
            bytes.push_back(static_cast<std::byte>(group >> 16 & 0xFF));
            bytes.push_back(static_cast<std::byte>(group >> 8 & 0xFF));
            bytes.push_back(static_cast<std::byte>(group & 0xFF));
            // Cleared so that a shorter last group holds only its own letters' bits.
            group = 0;
        }
    }
    // The last group: 2 letters carry one byte and 4 unused bits, 3 letters
    // two bytes and 2 unused bits; the unused bits must be zero.
    if (padding == 2) {
        // "TQ==" leaves 1232, whose low four bits are zero, and 1232 >> 4 is 77, "M". "TR=="
        // leaves 1233 and is refused.
        if ((group & 0x0F) != 0) return std::nullopt;
        bytes.push_back(static_cast<std::byte>(group >> 4 & 0xFF));
    } else if (padding == 1) {
        if ((group & 0x03) != 0) return std::nullopt;
        bytes.push_back(static_cast<std::byte>(group >> 10 & 0xFF));
        bytes.push_back(static_cast<std::byte>(group >> 2 & 0xFF));
    }
    return bytes;
}

} // namespace lodra::base64
