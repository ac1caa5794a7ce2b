// Base64url text without padding (RFC 4648 section 5: "-" and "_" in place
// of "+" and "/"), the alphabet of sign-in values and token segments.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lodra::base64url {

std::string encode(std::span<std::byte const> bytes);
std::string encode(std::string_view bytes);

// The bytes of `text`, or nothing when it is not strict unpadded base64url:
// a character outside the alphabet (an "=" included), a length that leaves a
// single character in its last group, or unused low bits that are not zero.
std::optional<std::string> decode(std::string_view text);

} // namespace lodra::base64url
