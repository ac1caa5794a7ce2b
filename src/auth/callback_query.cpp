/*
 * Splits the query at "&", decodes the values of the keys it knows, and settles on either a code
 * with an optional state or an error for the user. parse_callback_query() does not judge the
 * state, only hands it on, so comparing it is up to the caller. The functions share no data and
 * can be called in any order.
 */
#include "auth/callback_query.hpp"

#include "auth/session_manager.hpp"
#include "auth/tokens.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"

namespace lodra::auth {

namespace {

// Returns -1 for a character that is not a hex digit, which percent_decode() uses to leave a
// broken escape as it is.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; everything else, "+" included, stays. A result
// that is not UTF-8 keeps the value as it came.
std::string percent_decode(std::string_view value) {
    std::string decoded;
    for (std::size_t index = 0; index < value.size(); ++index) {
        // Both digits must exist, so a trailing "%4" is copied unchanged.
        if (value[index] == '%' && index + 2 < value.size() && hex_digit(value[index + 1]) >= 0 &&
            hex_digit(value[index + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the byte for "/". Output is not scanned again: "%2541"
            // becomes "%41", not "A".
            decoded += static_cast<char>(hex_digit(value[index + 1]) * 16 + hex_digit(value[index + 2]));
            index += 2;
        } else {
            decoded += value[index];
        }
    }
    // For example, "%FF" decodes to a lone byte 0xFF, so the text "%FF" is returned.
    if (!text::is_valid_utf8(decoded)) return std::string(value);
    return decoded;
}

// Empty parts are visited too: "a=1&&b=2" gives "a=1", "" and "b=2", and an empty query gives one
// empty part.
template <typename Visit>
void for_each_part(std::string_view query, Visit visit) {
    while (true) {
        auto const amp = query.find('&');
        visit(query.substr(0, amp));
        if (amp == std::string_view::npos) return;
        query.remove_prefix(amp + 1);
    }
}

} // namespace

bool query_has_key(std::string_view query, std::string_view key) {
    bool found = false;
    for_each_part(query, [&](std::string_view part) {
        // The size test comes first so that part[key.size()] stays in range. "code=" counts as
        // present although its value is empty.
        if (part.size() > key.size() && part.starts_with(key) && part[key.size()] == '=') found = true;
    });
    return found;
}

Result<CallbackParams> parse_callback_query(std::string_view url) {
    auto const question = url.find('?');
    if (question == std::string_view::npos || question + 1 == url.size())
        return fail(AppError::auth("The sign-in response was incomplete. Please sign in again.", true));
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
    for_each_part(url.substr(question + 1), [&](std::string_view part) {
        // Only the first "=" separates, so "code=a=b" has the value "a=b". When a key is repeated,
        // the last one wins.
        auto const equals = part.find('=');
        if (equals == std::string_view::npos) return;
        auto const key = part.substr(0, equals);
        auto value = percent_decode(part.substr(equals + 1));
        if (key == "code")
            code = std::move(value);
        else if (key == "state")
            state = std::move(value);
        else if (key == "error")
            error = std::move(value);
    });
    // Even an empty "error=" is a refusal and gets the generic text.
    if (error) {
        log::info(kAuthLogTarget, "Auth callback carried an OAuth error (error={})", loggable_error_code(*error));
        return fail(oauth_error_message(*error));
    }
    if (!code || code->empty())
        return fail(
            AppError::auth("The sign-in response was missing its authorization code. Please sign in again.", true));
    return CallbackParams{.code = std::move(*code), .state = std::move(state)};
}

// An empty optional equals none of these strings, so it falls through to the last return.
AppError oauth_error_message(std::optional<std::string_view> code) {
    if (code == "invalid_grant")
        return AppError::auth("Your sign-in link expired or was already used. Please sign in again.", true);
    if (code == "invalid_request")
        return AppError::auth("The sign-in request was rejected. Please sign in again.", true);
    if (code == "invalid_client" || code == "unauthorized_client" || code == "unsupported_grant_type")
        return AppError::auth("Sign-in is not configured correctly for this app. Please contact support.", false);
    return AppError::auth("Sign-in could not be completed. Please try again.", true);
}

} // namespace lodra::auth
