/*
 * Creates the secrets of one browser sign-in and builds the URL that starts it. new_login_attempt
 * draws a verifier and a state and derives the challenge. build_authorize_url receives the
 * challenge and state but not the verifier, which stays in the PendingLogin so that it can later
 * prove who began the attempt.
 */
#include "auth/sign_in_attempt.hpp"

#include <array>
#include <cstdlib>

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "core/base64url.hpp"
#include "core/json.hpp"

namespace lodra::auth {

namespace {

// 32 bytes of the system's cryptographic generator as 43 base64url characters.
std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    // A generator that cannot be seeded leaves nothing safe to sign in with.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
    return base64url::encode(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so a space becomes "%20" and a two-byte UTF-8 character becomes two escapes.
    // The unsigned type keeps c >> 4 between 0 and 15 for bytes above 127.
    for (unsigned char const c : text) {
        bool const unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

} // namespace

std::string code_challenge_of(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // Hashes the verifier's text as given, not the 32 random bytes it encodes, as PKCE prescribes.
    SHA256(reinterpret_cast<unsigned char const*>(verifier.data()), verifier.size(), digest.data());
    return base64url::encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()));
}

PendingLogin new_login_attempt(std::optional<LoginIntent> intent) {
    std::string verifier = random_token();
    // Must be computed before the verifier is moved into the result.
    std::string challenge = code_challenge_of(verifier);
    return PendingLogin{.code_verifier = std::move(verifier),
                        .code_challenge = std::move(challenge),
                        .state = random_token(),
                        .intent = intent.value_or(LoginIntent{})};
}

std::string build_authorize_url(std::string_view base_url, std::string_view client_id, AuthorizeEntry entry,
                                std::string_view challenge, std::string_view state) {
    std::string url(base_url);
    // The two entries differ in path only. Both carry the same parameters, so either page can lead
    // back to the same callback.
    url += entry == AuthorizeEntry::SignIn ? "/oauth2/authorize" : "/signup";
    url += "?response_type=code&client_id=" + percent_encode(client_id);
    url += "&redirect_uri=" + percent_encode(kRedirectUri);
    url += "&scope=" + percent_encode(kScope);
    url += "&code_challenge=" + percent_encode(challenge);
    url += "&code_challenge_method=S256&state=" + percent_encode(state);
    return url;
}

std::string_view entry_log_name(AuthorizeEntry entry) {
    return entry == AuthorizeEntry::SignIn ? "sign_in" : "sign_up";
}

std::string intent_json(LoginIntent const& intent) {
    OrderedJson object;
    if (intent.kind == LoginIntent::Kind::Login) {
        object["kind"] = "Login";
    } else {
        object["kind"] = "Migrate";
        // Written for this kind alone, so a Login intent has no such key at all.
        object["source_dataset_id"] = intent.source_dataset_id;
    }
    return object.dump();
}

} // namespace lodra::auth
