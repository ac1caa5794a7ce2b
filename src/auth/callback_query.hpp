// The query of a sign-in callback: the authorization code and state, or an
// OAuth error turned into the text a person reads. No value read here is
// logged, except an error code reduced to letters, digits, "_" and "-".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace lodra::auth {

struct CallbackParams {
    std::string code; // never empty
    std::optional<std::string> state;
};

// Whether some "&"-separated part of the query begins with key + "=" (keys
// are not decoded; a bare key does not count).
bool query_has_key(std::string_view query, std::string_view key);

// The code and state of a callback URL. Refusals (AppError::Auth): no query,
// an "error" key (which wins over a code), no or an empty "code".
Result<CallbackParams> parse_callback_query(std::string_view url);

// The text of an OAuth error code (compared exactly); none or an unknown
// code is the generic, recoverable text.
AppError oauth_error_message(std::optional<std::string_view> code);

} // namespace lodra::auth
