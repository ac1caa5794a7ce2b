#include "core/base64.hpp"

#include <cstdint>

namespace lodra::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string encode(std::span<std::byte const> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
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
    std::uint32_t group = std::to_integer<std::uint32_t>(bytes[index]) << 16;
    if (left == 2) group |= std::to_integer<std::uint32_t>(bytes[index + 1]) << 8;
    text += kAlphabet[group >> 18 & 0x3F];
    text += kAlphabet[group >> 12 & 0x3F];
    text += left == 2 ? kAlphabet[group >> 6 & 0x3F] : '=';
    text += '=';
    return text;
}

} // namespace lodra::base64
