// Small Unicode helpers for user-visible text held as UTF-8: trimming by the
// Unicode White_Space property, counting scalar values (what a length limit
// on a name means to a person, unlike bytes), a lossy conversion of
// arbitrary bytes to valid UTF-8, and the quoted form used to show an
// untrusted text inside a log line.
//
// Every function accepts bytes that are not valid UTF-8: an invalid sequence
// counts as one replacement character (U+FFFD), following the Unicode
// "maximal subpart" rule, and is never treated as white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lodra::text {

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values (an invalid sequence counts as one).
std::size_t count_scalar_values(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at `pos`, or 0
// when the bytes there do not form one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// The bytes as valid UTF-8: each invalid sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The text in double quotes with backslash escapes, so that quotes, control
// characters and empty texts stay visible in a log line: `\"`, `\\`, `\t`,
// `\r`, `\n`, `\0`, and `\u{..}` (lower-case hex) for other controls.
std::string quoted(std::string_view text);

} // namespace lodra::text
