/*
 * Refuses account identifiers that break the storage rule, with the same error whatever the cause.
 */
#include "storage/account_id.hpp"

#include <algorithm>

namespace lodra::storage {

namespace {
// Plain ranges ignore the locale, and the bytes of a multi-byte UTF-8 letter match none.
bool allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
} // namespace

Result<void> validate_account_id(std::string_view account_id) {
    if (account_id.empty() || account_id.size() > kMaxAccountIdBytes || !std::ranges::all_of(account_id, allowed))
        return fail(AppError::validation("Invalid account identifier", "cognito_sub"));
    return {};
}

} // namespace lodra::storage
