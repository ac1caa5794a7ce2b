/*
 * Reads the sign-in service's JSON replies and the claims inside its tokens, and turns a checked
 * session into the identity a caller needs. The claim readers take the payload with jwt_payload
 * and pass it to json::read_record with a list of expected fields. Replies that do not fit give an
 * empty optional, while tokens that do not fit give the recoverable unreadable-session error. The
 * functions at the end add their own rules about which claims may be missing or empty.
 */
#include "auth/tokens.hpp"

#include <algorithm>
#include <vector>

#include "auth/session.hpp"
#include "core/base64url.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"

namespace lodra::auth {

namespace {

using json::FieldSpec;
using json::FieldType;

// A present text member; absent and null are none.
std::optional<std::string> optional_text(std::optional<json::FieldValue> const& value) {
    if (!value) return std::nullopt;
    if (auto const* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

// Reads the value without a check, so it may be used only on a field whose spec says Text and
// required. required_integer has the same condition for Signed64.
std::string required_text(std::optional<json::FieldValue> const& value) { return std::get<std::string>(*value); }

std::int64_t required_integer(std::optional<json::FieldValue> const& value) { return std::get<std::int64_t>(*value); }

AppError unreadable() { return AppError::auth(kUnreadableSessionMessage, true); }

// The payload bytes of a compact JWT: exactly three segments (empty ones
// count), the second one strict base64url once its trailing "=" are gone.
Result<std::string> jwt_payload(std::string_view token) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (true) {
        auto const dot = token.find('.', start);
        // At the last segment dot is npos, and substr cuts the oversized length down to the end of
        // the text. "a.b." gives "a", "b" and an empty third segment, which is accepted; "a.b"
        // gives two and is refused.
        segments.push_back(token.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (segments.size() != 3) return fail(unreadable());
    std::string_view payload = segments[1];
    while (payload.ends_with('=')) payload.remove_suffix(1);
    auto bytes = base64url::decode(payload);
    if (!bytes) return fail(unreadable());
    return std::move(*bytes);
}

// The code points of UTF-8 text, an invalid byte standing for itself.
std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t pos = 0;
    auto flush = [&](std::size_t end) {
        // Skips empty pieces, so leading, trailing and repeated white space yields nothing.
        if (end > start) pieces.push_back(text.substr(start, end - start));
    };
    while (pos < text.size()) {
        std::size_t const length = text::utf8_sequence_length(text, pos);
        // An invalid byte is no separator. It stays inside the current piece, because start does
        // not move.
        if (length == 0) {
            ++pos;
            continue;
        }
        char32_t code_point = 0;
        auto const lead = static_cast<unsigned char>(text[pos]);
        if (length == 1) {
            code_point = lead;
        } else {
            // Keeps the payload bits of the lead byte, then each following byte adds six. For E3
            // 80 80 the mask is 0x0F, which leaves 3, and two shifts give 0x3000, the ideographic
            // space.
            code_point = lead & (0xFF >> (length + 1));
            for (std::size_t index = 1; index < length; ++index)
                code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + index]) & 0x3F);
        }
        if (text::is_white_space(code_point)) {
            flush(pos);
            start = pos + length;
        }
        pos += length;
    }
    flush(text.size());
    return pieces;
}

} // namespace

std::optional<TokenResponse> read_token_response(std::string_view body) {
    // The record is read by position below, so the order of these entries and the indexes must
    // change together.
    static constexpr FieldSpec kFields[] = {
        {"access_token", FieldType::Text, true},
        {"id_token", FieldType::NullableText, false},
        {"refresh_token", FieldType::NullableText, false},
        {"expires_in", FieldType::Signed64, true},
    };
    auto record = json::read_record(body, kFields);
    if (!record) return std::nullopt;
    return TokenResponse{.access_token = required_text((*record)[0]),
                         .id_token = optional_text((*record)[1]),
                         .refresh_token = optional_text((*record)[2]),
                         .expires_in = required_integer((*record)[3])};
}

std::optional<TokenRefreshResponse> read_token_refresh_response(std::string_view body) {
    // Unlike the reply to a sign-in, a refresh reply must contain an id token. The refresh token
    // may be missing, and SessionManager then keeps the old one.
    static constexpr FieldSpec kFields[] = {
        {"access_token", FieldType::Text, true},
        {"id_token", FieldType::Text, true},
        {"refresh_token", FieldType::NullableText, false},
        {"expires_in", FieldType::Signed64, true},
    };
    auto record = json::read_record(body, kFields);
    if (!record) return std::nullopt;
    return TokenRefreshResponse{.access_token = required_text((*record)[0]),
                                .id_token = required_text((*record)[1]),
                                .refresh_token = optional_text((*record)[2]),
                                .expires_in = required_integer((*record)[3])};
}

