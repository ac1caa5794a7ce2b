// The rule for the account identifiers of signed-in accounts, which name
// per-account storage (profile documents, profile pictures): 1 to 128 bytes,
// each an ASCII letter, an ASCII digit, "-" or "_". Checked before any file
// or row is touched, so an identifier can never reach outside its folder.
#pragma once

#include <string_view>

#include "core/error.hpp"

namespace lodra::storage {

inline constexpr std::size_t kMaxAccountIdBytes = 128;

// AppError::Validation "Invalid account identifier" (field "cognito_sub")
// when the identifier breaks the rule.
Result<void> validate_account_id(std::string_view account_id);

} // namespace lodra::storage
