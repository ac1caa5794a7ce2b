// Base64 text as pictures travel to the page: the RFC 4648 test vectors
// (standard alphabet, "=" padding), the two alphabet characters beyond
// letters and digits, and bytes above 0x7F.
#include <gtest/gtest.h>

#include "core/base64.hpp"

namespace lodra::base64 {
namespace {

// The span takes its length from the view, so no terminating NUL is encoded and "" becomes an
// empty span.
std::string encode_text(std::string_view text) { return encode(std::as_bytes(std::span(text.data(), text.size()))); }

TEST(Base64Encode, Rfc4648Vectors) {
    EXPECT_EQ(encode_text(""), "");
    EXPECT_EQ(encode_text("f"), "Zg==");
    EXPECT_EQ(encode_text("fo"), "Zm8=");
    EXPECT_EQ(encode_text("foo"), "Zm9v");
    EXPECT_EQ(encode_text("foob"), "Zm9vYg==");
    EXPECT_EQ(encode_text("fooba"), "Zm9vYmE=");
    EXPECT_EQ(encode_text("foobar"), "Zm9vYmFy");
}

// FB FF BF splits into the six-bit values 62, 63, 62, 63, which gives "+/+/" and so uses both
// symbols of the alphabet. The remaining 89 50 gives 34, 21, 0 and one "=", hence "iVA=".
TEST(Base64Encode, StandardAlphabetAndHighBytes) {
    std::vector<std::byte> const bytes = {std::byte{0xFB}, std::byte{0xFF}, std::byte{0xBF}, std::byte{0x89},
                                          std::byte{0x50}};
    EXPECT_EQ(encode(bytes), "+/+/iVA=");
}

// Keeps a refusal (nullopt) apart from an empty result: "" has to decode to an engaged, empty
// string for the round trip below to hold.
std::optional<std::string> decode_text(std::string_view text) {
    auto const bytes = decode(text);
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<char const*>(bytes->data()), bytes->size());
}

TEST(Base64Decode, Rfc4648VectorsRoundTrip) {
    for (std::string_view const plain : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
        EXPECT_EQ(decode_text(encode_text(plain)), std::string(plain)) << plain;
    std::vector<std::byte> const high = {std::byte{0xFB}, std::byte{0xFF}, std::byte{0xBF}};
    EXPECT_EQ(decode("+/+/"), high);
}

TEST(Base64Decode, RefusesEverythingOutsideTheStrictForm) {
    struct Case {
        std::string_view text;
        char const* why;
    };
    // A refusal covers the whole input; no decoded prefix is returned. In "Zh==" the letter h is
    // 33, binary 100001, and its low four bits belong to no byte, so they must be zero as in
    // "Zg==" (g is 32). "Zm9=" likewise leaves two bits that are not zero.
    for (auto const& each : std::initializer_list<Case>{
             {"Zg", "padding missing"},
             {"Zm8", "padding missing"},
             {"Zg=", "padding short"},
             {"Zg===", "too much padding"},
             {"Z===", "one letter cannot carry a byte"},
             {"Zm=v", "padding inside"},
             {"Zg==Zg==", "padding before the end"},
             {"Zm9v\nYmFy", "line break inside"},
             {"Zm9v YmFy", "blank inside"},
             {" Zm9v", "leading blank (callers trim)"},
             {"data:image/png;base64,Zm9v", "data URL prefix"},
             {"-_-_", "URL-safe alphabet"},
             {"Zh==", "unused bits set"},
             {"Zm9=", "unused bits set"},
         })
        EXPECT_EQ(decode(each.text), std::nullopt) << each.why;
}

} // namespace
} // namespace lodra::base64
