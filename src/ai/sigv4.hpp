// AWS Signature Version 4 for the requests the Bedrock client sends: the
// canonical request, the string to sign, the derived signing key and the
// Authorization header, built on OpenSSL's SHA-256 and HMAC.
//
// Only what header-signed requests need is here: no presigned URLs, no
// chunked payload signing, no S3 path rules (paths are encoded a second
// time, as every service but S3 expects).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lodra::ai::sigv4 {

struct Credentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::optional<std::string> session_token; // temporary credentials only
};

// One request to sign. `headers` are the headers to sign besides
// "x-amz-date" and "x-amz-security-token", which sign() adds itself; they
// must include "host" with exactly the value the HTTP client will send.
struct Input {
    std::string method;
    std::string path;  // as sent on the wire (already percent-encoded), "/" at least
    std::string query; // as sent on the wire, without "?"; may be empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view body;
    std::string region;
    std::string service;
    std::string amz_date; // "YYYYMMDDTHHMMSSZ", UTC
    // Also send and sign "x-amz-content-sha256" (the body's hash), so that a
    // peer can compare it with the bytes it received without recomputing
    // the whole signature.
    bool content_sha256_header = false;
};

struct Signed {
    std::string canonical_request;
    std::string string_to_sign;
    std::string signed_headers; // "host;x-amz-date"
    std::string signature;      // lower-case hex
    // The headers to add to the request: x-amz-date, then (when used)
    // x-amz-content-sha256 and x-amz-security-token, then Authorization.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string authorization() const;
};

Signed sign(Input const& input, Credentials const& credentials);

// Lower-case hex SHA-256 of some bytes.
std::string sha256_hex(std::string_view bytes);

// The x-amz-date form of a point in time.
std::string amz_date(std::chrono::system_clock::time_point when);

// Percent-encodes every byte but the unreserved ones (and "/" when
// `keep_slash`), upper-case hex: the encoding of URI paths and query parts.
std::string uri_encode(std::string_view text, bool keep_slash);

} // namespace lodra::ai::sigv4
