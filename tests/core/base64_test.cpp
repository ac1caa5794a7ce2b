// Base64 text as pictures travel to the page: the RFC 4648 test vectors
// (standard alphabet, "=" padding), the two alphabet characters beyond
// letters and digits, and bytes above 0x7F.
#include <gtest/gtest.h>

#include "core/base64.hpp"

namespace lodra::base64 {
namespace {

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

TEST(Base64Encode, StandardAlphabetAndHighBytes) {
    std::vector<std::byte> const bytes = {std::byte{0xFB}, std::byte{0xFF}, std::byte{0xBF}, std::byte{0x89},
                                          std::byte{0x50}};
    EXPECT_EQ(encode(bytes), "+/+/iVA=");
}

} // namespace
} // namespace lodra::base64
