// Base64 text of binary data with the standard alphabet of RFC 4648 ("+" and
// "/"), padded with "=" and without line breaks: the form in which pictures
// travel to and from the page.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lodra::base64 {

std::string encode(std::span<std::byte const> bytes);

// The bytes of `text` read strictly: only the standard alphabet, the length a
// multiple of four with the "=" padding the last group needs (at most two,
// only at the end), and the unused bits of the last group zero. Anything
// else (a line break, a blank, a "data:" prefix, the URL-safe alphabet,
// missing padding) gives nothing. The empty text is zero bytes.
std::optional<std::vector<std::byte>> decode(std::string_view text);

} // namespace lodra::base64
