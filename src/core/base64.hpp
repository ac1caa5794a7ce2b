// Base64 text of binary data with the standard alphabet of RFC 4648 ("+" and
// "/"), padded with "=" and without line breaks: the form in which pictures
// travel to the page.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace lodra::base64 {

std::string encode(std::span<std::byte const> bytes);

} // namespace lodra::base64
