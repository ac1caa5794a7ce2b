// Full Unicode case mapping of a text, the same in every locale.
//
// "Full" means that a character may map to more than one: in upper case "ß"
// becomes "SS" and the ligature "ﬁ" becomes "FI"; in lower case the dotted
// capital "İ" becomes "i" followed by a combining dot above. Capital sigma
// becomes the final form "ς" at the end of a word and "σ" elsewhere.
//
// The mapping never depends on the process locale or the person's language:
// no Turkish dotless "ı" for "I", no dotted capital for "i". A code typed in
// one case therefore maps to the same text for everyone, which is what
// comparisons of codes, names and merchants need.
#pragma once

#include <string>
#include <string_view>

namespace lodra::text {

// The upper-case form of a UTF-8 text; an invalid byte sequence becomes
// U+FFFD first.
std::string to_upper_full(std::string_view text);

// The lower-case form of a UTF-8 text; an invalid byte sequence becomes
// U+FFFD first.
std::string to_lower_full(std::string_view text);

} // namespace lodra::text