std::optional<TokenErrorResponse> read_token_error_response(std::string_view body) {
    static constexpr FieldSpec kFields[] = {{"error", FieldType::NullableText, false}};
    auto record = json::read_record(body, kFields);
    if (!record) return std::nullopt;
    return TokenErrorResponse{.error = optional_text((*record)[0])};
}

// Makes text from a remote reply fit for a log line: spaces, line breaks and other characters are
// dropped, and at most 40 characters are kept. "invalid_grant" passes unchanged, while "bad code"
// becomes "badcode".
std::string loggable_error_code(std::string_view code) {
    std::string kept;
    for (char const c : code) {
        bool const allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) continue;
        kept += c;
        if (kept.size() == 40) break;
    }
    return kept;
}

std::string loggable_error_code_of_body(std::string_view body) {
    auto const reply = read_token_error_response(body);
    // "none" covers both an unreadable body and a missing code. A code made up entirely of dropped
    // characters gives an empty string instead.
    if (!reply || !reply->error) return "none";
    return loggable_error_code(*reply->error);
}

Result<IdTokenClaims> decode_id_token_claims(std::string_view id_token) {
    // sub must be present but may still be empty here. Callers that depend on it test for that
    // themselves.
    static constexpr FieldSpec kFields[] = {
        {"email", FieldType::NullableText, false},
        {"name", FieldType::NullableText, false},
        {"sub", FieldType::Text, true},
    };
    auto const payload = TRY(jwt_payload(id_token));
    auto record = json::read_record(payload, kFields);
    if (!record) return fail(unreadable());
    return IdTokenClaims{
        .email = optional_text((*record)[0]), .name = optional_text((*record)[1]), .sub = required_text((*record)[2])};
}

Result<AccessTokenClaims> decode_access_token_claims(std::string_view access_token) {
    static constexpr FieldSpec kFields[] = {{"scope", FieldType::NullableText, false}};
    auto const payload = TRY(jwt_payload(access_token));
    auto record = json::read_record(payload, kFields);
    if (!record) return fail(unreadable());
    return AccessTokenClaims{.scope = optional_text((*record)[0])};
}

Result<SubjectAndEmail> identity_from_session(std::string_view id_token) {
    auto claims = TRY(decode_id_token_claims(id_token));
    // Both values are needed, so an absent email, an empty email and an empty sub all end in the
    // same error.
    if (!claims.email || claims.email->empty() || claims.sub.empty()) return fail(unreadable());
    return SubjectAndEmail{.sub = std::move(claims.sub), .email = std::move(*claims.email)};
}

Result<DisplayIdentity> display_identity(std::string_view id_token) {
    auto claims = TRY(decode_id_token_claims(id_token));
    if (!claims.email || claims.email->empty()) return fail(unreadable());
    std::optional<std::string> name;
    // An empty name is treated as absent, so callers have one case to handle. This function does
    // not look at sub, unlike identity_from_session.
    if (claims.name && !claims.name->empty()) name = std::move(claims.name);
    return DisplayIdentity{.email = std::move(*claims.email), .name = std::move(name)};
}

Result<std::string> signed_in_identity(SessionCheck check) {
    // NoSession and Expired both arrive without a session, so both give the signed-out message.
    if (!check.session) return fail(AppError::auth(kSignedOutMessage, true));
    auto claims = TRY(decode_id_token_claims(check.session->id_token));
    if (claims.sub.empty()) return fail(unreadable());
    return std::move(claims.sub);
}

Result<HostedAccess> hosted_ai_identity(SessionCheck check) {
    // Having no session is an ordinary answer here, not an error as in signed_in_identity.
    if (!check.session) return HostedAccess{};
    auto const access = TRY(decode_access_token_claims(check.session->access_token));
    // A named copy is needed because the pieces below are views into it.
    std::string const scope = access.scope.value_or(std::string());
    auto const pieces = split_at_white_space(scope);
    // Compares whole pieces, so a longer scope that merely contains the wanted one does not count.
    // This comes before the id token is decoded, so an account without the scope gets NotEntitled
    // even if its id token is unreadable.
    if (std::find(pieces.begin(), pieces.end(), kHostedAiScope) == pieces.end())
        return HostedAccess{.kind = HostedAccess::Kind::NotEntitled, .access_token = {}, .sub = {}};
    auto claims = TRY(decode_id_token_claims(check.session->id_token));
    if (claims.sub.empty()) return fail(unreadable());
    // The access token is moved out last, after both tokens have been read from the session.
    return HostedAccess{.kind = HostedAccess::Kind::Granted,
                        .access_token = std::move(check.session->access_token),
                        .sub = std::move(claims.sub)};
}

} // namespace lodra::auth
