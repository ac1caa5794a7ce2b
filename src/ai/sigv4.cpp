/*
 * Computes the signature headers for one request and sends nothing itself. sign() hashes the body,
 * merges the caller's headers with its own, builds the canonical request, hashes that into the
 * string to sign, and signs it with a key derived for one day, region and service. The server
 * rebuilds the same texts from what it receives, so the request sent must match the one signed.
 * The intermediate texts stay in the result beside the headers.
 */
#include "ai/sigv4.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace lodra::ai::sigv4 {

namespace {

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";

std::string hex(unsigned char const* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

// Returns the 32 raw bytes, not hex, because sign() uses each result as the next key. They may
// include zero bytes, so the string is built with an explicit length.
std::string hmac(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<unsigned char const*>(data.data()),
         data.size(), out, &length);
    return std::string(reinterpret_cast<char const*>(out), length);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Header values are signed trimmed, with runs of spaces folded into one.
std::string canonical_value(std::string_view value) {
    std::string out;
    bool in_space = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            in_space = true;
            continue;
        }
        // A space is written only once another character follows, so trailing blanks vanish, and
        // the empty-output test drops leading ones: "  a \t b " becomes "a b".
        if (in_space && !out.empty()) out.push_back(' ');
        in_space = false;
        out.push_back(c);
    }
    return out;
}

// The query's pairs sorted by name, then value, each part encoded once
// (a part sent already encoded is decoded first, so it is not encoded twice).
std::string canonical_query(std::string_view query) {
    if (query.empty()) return {};
    auto decode = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A "%" without two hex digits after it stays a literal character and is later encoded
            // as "%25". A "+" is not read as a space; it becomes "%2B".
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        auto const end = std::min(query.find('&', start), query.size());
        auto const part = query.substr(start, end - start);
        if (!part.empty()) {
            auto const equals = part.find('=');
            auto const name = part.substr(0, equals);
            auto const value = equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
            pairs.emplace_back(uri_encode(decode(name), false), uri_encode(decode(value), false));
        }
        start = end + 1;
    }
    // The sort comes after the encoding because the signature's order is that of the encoded text.
    std::ranges::sort(pairs);
    std::string out;
    for (auto const& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += name + "=" + value;
    }
    return out;
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest);
    return hex(digest, sizeof digest);
}

std::string amz_date(std::chrono::system_clock::time_point when) {
    std::time_t const seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Eight date digits, "T", six time digits and "Z" make 16 characters; the 17th is the closing
    // zero.
    char text[17];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string uri_encode(std::string_view text, bool keep_slash) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 0x0F]);
        }
    }
    return out;
}

std::string Signed::authorization() const {
    for (auto const& [name, value] : headers)
        if (name == "Authorization") return value;
    return {};
}

Signed sign(Input const& input, Credentials const& credentials) {
    std::string const payload_hash = sha256_hex(input.body);
    std::vector<std::pair<std::string, std::string>> added{{"x-amz-date", input.amz_date}};
    // The hash enters the canonical request either way; the flag decides only whether it also
    // travels as a signed header.
    if (input.content_sha256_header) added.emplace_back("x-amz-content-sha256", payload_hash);
    if (credentials.session_token) added.emplace_back("x-amz-security-token", *credentials.session_token);

    std::vector<std::pair<std::string, std::string>> canonical;
    for (auto const& [name, value] : input.headers) canonical.emplace_back(lower(name), canonical_value(value));
    for (auto const& [name, value] : added) canonical.emplace_back(name, value);
    // Names are already in lower case here, so the order does not depend on how the caller wrote
    // them. The sort is stable: repeated names keep their given order, each on its own line.
    std::ranges::stable_sort(canonical, {}, &std::pair<std::string, std::string>::first);

    Signed out;
    std::string header_block;
    for (auto const& [name, value] : canonical) {
        header_block += name + ":" + value + "\n";
        if (!out.signed_headers.empty()) out.signed_headers.push_back(';');
        out.signed_headers += name;
    }
    // Encoding the already encoded path again turns "%3A" into "%253A"; slashes stay as they are.
    std::string const path = input.path.empty() ? "/" : uri_encode(input.path, true);
    // header_block already ends in a line feed, so the one that follows it in the format makes the
    // blank line required before the signed names.
    out.canonical_request = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", input.method, path, canonical_query(input.query),
                                        header_block, out.signed_headers, payload_hash);

    std::string const day = input.amz_date.substr(0, 8);
    std::string const scope = fmt::format("{}/{}/{}/aws4_request", day, input.region, input.service);
    out.string_to_sign =
        fmt::format("{}\n{}\n{}\n{}", kAlgorithm, input.amz_date, scope, sha256_hex(out.canonical_request));

    // Each result keys the next step, in the same order as the scope: day, region, service, fixed
    // ending. Swapping two steps, or using another day than the scope's, gives a signature the
    // server will not accept.
    std::string key = hmac("AWS4" + credentials.secret_access_key, day);
    key = hmac(key, input.region);
    key = hmac(key, input.service);
    key = hmac(key, "aws4_request");
    std::string const raw = hmac(key, out.string_to_sign);
    out.signature = hex(reinterpret_cast<unsigned char const*>(raw.data()), raw.size());

    out.headers = std::move(added);
    // Added after signing, since this header carries the signature and cannot be part of what is
    // signed.
    out.headers.emplace_back("Authorization",
                             fmt::format("{} Credential={}/{}, SignedHeaders={}, Signature={}", kAlgorithm,
                                         credentials.access_key_id, scope, out.signed_headers, out.signature));
    return out;
}

} // namespace lodra::ai::sigv4
