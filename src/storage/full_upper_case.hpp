// Full Unicode upper-casing of a text: every character is replaced by its
// upper-case form, which for about a hundred characters is more than one
// character ("ß" becomes "SS", the ligature "ﬁ" becomes "FI"). The mapping
// is the same in every locale (no Turkish dotted capital I for "i"), so a
// code typed in lower case maps to the same upper-case code for everyone.
#pragma once

#include <string>
#include <string_view>

namespace lodra::storage {

// The upper-case form of a UTF-8 text; an invalid byte sequence becomes
// U+FFFD first.
std::string to_upper_full(std::string_view text);

} // namespace lodra::storage
